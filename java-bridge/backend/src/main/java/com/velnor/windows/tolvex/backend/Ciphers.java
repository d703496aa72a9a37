package com.velnor.windows.tolvex.backend;

import java.io.IOException;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.util.Arrays;
import javax.crypto.Cipher;
import javax.crypto.SecretKey;

/** The JDK's ciphers as DUKPT uses them, and the byte work around them. */
final class Ciphers {
    static final int DES_BLOCK_BYTES = 8;
    static final int AES_BLOCK_BYTES = 16;

    private Ciphers() {
    }

    /** A key as raw bytes, the form in which the JDK's ciphers take it. */
    record RawKey(String algorithm, byte[] bytes) implements SecretKey {
        @Override
        public String getAlgorithm() {
            return algorithm;
        }

        @Override
        public String getFormat() {
            return "RAW";
        }

        @Override
        public byte[] getEncoded() {
            return bytes.clone();
        }
    }

    static byte[] tripleDesEncrypt(byte[] key, byte[] blocks) {
        return run("DESede/ECB/NoPadding", Cipher.ENCRYPT_MODE,
                new RawKey("DESede", tripleLength(key)), null, blocks);
    }

    // The JDK takes TDES keys as K1 K2 K3; a double-length key is K1 K2 K1.
    static byte[] tripleLength(byte[] key) {
        return concat(key, Arrays.copyOf(key, DES_BLOCK_BYTES));
    }

    static long rightmostEightBytes(byte[] ksn) {
        long value = 0;
        for (int i = ksn.length - 8; i < ksn.length; i++) {
            value = (value << 8) | (ksn[i] & 0xFF);
        }
        return value;
    }


    // CBC's starting vector of zero bytes, given in its encoded form: a DER octet string.
    static AlgorithmParameters zeroVector(String algorithm, int blockBytes) {
        byte[] encoded = new byte[2 + blockBytes];
        encoded[0] = 0x04;
        encoded[1] = (byte) blockBytes;
        try {
            AlgorithmParameters vector = AlgorithmParameters.getInstance(algorithm);
            vector.init(encoded);
            return vector;
        } catch (GeneralSecurityException | IOException failure) {
            throw new IllegalStateException("the zero starting vector was refused", failure);
        }
    }

    // ECB takes no parameters (null); CBC its starting vector.
    static byte[] run(String transformation, int mode, SecretKey key,
            AlgorithmParameters parameters, byte[] input) {
        try {
            Cipher cipher = Cipher.getInstance(transformation);
            cipher.init(mode, key, parameters);
            return cipher.doFinal(input);
        } catch (GeneralSecurityException failure) {
            // Every JDK has these ciphers, and the lengths were checked.
            throw new IllegalStateException(transformation + " failed", failure);
        }
    }

    static byte[] toBytes(long value, int bytes) {
        byte[] result = new byte[bytes];
        for (int i = bytes - 1; i >= 0; i--, value >>>= 8) {
            result[i] = (byte) value;
        }
        return result;
    }

    static byte[] xor(byte[] a, byte[] b) {
        byte[] result = new byte[a.length];
        for (int i = 0; i < a.length; i++) {
            result[i] = (byte) (a[i] ^ b[i]);
        }
        return result;
    }

    static byte[] concat(byte[] a, byte[] b) {
        byte[] result = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, result, a.length, b.length);
        return result;
    }
}

package com.velnor.windows.tolvex.examples;

import java.io.IOException;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.util.Arrays;
import java.util.HexFormat;
import javax.crypto.Cipher;
import javax.crypto.SecretKey;

/**
 * What a back end does with a swipe from the reader: TDES DUKPT (ANSI X9.24-1) key derivation
 * from the base derivation key and the swipe's key serial number (KSN), and decryption of the
 * swipe's card data. Only the JDK's own ciphers are used.
 *
 * <p>Keys are 16 bytes (double-length TDES), KSNs 10 bytes, the last 21 bits being the reader's
 * transaction counter.
 */
public final class Dukpt {
    /** The public test key that readers and simulators use by default. Never a production key. */
    public static final String TEST_BASE_DERIVATION_KEY = "0123456789ABCDEFFEDCBA9876543210";

    public static final int KEY_BYTES = 16;
    public static final int KSN_BYTES = 10;

    private static final int BLOCK_BYTES = 8;
    private static final int COUNTER_BITS = 21;
    private static final long COUNTER_MASK = (1L << COUNTER_BITS) - 1;
    private static final byte[] KEY_REGISTER_MASK =
            HexFormat.of().parseHex("C0C0C0C000000000C0C0C0C000000000");
    private static final byte[] DATA_VARIANT =
            HexFormat.of().parseHex("0000000000FF00000000000000FF0000");

    private Dukpt() {
    }

    /** A key as raw bytes, the form in which the JDK's DES ciphers take it. */
    private record RawKey(String algorithm, byte[] bytes) implements SecretKey {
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

    /** The keys of one transaction, each 16 bytes. */
    public record Keys(byte[] initialKey, byte[] transactionKey, byte[] dataKey) {
    }

    /**
     * Derives the keys of the transaction that the KSN names.
     *
     * @throws IllegalArgumentException when the key is not 16 bytes or the KSN not 10
     */
    public static Keys keysFor(byte[] baseDerivationKey, byte[] ksn) {
        requireLength("base derivation key", baseDerivationKey, KEY_BYTES);
        requireLength("KSN", ksn, KSN_BYTES);
        byte[] initialKey = initialKey(baseDerivationKey, ksn);
        byte[] transactionKey = transactionKey(initialKey, ksn);
        return new Keys(initialKey, transactionKey, xor(transactionKey, DATA_VARIANT));
    }

    /**
     * Decrypts card data (TDES-CBC, zero IV) and drops the zero bytes that padded it to whole
     * blocks.
     *
     * @throws IllegalArgumentException when the key is not 16 bytes or the data not whole blocks
     */
    public static byte[] decrypt(byte[] dataKey, byte[] cardData) {
        requireLength("data key", dataKey, KEY_BYTES);
        if (cardData.length % BLOCK_BYTES != 0) {
            throw new IllegalArgumentException("card data of " + cardData.length
                    + " bytes is not a whole number of " + BLOCK_BYTES + "-byte blocks");
        }
        byte[] plain = run("DESede/CBC/NoPadding", Cipher.DECRYPT_MODE,
                new RawKey("DESede", tripleLength(dataKey)), zeroVector(), cardData);
        int end = plain.length;
        while (end > 0 && plain[end - 1] == 0) {
            end--;
        }
        return Arrays.copyOf(plain, end);
    }

    // The left half encrypts the KSN's leftmost eight bytes, counter cleared, under the base key;
    // the right half does the same under the base key xor the register mask.
    private static byte[] initialKey(byte[] baseDerivationKey, byte[] ksn) {
        byte[] serial = Arrays.copyOf(ksn, BLOCK_BYTES);
        serial[BLOCK_BYTES - 1] &= (byte) 0xE0;
        return concat(tripleDesEncrypt(baseDerivationKey, serial),
                tripleDesEncrypt(xor(baseDerivationKey, KEY_REGISTER_MASK), serial));
    }

    // One non-reversible step per counter bit that is set, from the highest down, each over the
    // KSN's rightmost eight bytes holding only the counter bits visited so far.
    private static byte[] transactionKey(byte[] initialKey, byte[] ksn) {
        long counter = rightmostEightBytes(ksn) & COUNTER_MASK;
        long register = rightmostEightBytes(ksn) & ~COUNTER_MASK;
        byte[] key = initialKey;
        for (long bit = 1L << (COUNTER_BITS - 1); bit != 0; bit >>>= 1) {
            if ((counter & bit) != 0) {
                register |= bit;
                key = nonReversibleStep(key, toBytes(register));
            }
        }
        return key;
    }

    private static byte[] nonReversibleStep(byte[] key, byte[] register) {
        byte[] maskedKey = xor(key, KEY_REGISTER_MASK);
        return concat(halfStep(maskedKey, register), halfStep(key, register));
    }

    // Single DES under the key's left half, whitened before and after by its right half.
    private static byte[] halfStep(byte[] key, byte[] register) {
        byte[] left = Arrays.copyOfRange(key, 0, BLOCK_BYTES);
        byte[] right = Arrays.copyOfRange(key, BLOCK_BYTES, KEY_BYTES);
        byte[] encrypted = run("DES/ECB/NoPadding", Cipher.ENCRYPT_MODE,
                new RawKey("DES", left), null, xor(register, right));
        return xor(encrypted, right);
    }

    private static byte[] tripleDesEncrypt(byte[] key, byte[] block) {
        return run("DESede/ECB/NoPadding", Cipher.ENCRYPT_MODE,
                new RawKey("DESede", tripleLength(key)), null, block);
    }

    // CBC's starting vector of eight zero bytes, given in its encoded form: a DER octet string.
    private static AlgorithmParameters zeroVector() {
        byte[] encoded = new byte[2 + BLOCK_BYTES];
        encoded[0] = 0x04;
        encoded[1] = BLOCK_BYTES;
        try {
            AlgorithmParameters vector = AlgorithmParameters.getInstance("DESede");
            vector.init(encoded);
            return vector;
        } catch (GeneralSecurityException | IOException failure) {
            throw new IllegalStateException("the zero starting vector was refused", failure);
        }
    }

    // ECB takes no parameters (null); CBC its starting vector.
    private static byte[] run(String transformation, int mode, SecretKey key,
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

    // The JDK takes TDES keys as K1 K2 K3; a double-length key is K1 K2 K1.
    private static byte[] tripleLength(byte[] key) {
        return concat(key, Arrays.copyOf(key, BLOCK_BYTES));
    }

    private static long rightmostEightBytes(byte[] ksn) {
        long value = 0;
        for (int i = KSN_BYTES - BLOCK_BYTES; i < KSN_BYTES; i++) {
            value = (value << 8) | (ksn[i] & 0xFF);
        }
        return value;
    }

    private static byte[] toBytes(long value) {
        byte[] block = new byte[BLOCK_BYTES];
        for (int i = BLOCK_BYTES - 1; i >= 0; i--, value >>>= 8) {
            block[i] = (byte) value;
        }
        return block;
    }

    private static byte[] xor(byte[] a, byte[] b) {
        byte[] result = new byte[a.length];
        for (int i = 0; i < a.length; i++) {
            result[i] = (byte) (a[i] ^ b[i]);
        }
        return result;
    }

    private static byte[] concat(byte[] a, byte[] b) {
        byte[] result = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, result, a.length, b.length);
        return result;
    }

    private static void requireLength(String what, byte[] value, int length) {
        if (value.length != length) {
            throw new IllegalArgumentException(
                    what + " must be " + length + " bytes, not " + value.length);
        }
    }
}

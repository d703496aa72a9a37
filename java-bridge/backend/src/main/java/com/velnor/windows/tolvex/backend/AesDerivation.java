package com.velnor.windows.tolvex.backend;

import static com.velnor.windows.tolvex.backend.Ciphers.AES_BLOCK_BYTES;
import static com.velnor.windows.tolvex.backend.Ciphers.concat;
import static com.velnor.windows.tolvex.backend.Ciphers.rightmostEightBytes;
import static com.velnor.windows.tolvex.backend.Ciphers.run;
import static com.velnor.windows.tolvex.backend.Ciphers.toBytes;

import java.util.Arrays;
import javax.crypto.Cipher;

/**
 * AES DUKPT (ANSI X9.24-3-2017): a device's initial key, a transaction's derivation key and its
 * data-encryption key.
 */
final class AesDerivation {
    // AES DUKPT's derivation data: what a derived key is for, and for which algorithm.
    private static final int AES_INITIAL_KEY_ID_BYTES = 8;
    private static final int USAGE_DATA_ENCRYPTION_ENCRYPT = 0x3000;
    private static final int USAGE_KEY_DERIVATION = 0x8000;
    private static final int USAGE_KEY_DERIVATION_INITIAL_KEY = 0x8001;
    private static final int ALGORITHM_AES128 = 2;
    private static final int ALGORITHM_AES256 = 4;

    private AesDerivation() {
    }

    static byte[] initialKey(byte[] baseDerivationKey, byte[] ksn) {
        byte[] initialKeyId = Arrays.copyOf(ksn, AES_INITIAL_KEY_ID_BYTES);
        return aesDerive(baseDerivationKey,
                derivationData(USAGE_KEY_DERIVATION_INITIAL_KEY, baseDerivationKey.length, initialKeyId));
    }

    // One derivation per counter bit that is set, from the highest down, each naming the counter
    // bits visited so far.
    static byte[] derivationKey(byte[] initialKey, byte[] ksn) {
        long counter = aesCounter(ksn);
        long visited = 0;
        byte[] key = initialKey;
        for (long bit = 1L << 31; bit != 0; bit >>>= 1) {
            if ((counter & bit) != 0) {
                visited |= bit;
                key = aesDerive(key, derivationData(USAGE_KEY_DERIVATION, key.length,
                        transactionName(ksn, visited)));
            }
        }
        return key;
    }

    static byte[] dataEncryptionKey(byte[] derivationKey, byte[] ksn) {
        return aesDerive(derivationKey, derivationData(USAGE_DATA_ENCRYPTION_ENCRYPT,
                derivationKey.length, transactionName(ksn, aesCounter(ksn))));
    }

    // Version 1, a block number, the usage, the algorithm and length of the key being made, then
    // eight bytes naming the device (and transaction).
    private static byte[] derivationData(int usage, int keyBytes, byte[] eightBytes) {
        byte[] data = new byte[AES_BLOCK_BYTES];
        data[0] = 1;
        System.arraycopy(toBytes(usage, 2), 0, data, 2, 2);
        System.arraycopy(toBytes(keyBytes == 16 ? ALGORITHM_AES128 : ALGORITHM_AES256, 2), 0, data, 4, 2);
        System.arraycopy(toBytes(keyBytes * 8L, 2), 0, data, 6, 2);
        System.arraycopy(eightBytes, 0, data, 8, 8);
        return data;
    }

    // The derivation ID (the initial key ID's right half) and a counter.
    private static byte[] transactionName(byte[] ksn, long counter) {
        return concat(Arrays.copyOfRange(ksn, 4, AES_INITIAL_KEY_ID_BYTES), toBytes(counter, 4));
    }

    // As many blocks as the key needs, each the derivation data with its block number, encrypted
    // under the key.
    private static byte[] aesDerive(byte[] key, byte[] data) {
        byte[] derived = new byte[0];
        for (int block = 1; derived.length < key.length; block++) {
            data[1] = (byte) block;
            derived = concat(derived, run("AES/ECB/NoPadding", Cipher.ENCRYPT_MODE,
                    new Ciphers.RawKey("AES", key), null, data));
        }
        return Arrays.copyOf(derived, key.length);
    }

    private static long aesCounter(byte[] ksn) {
        return rightmostEightBytes(ksn) & 0xFFFFFFFFL;
    }
}

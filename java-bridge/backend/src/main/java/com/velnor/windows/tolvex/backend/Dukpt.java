package com.velnor.windows.tolvex.backend;

import com.velnor.windows.tolvex.DukptForm;
import com.velnor.windows.tolvex.Swipe;
import java.io.IOException;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.util.Arrays;
import java.util.HexFormat;
import javax.crypto.Cipher;
import javax.crypto.SecretKey;

/**
 * What a back end does with an encrypted swipe: DUKPT key derivation from the base derivation
 * key and the swipe's key serial number (KSN), and decryption of the swipe's encrypted data, in
 * every form the reader offers. Only the JDK's own ciphers are used.
 *
 * <p>This is code for a back end or a test, never for the till: it needs the base derivation key,
 * from which the key of every reader and every swipe follows. A point-of-sale program hands the
 * encrypted data and the KSN on and never holds this key.
 *
 * <p>TDES DUKPT (ANSI X9.24-1): keys of 16 bytes, KSNs of 10 bytes whose last 21 bits count the
 * transactions; data encrypted with two-key triple DES in CBC mode from a zero starting vector.
 * AES DUKPT (ANSI X9.24-3-2017): keys of 16 or 32 bytes, KSNs of 12 bytes (an 8-byte initial key
 * ID, then a 32-bit counter); data encrypted with AES in CBC mode from a zero starting vector.
 * Either way the data is zero-padded to whole blocks; the swipe's track lengths say where the
 * tracks end.
 */
public final class Dukpt {
    /** The keys a reader may encrypt swipes under, by the names the simulated reader gives them. */
    public enum Form {
        /** The data variant made one-way by encrypting it under itself: the reader's default. */
        TDES_DATA_KEY("tdes-data-key"),
        /** The transaction key XOR {@code 0000000000FF00000000000000FF0000}. */
        TDES_DATA_VARIANT("tdes-data-variant"),
        /** The transaction key XOR {@code 00000000000000FF00000000000000FF}. */
        TDES_PIN_VARIANT("tdes-pin-variant"),
        /** AES DUKPT with AES-128 keys: the data-encryption working key. */
        AES128("aes128"),
        /** AES DUKPT with AES-256 keys: the data-encryption working key. */
        AES256("aes256");

        private final String readerName;

        Form(String readerName) {
            this.readerName = readerName;
        }

        /**
         * The form's name in the reader's settings.
         *
         * @return the name, e.g. {@code tdes-data-key}
         */
        public String readerName() {
            return readerName;
        }

        /**
         * The form the SDK names so.
         *
         * @param form a swipe's form
         * @return the same form here
         */
        public static Form of(DukptForm form) {
            return valueOf(form.name());
        }

        /**
         * The length of the form's base derivation keys and initial keys.
         *
         * @return their length in bytes
         */
        public int keyBytes() {
            return this == AES256 ? 32 : 16;
        }

        /**
         * The length of the form's key serial numbers.
         *
         * @return their length in bytes
         */
        public int ksnBytes() {
            return isAes() ? 12 : 10;
        }

        /**
         * The public test key that readers and simulators use by default in this form: anyone
         * can decrypt what it protects. Never a production key.
         *
         * @return a copy of the key
         */
        public byte[] testBaseDerivationKey() {
            return HexFormat.of().parseHex(this == AES128 ? AES128_TEST_KEY
                    : this == AES256 ? AES256_TEST_KEY : TDES_TEST_KEY);
        }

        private boolean isAes() {
            return this == AES128 || this == AES256;
        }

        private int blockBytes() {
            return isAes() ? AES_BLOCK_BYTES : DES_BLOCK_BYTES;
        }
    }

    /**
     * The keys of one transaction. For TDES the transaction key and the key of the form; for AES
     * the transaction's derivation key and its working key for data encryption.
     *
     * @param initialKey the device's initial key
     * @param transactionKey the transaction key (TDES) or the transaction's derivation key (AES)
     * @param dataKey the key that encrypts the card data in the form
     */
    public record Keys(byte[] initialKey, byte[] transactionKey, byte[] dataKey) {
        /**
         * Keeps copies, so that the caller's arrays can be cleared or reused.
         *
         * @param initialKey the device's initial key
         * @param transactionKey the transaction key or derivation key
         * @param dataKey the data key of the form
         */
        public Keys {
            initialKey = initialKey.clone();
            transactionKey = transactionKey.clone();
            dataKey = dataKey.clone();
        }

        /**
         * The device's initial key.
         *
         * @return a copy of it
         */
        @Override
        public byte[] initialKey() {
            return initialKey.clone();
        }

        /**
         * The transaction key (TDES) or the transaction's derivation key (AES).
         *
         * @return a copy of it
         */
        @Override
        public byte[] transactionKey() {
            return transactionKey.clone();
        }

        /**
         * The key that encrypts the card data in the form.
         *
         * @return a copy of it
         */
        @Override
        public byte[] dataKey() {
            return dataKey.clone();
        }

        /** Never the keys themselves. */
        @Override
        public String toString() {
            return "Keys[not shown]";
        }
    }

    private static final String TDES_TEST_KEY = "0123456789ABCDEFFEDCBA9876543210";
    private static final String AES128_TEST_KEY = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
    private static final String AES256_TEST_KEY = AES128_TEST_KEY + AES128_TEST_KEY;

    private static final int DES_BLOCK_BYTES = 8;
    private static final int AES_BLOCK_BYTES = 16;
    private static final int TDES_COUNTER_BITS = 21;
    private static final long TDES_COUNTER_MASK = (1L << TDES_COUNTER_BITS) - 1;
    private static final byte[] KEY_REGISTER_MASK =
            HexFormat.of().parseHex("C0C0C0C000000000C0C0C0C000000000");
    private static final byte[] DATA_VARIANT =
            HexFormat.of().parseHex("0000000000FF00000000000000FF0000");
    private static final byte[] PIN_VARIANT =
            HexFormat.of().parseHex("00000000000000FF00000000000000FF");

    // AES DUKPT's derivation data: what a derived key is for, and for which algorithm.
    private static final int AES_INITIAL_KEY_ID_BYTES = 8;
    private static final int USAGE_DATA_ENCRYPTION_ENCRYPT = 0x3000;
    private static final int USAGE_KEY_DERIVATION = 0x8000;
    private static final int USAGE_KEY_DERIVATION_INITIAL_KEY = 0x8001;
    private static final int ALGORITHM_AES128 = 2;
    private static final int ALGORITHM_AES256 = 4;

    private Dukpt() {
    }

    /**
     * Derives the keys of the transaction that the KSN names.
     *
     * @param form the DUKPT form the reader uses
     * @param baseDerivationKey the base derivation key the reader's initial key came from
     * @param ksn the key serial number the reader reported with the swipe
     * @return the transaction's keys
     * @throws IllegalArgumentException when the key or the KSN has the wrong length for the form
     */
    public static Keys keysFor(Form form, byte[] baseDerivationKey, byte[] ksn) {
        requireLength("base derivation key", baseDerivationKey, form.keyBytes());
        requireLength("KSN", ksn, form.ksnBytes());
        if (form.isAes()) {
            byte[] initialKey = aesInitialKey(baseDerivationKey, ksn);
            byte[] derivationKey = aesDerivationKey(initialKey, ksn);
            return new Keys(initialKey, derivationKey, aesDataEncryptionKey(derivationKey, ksn));
        }
        byte[] initialKey = initialKey(baseDerivationKey, ksn);
        byte[] transactionKey = transactionKey(initialKey, ksn);
        byte[] dataKey = switch (form) {
            case TDES_DATA_VARIANT -> xor(transactionKey, DATA_VARIANT);
            case TDES_PIN_VARIANT -> xor(transactionKey, PIN_VARIANT);
            default -> oneWayDataKey(xor(transactionKey, DATA_VARIANT));
        };
        return new Keys(initialKey, transactionKey, dataKey);
    }

    /**
     * Decrypts encrypted data of the form (CBC, zero starting vector) and cuts the padding: the
     * first {@code length} bytes are what the reader encrypted.
     *
     * @param form the DUKPT form the reader uses
     * @param dataKey the data key of the transaction, from {@link #keysFor}
     * @param encrypted the encrypted data, whole blocks
     * @param length how many bytes the reader encrypted (the track lengths it reported)
     * @return the first {@code length} decrypted bytes
     * @throws IllegalArgumentException when the key has the wrong length for the form, the data is
     *     not whole blocks, or {@code length} is not within the data
     */
    public static byte[] decrypt(Form form, byte[] dataKey, byte[] encrypted, int length) {
        requireLength("data key", dataKey, form.keyBytes());
        if (encrypted.length % form.blockBytes() != 0) {
            throw new IllegalArgumentException("encrypted data of " + encrypted.length
                    + " bytes is not a whole number of " + form.blockBytes() + "-byte blocks");
        }
        if (length < 0 || length > encrypted.length) {
            throw new IllegalArgumentException(
                    "length " + length + " is not within " + encrypted.length + " bytes");
        }
        byte[] plain = form.isAes()
                ? run("AES/CBC/NoPadding", Cipher.DECRYPT_MODE, new RawKey("AES", dataKey),
                        zeroVector("AES", AES_BLOCK_BYTES), encrypted)
                : run("DESede/CBC/NoPadding", Cipher.DECRYPT_MODE,
                        new RawKey("DESede", tripleLength(dataKey)),
                        zeroVector("DESede", DES_BLOCK_BYTES), encrypted);
        return Arrays.copyOf(plain, length);
    }

    /**
     * Decrypts a swipe as the SDK delivers it: its form, key serial number, encrypted data and
     * clear track lengths are all it takes beside the base derivation key.
     *
     * @param swipe a swipe the reader encrypted
     * @param baseDerivationKey the base derivation key of the swipe's form
     * @return track 1, 2 and 3 as read, one after the other (card data: never log it)
     * @throws IllegalArgumentException when the swipe was not encrypted, naming why, or the key
     *     has the wrong length for its form
     */
    public static byte[] decryptTracks(Swipe swipe, byte[] baseDerivationKey) {
        if (swipe.dukptForm().isEmpty() || swipe.ksn().isEmpty()) {
            throw new IllegalArgumentException("the swipe was not encrypted: "
                    + swipe.notEncryptedReason().map(Enum::name).orElse("no key serial number"));
        }
        Form form = Form.of(swipe.dukptForm().get());
        Keys keys = keysFor(form, baseDerivationKey,
                HexFormat.of().parseHex(swipe.ksn().get().hex()));
        return decrypt(form, keys.dataKey(), swipe.encryptedData(), swipe.clearDataLength());
    }

    /** A key as raw bytes, the form in which the JDK's ciphers take it. */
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

    // ---- TDES

    // The left half encrypts the KSN's leftmost eight bytes, counter cleared, under the base key;
    // the right half does the same under the base key xor the register mask.
    private static byte[] initialKey(byte[] baseDerivationKey, byte[] ksn) {
        byte[] serial = Arrays.copyOf(ksn, DES_BLOCK_BYTES);
        serial[DES_BLOCK_BYTES - 1] &= (byte) 0xE0;
        return concat(tripleDesEncrypt(baseDerivationKey, serial),
                tripleDesEncrypt(xor(baseDerivationKey, KEY_REGISTER_MASK), serial));
    }

    // One non-reversible step per counter bit that is set, from the highest down, each over the
    // KSN's rightmost eight bytes holding only the counter bits visited so far.
    private static byte[] transactionKey(byte[] initialKey, byte[] ksn) {
        long counter = rightmostEightBytes(ksn) & TDES_COUNTER_MASK;
        long register = rightmostEightBytes(ksn) & ~TDES_COUNTER_MASK;
        byte[] key = initialKey;
        for (long bit = 1L << (TDES_COUNTER_BITS - 1); bit != 0; bit >>>= 1) {
            if ((counter & bit) != 0) {
                register |= bit;
                key = nonReversibleStep(key, toBytes(register, DES_BLOCK_BYTES));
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
        byte[] left = Arrays.copyOfRange(key, 0, DES_BLOCK_BYTES);
        byte[] right = Arrays.copyOfRange(key, DES_BLOCK_BYTES, 2 * DES_BLOCK_BYTES);
        byte[] encrypted = run("DES/ECB/NoPadding", Cipher.ENCRYPT_MODE,
                new RawKey("DES", left), null, xor(register, right));
        return xor(encrypted, right);
    }

    // Each half of the data variant encrypted under the data variant itself.
    private static byte[] oneWayDataKey(byte[] dataVariant) {
        return tripleDesEncrypt(dataVariant, dataVariant);
    }

    private static byte[] tripleDesEncrypt(byte[] key, byte[] blocks) {
        return run("DESede/ECB/NoPadding", Cipher.ENCRYPT_MODE,
                new RawKey("DESede", tripleLength(key)), null, blocks);
    }

    // The JDK takes TDES keys as K1 K2 K3; a double-length key is K1 K2 K1.
    private static byte[] tripleLength(byte[] key) {
        return concat(key, Arrays.copyOf(key, DES_BLOCK_BYTES));
    }

    private static long rightmostEightBytes(byte[] ksn) {
        long value = 0;
        for (int i = ksn.length - 8; i < ksn.length; i++) {
            value = (value << 8) | (ksn[i] & 0xFF);
        }
        return value;
    }

    // ---- AES

    private static byte[] aesInitialKey(byte[] baseDerivationKey, byte[] ksn) {
        byte[] initialKeyId = Arrays.copyOf(ksn, AES_INITIAL_KEY_ID_BYTES);
        return aesDerive(baseDerivationKey,
                derivationData(USAGE_KEY_DERIVATION_INITIAL_KEY, baseDerivationKey.length, initialKeyId));
    }

    // One derivation per counter bit that is set, from the highest down, each naming the counter
    // bits visited so far.
    private static byte[] aesDerivationKey(byte[] initialKey, byte[] ksn) {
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

    private static byte[] aesDataEncryptionKey(byte[] derivationKey, byte[] ksn) {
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
                    new RawKey("AES", key), null, data));
        }
        return Arrays.copyOf(derived, key.length);
    }

    private static long aesCounter(byte[] ksn) {
        return rightmostEightBytes(ksn) & 0xFFFFFFFFL;
    }

    // ---- shared

    // CBC's starting vector of zero bytes, given in its encoded form: a DER octet string.
    private static AlgorithmParameters zeroVector(String algorithm, int blockBytes) {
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

    private static byte[] toBytes(long value, int bytes) {
        byte[] result = new byte[bytes];
        for (int i = bytes - 1; i >= 0; i--, value >>>= 8) {
            result[i] = (byte) value;
        }
        return result;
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

package com.velnor.windows.tolvex.backend;

import com.velnor.windows.tolvex.DukptForm;
import com.velnor.windows.tolvex.Swipe;
import java.util.Arrays;
import java.util.HexFormat;
import javax.crypto.Cipher;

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
    /**
     * The SDK's {@link DukptForm}s, as the back end named them before the SDK did: each is a view
     * of its SDK form ({@link #of} finds it), and a swipe is decrypted in its SDK form as it is.
     */
    public enum Form {
        /** The data variant made one-way by encrypting it under itself: the reader's default. */
        TDES_DATA_KEY(DukptForm.TDES_DATA_KEY),
        /** The transaction key XOR {@code 0000000000FF00000000000000FF0000}. */
        TDES_DATA_VARIANT(DukptForm.TDES_DATA_VARIANT),
        /** The transaction key XOR {@code 00000000000000FF00000000000000FF}. */
        TDES_PIN_VARIANT(DukptForm.TDES_PIN_VARIANT),
        /** AES DUKPT with AES-128 keys: the data-encryption working key. */
        AES128(DukptForm.AES128),
        /** AES DUKPT with AES-256 keys: the data-encryption working key. */
        AES256(DukptForm.AES256);

        private final DukptForm sdkForm;

        Form(DukptForm sdkForm) {
            this.sdkForm = sdkForm;
        }

        /**
         * The form's name in the reader's settings, as the SDK's {@link DukptForm} gives it.
         *
         * @return the name, e.g. {@code tdes-data-key}
         */
        public String readerName() {
            return sdkForm.readerName();
        }

        /**
         * The form the SDK names so.
         *
         * @param form a swipe's form
         * @return the same form here
         */
        public static Form of(DukptForm form) {
            for (Form candidate : values()) {
                if (candidate.sdkForm == form) {
                    return candidate;
                }
            }
            throw new IllegalArgumentException("no DUKPT form " + form);
        }

        /**
         * The length of the form's base derivation keys and initial keys.
         *
         * @return their length in bytes
         */
        public int keyBytes() {
            return DukptForms.keyBytes(sdkForm);
        }

        /**
         * The length of the form's key serial numbers.
         *
         * @return their length in bytes
         */
        public int ksnBytes() {
            return DukptForms.ksnBytes(sdkForm);
        }

        /**
         * The public test key that readers and simulators use by default in this form: anyone
         * can decrypt what it protects. Never a production key.
         *
         * @return a copy of the key
         */
        public byte[] testBaseDerivationKey() {
            return DukptForms.testBaseDerivationKey(sdkForm);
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
        return keysIn(form.sdkForm, baseDerivationKey, ksn);
    }

    private static Keys keysIn(DukptForm form, byte[] baseDerivationKey, byte[] ksn) {
        requireLength("base derivation key", baseDerivationKey, DukptForms.keyBytes(form));
        requireLength("KSN", ksn, DukptForms.ksnBytes(form));
        if (DukptForms.isAes(form)) {
            byte[] initialKey = AesDerivation.initialKey(baseDerivationKey, ksn);
            byte[] derivationKey = AesDerivation.derivationKey(initialKey, ksn);
            return new Keys(initialKey, derivationKey,
                    AesDerivation.dataEncryptionKey(derivationKey, ksn));
        }
        byte[] initialKey = TdesDerivation.initialKey(baseDerivationKey, ksn);
        byte[] transactionKey = TdesDerivation.transactionKey(initialKey, ksn);
        byte[] dataKey = switch (form) {
            case TDES_DATA_VARIANT -> Ciphers.xor(transactionKey, TdesDerivation.DATA_VARIANT);
            case TDES_PIN_VARIANT -> Ciphers.xor(transactionKey, TdesDerivation.PIN_VARIANT);
            default -> TdesDerivation.oneWayDataKey(
                    Ciphers.xor(transactionKey, TdesDerivation.DATA_VARIANT));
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
        return decryptIn(form.sdkForm, dataKey, encrypted, length);
    }

    private static byte[] decryptIn(DukptForm form, byte[] dataKey, byte[] encrypted, int length) {
        requireLength("data key", dataKey, DukptForms.keyBytes(form));
        int blockBytes = DukptForms.blockBytes(form);
        if (encrypted.length % blockBytes != 0) {
            throw new IllegalArgumentException("encrypted data of " + encrypted.length
                    + " bytes is not a whole number of " + blockBytes + "-byte blocks");
        }
        if (length < 0 || length > encrypted.length) {
            throw new IllegalArgumentException(
                    "length " + length + " is not within " + encrypted.length + " bytes");
        }
        byte[] plain = DukptForms.isAes(form)
                ? Ciphers.run("AES/CBC/NoPadding", Cipher.DECRYPT_MODE,
                        new Ciphers.RawKey("AES", dataKey),
                        Ciphers.zeroVector("AES", Ciphers.AES_BLOCK_BYTES), encrypted)
                : Ciphers.run("DESede/CBC/NoPadding", Cipher.DECRYPT_MODE,
                        new Ciphers.RawKey("DESede", Ciphers.tripleLength(dataKey)),
                        Ciphers.zeroVector("DESede", Ciphers.DES_BLOCK_BYTES), encrypted);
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
        DukptForm form = swipe.dukptForm().get();
        Keys keys = keysIn(form, baseDerivationKey,
                HexFormat.of().parseHex(swipe.ksn().get().hex()));
        return decryptIn(form, keys.dataKey(), swipe.encryptedData(), swipe.clearDataLength());
    }

    private static void requireLength(String what, byte[] value, int length) {
        if (value.length != length) {
            throw new IllegalArgumentException(
                    what + " must be " + length + " bytes, not " + value.length);
        }
    }
}

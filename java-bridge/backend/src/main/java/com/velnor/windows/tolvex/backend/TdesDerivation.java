package com.velnor.windows.tolvex.backend;

import static com.velnor.windows.tolvex.backend.Ciphers.DES_BLOCK_BYTES;
import static com.velnor.windows.tolvex.backend.Ciphers.concat;
import static com.velnor.windows.tolvex.backend.Ciphers.rightmostEightBytes;
import static com.velnor.windows.tolvex.backend.Ciphers.run;
import static com.velnor.windows.tolvex.backend.Ciphers.toBytes;
import static com.velnor.windows.tolvex.backend.Ciphers.tripleDesEncrypt;
import static com.velnor.windows.tolvex.backend.Ciphers.xor;

import java.util.Arrays;
import java.util.HexFormat;
import javax.crypto.Cipher;

/** TDES DUKPT (ANSI X9.24-1): a device's initial key, a transaction's key and its data keys. */
final class TdesDerivation {
    private static final int TDES_COUNTER_BITS = 21;
    private static final long TDES_COUNTER_MASK = (1L << TDES_COUNTER_BITS) - 1;
    private static final byte[] KEY_REGISTER_MASK =
            HexFormat.of().parseHex("C0C0C0C000000000C0C0C0C000000000");
    static final byte[] DATA_VARIANT =
            HexFormat.of().parseHex("0000000000FF00000000000000FF0000");
    static final byte[] PIN_VARIANT =
            HexFormat.of().parseHex("00000000000000FF00000000000000FF");

    private TdesDerivation() {
    }

    // The left half encrypts the KSN's leftmost eight bytes, counter cleared, under the base key;
    // the right half does the same under the base key xor the register mask.
    static byte[] initialKey(byte[] baseDerivationKey, byte[] ksn) {
        byte[] serial = Arrays.copyOf(ksn, DES_BLOCK_BYTES);
        serial[DES_BLOCK_BYTES - 1] &= (byte) 0xE0;
        return concat(tripleDesEncrypt(baseDerivationKey, serial),
                tripleDesEncrypt(xor(baseDerivationKey, KEY_REGISTER_MASK), serial));
    }

    // One non-reversible step per counter bit that is set, from the highest down, each over the
    // KSN's rightmost eight bytes holding only the counter bits visited so far.
    static byte[] transactionKey(byte[] initialKey, byte[] ksn) {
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
                new Ciphers.RawKey("DES", left), null, xor(register, right));
        return xor(encrypted, right);
    }

    // Each half of the data variant encrypted under the data variant itself.
    static byte[] oneWayDataKey(byte[] dataVariant) {
        return tripleDesEncrypt(dataVariant, dataVariant);
    }
}

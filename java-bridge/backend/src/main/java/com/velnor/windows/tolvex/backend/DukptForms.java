package com.velnor.windows.tolvex.backend;

import com.velnor.windows.tolvex.DukptForm;
import com.velnor.windows.tolvex.Ksn;
import java.util.HexFormat;

/** What the back end needs of each of the SDK's DUKPT forms beyond what the SDK tells. */
final class DukptForms {
    private static final String TDES_TEST_KEY = "0123456789ABCDEFFEDCBA9876543210";
    private static final String AES128_TEST_KEY = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
    private static final String AES256_TEST_KEY = AES128_TEST_KEY + AES128_TEST_KEY;

    private DukptForms() {
    }

    static boolean isAes(DukptForm form) {
        return form.scheme() == Ksn.Scheme.AES;
    }

    /** The length in bytes of the form's base derivation keys, initial keys and data keys. */
    static int keyBytes(DukptForm form) {
        return form == DukptForm.AES256 ? 32 : 16;
    }

    static int ksnBytes(DukptForm form) {
        return form.scheme().digits() / 2;
    }

    static int blockBytes(DukptForm form) {
        return isAes(form) ? Ciphers.AES_BLOCK_BYTES : Ciphers.DES_BLOCK_BYTES;
    }

    /** The public test key that readers and simulators use by default in the form. */
    static byte[] testBaseDerivationKey(DukptForm form) {
        return HexFormat.of().parseHex(form == DukptForm.AES128 ? AES128_TEST_KEY
                : form == DukptForm.AES256 ? AES256_TEST_KEY : TDES_TEST_KEY);
    }
}

package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.ReaderFacts;
import java.util.Arrays;
import java.util.Optional;

/**
 * The DUKPT form a reader encrypts in: the scheme, and which key derived from the transaction's
 * the data is encrypted under. A swipe does not name it: the reader is set to one (the reader's
 * own default is {@link #TDES_DATA_KEY}), and {@link ReaderOptions.Builder#dukptForm} tells the
 * SDK which.
 */
public enum DukptForm {
    /** Triple DES under the data variant made one-way (the data key): the reader's default. */
    TDES_DATA_KEY(ReaderFacts.FORM_TDES_DATA_KEY, Ksn.Scheme.TDES),
    /** Triple DES under the data variant of the transaction key. */
    TDES_DATA_VARIANT(ReaderFacts.FORM_TDES_DATA_VARIANT, Ksn.Scheme.TDES),
    /** Triple DES under the PIN variant of the transaction key, as older readers do. */
    TDES_PIN_VARIANT(ReaderFacts.FORM_TDES_PIN_VARIANT, Ksn.Scheme.TDES),
    /** AES-128 under the working key for data encryption. */
    AES128(ReaderFacts.FORM_AES128, Ksn.Scheme.AES),
    /** AES-256 under the working key for data encryption. */
    AES256(ReaderFacts.FORM_AES256, Ksn.Scheme.AES);

    private final String readerName;
    private final Ksn.Scheme scheme;

    DukptForm(String readerName, Ksn.Scheme scheme) {
        this.readerName = readerName;
        this.scheme = scheme;
    }

    /**
     * The form's name in the reader's own settings.
     *
     * @return e.g. aes128
     */
    public String readerName() {
        return readerName;
    }

    /**
     * The scheme, which fixes the key serial number's size and counter.
     *
     * @return TDES or AES
     */
    public Ksn.Scheme scheme() {
        return scheme;
    }

    /** The form of that name in the reader's settings, e.g. aes128. */
    static Optional<DukptForm> named(String readerName) {
        return Arrays.stream(values()).filter(form -> form.readerName.equals(readerName))
                .findFirst();
    }

    /**
     * The form a swipe under this key serial number was encrypted in, when the reader is said to
     * be set to {@code configured}: that form when its scheme is the serial number's, else the
     * first form of the serial number's scheme.
     */
    static DukptForm of(Ksn ksn, DukptForm configured) {
        if (configured.scheme == ksn.scheme()) {
            return configured;
        }
        return ksn.scheme() == Ksn.Scheme.TDES ? TDES_DATA_KEY : AES128;
    }
}

package com.velnor.windows.tolvex;

import java.util.List;
import java.util.Optional;

/**
 * How the reader stands, as {@link TolvexReader#health()} asked it: its two states, the DUKPT
 * form it encrypts in, how many swipes its key has left, and its version. {@link #warnings()}
 * says in words what a till should act on (a key running low, no usable key, clear data).
 *
 * @param connection  {@code CONNECTED}, {@code DISCONNECTED} or {@code DEVICE_ERROR}
 * @param cardData    the card-data state: a swipe ready, none, or a read that failed
 * @param dukptForm   the form the reader reports it encrypts in
 * @param ksn         the key serial number of the reader's last swipe (its counter counts the
 *                    key's swipes); empty when the reader gave none
 * @param swipesLeft  how many more swipes the reader's key can encrypt (the usable counter values
 *                    after the last one); 0 when the key is used up or the reader holds none
 * @param lowOnSwipes whether {@code swipesLeft} is at or below the options'
 *                    {@link ReaderOptions.Builder#keyWarningThreshold} (then a warning says so)
 * @param encrypting  whether the reader encrypts; false for a reader set to send clear data
 * @param version     the reader's reply to "version"; empty when it gave none
 * @param warnings    what needs attention, in words; empty when nothing does
 */
public record ReaderHealth(ReaderStatus connection, CardDataState cardData, DukptForm dukptForm,
        Optional<Ksn> ksn, long swipesLeft, boolean lowOnSwipes, boolean encrypting,
        String version, List<String> warnings) {
    /** The card-data state the reader reports. */
    public enum CardDataState {
        /** No swipe waiting. */
        NOT_READY,
        /** A swipe is waiting to be read. */
        READY,
        /** The last swipe could not be read. */
        ERROR
    }

    /**
     * The health as given; the warnings are copied.
     *
     * @param connection  the connection state
     * @param cardData    the card-data state
     * @param dukptForm   the reader's form
     * @param ksn         the last key serial number
     * @param swipesLeft  the key's swipes left
     * @param lowOnSwipes whether they run low
     * @param encrypting  whether the reader encrypts
     * @param version     the reader's version
     * @param warnings    what needs attention
     */
    public ReaderHealth {
        warnings = List.copyOf(warnings);
    }

    /**
     * Whether nothing needs attention: connected, no warnings.
     *
     * @return true when the reader is fit for the next sale
     */
    public boolean healthy() {
        return connection == ReaderStatus.CONNECTED && warnings.isEmpty();
    }
}

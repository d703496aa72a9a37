package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.ReaderFacts;
import java.util.Optional;

/**
 * Why the reader did not encrypt a swipe, from its swipe status: its not-encrypted bit says so,
 * and the key-counter, no-key and cipher bits (TOLVEX_SWIPE_* in reader/TolvexReaderFacts.h) why
 * an encrypting reader could not; without them the reader is set to send clear data.
 */
public enum NotEncryptedReason {
    /** The reader's key has no transaction counter left: it sent masked data only. */
    COUNTER_USED_UP(ReaderFacts.SWIPE_KEY_COUNTER_USED_UP),
    /** The reader holds no usable key: it sent masked data only. */
    NO_USABLE_KEY(ReaderFacts.SWIPE_NO_USABLE_KEY),
    /** The reader's cipher failed: it sent masked data only. */
    CIPHER_FAILED(ReaderFacts.SWIPE_CIPHER_FAILED),
    /** The reader is set to the clear level: the PAN and tracks came in the clear. */
    CLEAR_LEVEL(0);

    private static final int NOT_ENCRYPTED = ReaderFacts.SWIPE_NOT_ENCRYPTED;

    private final int bit;

    NotEncryptedReason(int bit) {
        this.bit = bit;
    }

    /**
     * The reason the reader's swipe status gives.
     *
     * @param status the reader's swipe status
     * @return empty for an encrypted swipe; the first reason bit set, or {@link #CLEAR_LEVEL}
     *         when none is
     */
    public static Optional<NotEncryptedReason> of(int status) {
        if ((status & NOT_ENCRYPTED) == 0) {
            return Optional.empty();
        }
        for (NotEncryptedReason reason : values()) {
            if ((status & reason.bit) != 0) {
                return Optional.of(reason);
            }
        }
        return Optional.of(CLEAR_LEVEL);
    }
}

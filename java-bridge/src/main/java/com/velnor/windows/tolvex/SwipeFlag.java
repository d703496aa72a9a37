package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.ReaderFacts;
import java.util.EnumSet;
import java.util.Set;

/** The flags of a swipe's status. */
public enum SwipeFlag {
    /** A track failed its check character. */
    TRACK_LRC_ERROR(ReaderFacts.SWIPE_TRACK_ERROR),
    /** The reader did not encrypt the swipe: {@link Swipe#notEncryptedReason()} says why. */
    NOT_ENCRYPTED(ReaderFacts.SWIPE_NOT_ENCRYPTED);

    private final int bit;

    SwipeFlag(int bit) {
        this.bit = bit;
    }

    /**
     * The flags set in the reader's status value.
     *
     * @param status the reader's swipe status
     * @return the flags it holds, empty for a good swipe
     */
    public static Set<SwipeFlag> of(int status) {
        Set<SwipeFlag> flags = EnumSet.noneOf(SwipeFlag.class);
        for (SwipeFlag flag : values()) {
            if ((status & flag.bit) != 0) {
                flags.add(flag);
            }
        }
        return flags;
    }
}

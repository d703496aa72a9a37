package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.ReaderFacts;

/** How the reader decoded one track of the stripe. */
public enum DecodeStatus {
    /** The track was read. */
    DECODED,
    /** The stripe holds no data on this track. */
    BLANK,
    /** The track was read but failed its check character. */
    LRC_ERROR,
    /** A code this library does not know. */
    UNKNOWN;

    /**
     * The status of the reader's code.
     *
     * @param code 0, 1 or 2
     * @return its status, {@link #UNKNOWN} for any other code
     */
    public static DecodeStatus of(int code) {
        return switch (code) {
            case ReaderFacts.TRACK_DECODED -> DECODED;
            case ReaderFacts.TRACK_BLANK -> BLANK;
            case ReaderFacts.TRACK_LRC_ERROR -> LRC_ERROR;
            default -> UNKNOWN;
        };
    }
}

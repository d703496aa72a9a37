package com.velnor.windows.tolvex;

import java.util.Optional;

/**
 * Finds the swipes lost between two polls, by the key serial numbers' counters: an encrypting
 * reader numbers its swipes, so counters skipped beyond the swipes whose reads failed (each
 * reported already) were overwritten before they were read. Used on the reader's thread only.
 */
final class LostSwipes {
    private Ksn lastKsn;
    // Swipes lost to failed reads since the last key serial number, each reported already.
    private long failedReads;

    /** A swipe passed the head but gave no card data, and was reported so. */
    void readFailed() {
        failedReads++;
    }

    /** The swipes lost before the one of this serial number, unless none were. */
    Optional<LostSwipeException> before(Ksn ksn) {
        Optional<LostSwipeException> lost = Optional.empty();
        if (lastKsn != null) {
            long count = lastKsn.usableCountersBefore(ksn) - failedReads;
            if (count > 0) {
                lost = Optional.of(new LostSwipeException(lastKsn, ksn, count));
            }
        }
        lastKsn = ksn;
        failedReads = 0;
        return lost;
    }
}

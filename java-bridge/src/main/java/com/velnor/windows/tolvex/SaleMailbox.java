package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.SwipeNotReadException.Reason;
import java.util.ArrayDeque;
import java.util.Optional;
import java.util.concurrent.TimeUnit;

/**
 * The swipes a sale may take, and what ends a sale's wait: whether the reader is armed (for
 * every swipe or for one), the swipes kept for the awaiting calls since it was armed, a read that
 * failed, and the reader's connection. The reader's thread fills it; the till's threads wait on
 * it.
 */
final class SaleMailbox {
    // Swipes kept for the awaiting calls; beyond this the oldest go, as nobody waits for them.
    static final int KEPT = 64;

    /** A swipe kept, and whether it stays once its listener call is over. */
    static final class Entry {
        private final Swipe swipe;
        private final boolean staysAfterDelivery;
        // Guarded by the mailbox's lock.
        private boolean delivered;

        private Entry(Swipe swipe, boolean staysAfterDelivery) {
            this.swipe = swipe;
            this.staysAfterDelivery = staysAfterDelivery;
        }
    }

    private final Object lock = new Object();
    // Whether every swipe stays after its listener call: no listener, or asked to keep them.
    private final boolean keepDelivered;

    // Guarded by lock.
    private final ArrayDeque<Entry> kept = new ArrayDeque<>();
    private boolean armed = true;
    private boolean oneSwipe;
    // Whether the sale's swipe, the first since arming, has come.
    private boolean saleSwipeCame;
    private int waiting;
    private boolean readFailed;
    private ReaderStatus connection = ReaderStatus.CONNECTED;
    private boolean closed;

    SaleMailbox(boolean keepDelivered) {
        this.keepDelivered = keepDelivered;
    }

    /**
     * A swipe read: admitted, unless the reader is disarmed; armed for one swipe, the reader is
     * disarmed by it. The swipe is kept for the awaiting calls once {@link #publish}ed, which the
     * reader's thread does after posting its listener call, so that an awaiting call that gets it
     * finds that call posted.
     *
     * @return the entry to {@link #publish} and to hand to {@link #delivered} after its listener
     *         call, or null when the swipe is discarded
     */
    Entry admit(Swipe swipe) {
        synchronized (lock) {
            if (!armed) {
                return null;
            }
            armed = !oneSwipe;
            readFailed = false;
            // The sale's swipe, and one that a caller waits for now, stay for the awaiting calls
            // whatever the listener does.
            boolean stays = keepDelivered || waiting > 0 || !saleSwipeCame;
            saleSwipeCame = true;
            return new Entry(swipe, stays);
        }
    }

    /** Keeps an admitted swipe for the awaiting calls, unless its listener call is over. */
    void publish(Entry entry) {
        synchronized (lock) {
            if (entry.delivered && !entry.staysAfterDelivery) {
                return;
            }
            while (kept.size() >= KEPT) {
                kept.poll();
            }
            kept.add(entry);
            lock.notifyAll();
        }
    }

    /** The swipe's listener call is over: the swipe goes, unless it was to stay. */
    void delivered(Entry entry) {
        synchronized (lock) {
            entry.delivered = true;
            if (!entry.staysAfterDelivery) {
                kept.remove(entry);
            }
        }
    }

    /** A swipe passed the head but could not be read: the sale's wait ends, asking for another. */
    void readFailed() {
        synchronized (lock) {
            if (armed) {
                readFailed = true;
                lock.notifyAll();
            }
        }
    }

    /** The reader's connection state, which ends a sale's wait unless connected. */
    void connection(ReaderStatus status) {
        synchronized (lock) {
            connection = status;
            lock.notifyAll();
        }
    }

    /** Starts a sale clean: nothing kept, no failure, armed for every swipe or for one. */
    void arm(boolean forOneSwipe) {
        synchronized (lock) {
            kept.clear();
            readFailed = false;
            armed = true;
            oneSwipe = forOneSwipe;
            saleSwipeCame = false;
        }
    }

    void disarm() {
        synchronized (lock) {
            armed = false;
        }
    }

    boolean armed() {
        synchronized (lock) {
            return armed;
        }
    }

    void clear() {
        synchronized (lock) {
            kept.clear();
            readFailed = false;
        }
    }

    void close() {
        synchronized (lock) {
            closed = true;
            lock.notifyAll();
        }
    }

    /**
     * The oldest swipe kept, waiting until the deadline for one; a failed read, an unplug or a
     * fault ends the wait at once. A kept swipe comes before any of them: the customer who swiped
     * again has been served.
     */
    Optional<Swipe> awaitSwipe(long deadline) throws InterruptedException {
        return await(deadline, true);
    }

    /** The oldest swipe kept, waiting until the deadline for one. */
    Optional<Swipe> awaitPending(long deadline) throws InterruptedException {
        return await(deadline, false);
    }

    private Optional<Swipe> await(long deadline, boolean endsOnFailure)
            throws InterruptedException {
        synchronized (lock) {
            waiting++;
            try {
                while (true) {
                    Entry entry = kept.poll();
                    if (entry != null) {
                        return Optional.of(entry.swipe);
                    }
                    if (endsOnFailure) {
                        throwFailure();
                    }
                    long left = deadline - System.nanoTime();
                    if (closed || left <= 0) {
                        return Optional.empty();
                    }
                    TimeUnit.NANOSECONDS.timedWait(lock, left);
                }
            } finally {
                waiting--;
            }
        }
    }

    // Guarded by lock.
    private void throwFailure() {
        if (readFailed) {
            readFailed = false;
            throw new SwipeNotReadException(Reason.CARD_NOT_READ);
        }
        if (!closed && connection == ReaderStatus.DISCONNECTED) {
            throw new SwipeNotReadException(Reason.READER_DISCONNECTED);
        }
        if (!closed && connection == ReaderStatus.DEVICE_ERROR) {
            throw new SwipeNotReadException(Reason.READER_FAULT);
        }
    }
}

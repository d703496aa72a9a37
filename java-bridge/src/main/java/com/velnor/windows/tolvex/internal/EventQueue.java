package com.velnor.windows.tolvex.internal;

import com.velnor.windows.tolvex.ErrorListener;
import com.velnor.windows.tolvex.SwipesDroppedException;
import com.velnor.windows.tolvex.internal.EventDispatcher.Kind;
import java.util.ArrayDeque;
import java.util.Iterator;
import java.util.function.BooleanSupplier;

/**
 * The events waiting for a reader's listeners, bounded: a swipe or error posted to a full queue
 * makes room by dropping the oldest queued swipe (a swipe that finds none is dropped itself), and
 * the drops are reported as one {@link SwipesDroppedException} until it is delivered. Status
 * events are never dropped. Once finishing, nothing more is queued.
 */
final class EventQueue {
    /** An event: what it reports, and the listener call. */
    record Event(Kind kind, Runnable call) {
    }

    private final Object lock = new Object();
    private final ArrayDeque<Event> queue = new ArrayDeque<>();
    private final int capacity;
    private final ErrorListener errorListener;

    // Guarded by lock.
    private long droppedSwipes;
    private long unreportedDrops;
    private boolean finishing;
    private long undeliveredAtFinish;

    EventQueue(int capacity, ErrorListener errorListener) {
        this.capacity = capacity;
        this.errorListener = errorListener;
    }

    void post(Kind kind, Runnable call) {
        synchronized (lock) {
            if (finishing) {
                return;
            }
            if (kind != Kind.STATUS && queue.size() >= capacity) {
                boolean madeRoom = removeSwipes(1) == 1;
                if (madeRoom || kind == Kind.SWIPE) {
                    recordDrop();
                }
                if (!madeRoom && kind == Kind.SWIPE) {
                    return;
                }
            }
            queue.add(new Event(kind, call));
            lock.notifyAll();
        }
    }

    void discardSwipes() {
        synchronized (lock) {
            removeSwipes(Integer.MAX_VALUE);
        }
    }

    int size() {
        synchronized (lock) {
            return queue.size();
        }
    }

    long droppedSwipes() {
        synchronized (lock) {
            return droppedSwipes;
        }
    }

    /** The next event, waiting for one; null once finishing with none left. */
    Event take() {
        synchronized (lock) {
            while (queue.isEmpty() && !finishing) {
                try {
                    lock.wait();
                } catch (InterruptedException e) {
                    // Nobody but a listener interrupts the delivering thread; delivery goes on.
                }
            }
            return queue.poll();
        }
    }

    /** Queues nothing more, and drops what is queued unless it is still to be delivered. */
    void finish(boolean deliverQueued) {
        dropQueuedWhen(() -> {
            finishing = true;
            return !deliverQueued;
        });
    }

    /**
     * Drops every queued event when the decision, taken under the queue's lock so that no event
     * is taken meanwhile, says so.
     *
     * @return how many were dropped
     */
    long dropQueuedWhen(BooleanSupplier decision) {
        synchronized (lock) {
            long dropped = 0;
            if (decision.getAsBoolean()) {
                dropped = queue.size();
                undeliveredAtFinish += dropped;
                queue.clear();
            }
            lock.notifyAll();
            return dropped;
        }
    }

    /** The queued events dropped since finishing began. */
    long undelivered() {
        synchronized (lock) {
            return undeliveredAtFinish;
        }
    }

    // Guarded by lock.
    private int removeSwipes(int most) {
        int removed = 0;
        for (Iterator<Event> events = queue.iterator(); events.hasNext() && removed < most; ) {
            if (events.next().kind() == Kind.SWIPE) {
                events.remove();
                removed++;
            }
        }
        return removed;
    }

    // Guarded by lock.
    private void recordDrop() {
        droppedSwipes++;
        if (unreportedDrops++ == 0) {
            queue.add(new Event(Kind.ERROR, this::reportDrops));
        }
    }

    private void reportDrops() {
        long drops;
        synchronized (lock) {
            drops = unreportedDrops;
            unreportedDrops = 0;
        }
        errorListener.onError(new SwipesDroppedException(drops, capacity));
    }
}

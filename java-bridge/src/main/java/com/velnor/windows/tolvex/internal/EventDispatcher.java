package com.velnor.windows.tolvex.internal;

import com.velnor.windows.tolvex.ErrorListener;
import com.velnor.windows.tolvex.SwipesDroppedException;
import java.lang.System.Logger.Level;
import java.time.Duration;
import java.util.ArrayDeque;
import java.util.Iterator;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Executor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Hands a reader's events to its listeners one at a time, in the order they were posted, on a
 * thread of its own or through the caller's executor, so that the reader's native thread never
 * waits for a listener.
 *
 * <p>The queue is bounded: a swipe or error posted to a full queue makes room by dropping the
 * oldest queued swipe (a swipe that finds none is dropped itself), and the drops are reported as
 * one {@link SwipesDroppedException} until it is delivered. Status events are never dropped. A
 * listener's failure, {@link Error}s included, is logged and reported to the error listener; it
 * never ends delivery ({@link ListenerRunner}).
 */
public final class EventDispatcher {
    /** What an event reports; only swipes may be dropped. */
    public enum Kind {
        /** A swipe for the swipe listener. */
        SWIPE,
        /** A change of the reader's state. */
        STATUS,
        /** A failure for the error listener. */
        ERROR
    }

    private static final System.Logger LOG = System.getLogger("com.velnor.windows.tolvex");
    // How long close() lets an executor start the listener call it was handed before giving up
    // on it: an executor that runs on the closing thread itself would never start it.
    private static final long EXECUTOR_START_GRACE_MILLIS = 100;

    // The states of a listener call handed to the executor.
    private static final int UNSTARTED = 0;
    private static final int STARTED = 1;
    private static final int ABANDONED = 2;

    private record Event(Kind kind, Runnable call) {
    }

    private final Object lock = new Object();
    private final ArrayDeque<Event> queue = new ArrayDeque<>();
    private final int capacity;
    private final Executor executor;
    private final ErrorListener errorListener;
    private final Thread thread;

    // Guarded by lock.
    private long droppedSwipes;
    private long unreportedDrops;
    private boolean finishing;
    private long undeliveredAtFinish;
    private AtomicInteger unstartedCall;
    private final ListenerRunner listeners;

    /**
     * A dispatcher whose delivering thread starts with {@link #start()}, so that the events of a
     * reader that does not open are never delivered.
     *
     * @param executor      where listeners run, or null for the delivering thread itself
     * @param threadName    the delivering thread's name
     * @param capacity      how many events may wait at most (status events aside)
     * @param errorListener where listener failures and drops are reported
     */
    public EventDispatcher(Executor executor, String threadName, int capacity,
            ErrorListener errorListener) {
        this.executor = executor;
        this.capacity = capacity;
        this.errorListener = errorListener;
        listeners = new ListenerRunner(errorListener);
        thread = new Thread(this::deliverAll, threadName);
        thread.setDaemon(true);
    }

    /** Starts delivering the events posted so far and from now on. */
    public void start() {
        thread.start();
    }

    /**
     * Called by the native thread for each event; returns at once. Events posted once finishing
     * began are discarded.
     *
     * @param kind the event's kind
     * @param call the listener call
     */
    public void post(Kind kind, Runnable call) {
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

    /** Discards the swipes that wait for delivery. */
    public void discardSwipes() {
        synchronized (lock) {
            removeSwipes(Integer.MAX_VALUE);
        }
    }

    /**
     * The events waiting for delivery.
     *
     * @return how many
     */
    public int pendingEvents() {
        synchronized (lock) {
            return queue.size();
        }
    }

    /**
     * The swipes dropped for want of room since the reader opened.
     *
     * @return how many
     */
    public long droppedSwipes() {
        synchronized (lock) {
            return droppedSwipes;
        }
    }

    /**
     * Ends delivery: the queued events are delivered or discarded, then the delivering thread
     * ends. Waits for that, listener in progress included, for at most {@code bound}: what is
     * still queued then is dropped, and a listener still running is left to finish on its own
     * thread, with nothing delivered after it. Called from a listener, which cannot wait for
     * itself, it discards the queued events and returns at once.
     *
     * @param deliverQueued whether the events queued now are still delivered
     * @param bound         how long to wait at most
     * @return how many queued events were not delivered (discarded or dropped)
     */
    public long finish(boolean deliverQueued, Duration bound) {
        boolean fromListener = onDeliveryThread();
        synchronized (lock) {
            finishing = true;
            if (!deliverQueued || fromListener) {
                dropQueued();
            }
            lock.notifyAll();
        }
        if (fromListener) {
            return undelivered();
        }
        long deadline = Waits.deadline(bound);
        boolean interrupted = false;
        AtomicInteger unstartedBefore = null;
        while (thread.isAlive()) {
            long left = deadline - System.nanoTime();
            if (left <= 0) {
                break;
            }
            try {
                thread.join(Math.max(1, Math.min(EXECUTOR_START_GRACE_MILLIS,
                        TimeUnit.NANOSECONDS.toMillis(left))));
            } catch (InterruptedException e) {
                interrupted = true;
            }
            unstartedBefore = abandonCallUnstartedSince(unstartedBefore);
        }
        if (thread.isAlive()) {
            synchronized (lock) {
                if (unstartedCall != null) {
                    unstartedCall.compareAndSet(UNSTARTED, ABANDONED);
                }
                long dropped = dropQueued();
                if (dropped > 0) {
                    LOG.log(Level.INFO, "closing the reader dropped " + dropped + " event(s)"
                            + " that the listeners had not taken within " + bound);
                }
                lock.notifyAll();
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
        return undelivered();
    }

    /**
     * Whether the caller is a listener of this dispatcher, or its delivering thread.
     *
     * @return true when called from a listener
     */
    public boolean onDeliveryThread() {
        return listeners.runsOnCurrentThread() || Thread.currentThread() == thread;
    }

    private long undelivered() {
        synchronized (lock) {
            return undeliveredAtFinish;
        }
    }

    // Guarded by lock.
    private long dropQueued() {
        long dropped = queue.size();
        undeliveredAtFinish += dropped;
        queue.clear();
        return dropped;
    }

    // An executor that has not started the call it was handed within a whole grace period is
    // not going to before close() returns (it may be the closing thread's own): that call and
    // everything after it are discarded. Returns the call that is unstarted now.
    private AtomicInteger abandonCallUnstartedSince(AtomicInteger unstartedBefore) {
        synchronized (lock) {
            if (unstartedCall != null && unstartedCall == unstartedBefore
                    && unstartedCall.compareAndSet(UNSTARTED, ABANDONED)) {
                dropQueued();
                lock.notifyAll();
            }
            return unstartedCall != null && unstartedCall.get() == UNSTARTED ? unstartedCall : null;
        }
    }

    private int removeSwipes(int most) {
        int removed = 0;
        for (Iterator<Event> events = queue.iterator(); events.hasNext() && removed < most; ) {
            if (events.next().kind == Kind.SWIPE) {
                events.remove();
                removed++;
            }
        }
        return removed;
    }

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

    private void deliverAll() {
        for (Event event = next(); event != null; event = next()) {
            deliver(event);
        }
    }

    private Event next() {
        synchronized (lock) {
            while (queue.isEmpty() && !finishing) {
                try {
                    lock.wait();
                } catch (InterruptedException e) {
                    // Nobody but a listener interrupts this thread; delivery goes on.
                }
            }
            return queue.poll();
        }
    }

    /** Runs one listener to its end before the next, so that order holds on any executor. */
    private void deliver(Event event) {
        if (executor == null) {
            listeners.run(event.call, event.kind != Kind.ERROR);
            // An interrupt meant for the listener must not reach the next one.
            Thread.interrupted();
            return;
        }
        CompletableFuture<Void> done = new CompletableFuture<>();
        AtomicInteger call = new AtomicInteger(UNSTARTED);
        synchronized (lock) {
            unstartedCall = call;
        }
        try {
            executor.execute(() -> {
                if (call.compareAndSet(UNSTARTED, STARTED)) {
                    try {
                        listeners.run(event.call, event.kind != Kind.ERROR);
                    } finally {
                        done.complete(null);
                    }
                }
            });
            while (!done.isDone() && call.get() != ABANDONED) {
                try {
                    done.get(EXECUTOR_START_GRACE_MILLIS, TimeUnit.MILLISECONDS);
                } catch (TimeoutException | InterruptedException e) {
                    // Wait on: only close() gives up a call, and only one not yet started.
                }
            }
        } catch (ExecutionException | RuntimeException e) {
            LOG.log(Level.WARNING, "the event executor refused a reader event", e);
        } finally {
            synchronized (lock) {
                unstartedCall = null;
            }
        }
    }
}

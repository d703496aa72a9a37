package com.velnor.windows.tolvex.internal;

import com.velnor.windows.tolvex.ErrorListener;
import com.velnor.windows.tolvex.SwipesDroppedException;
import java.lang.System.Logger.Level;
import java.time.Duration;
import java.util.concurrent.Executor;
import java.util.concurrent.TimeUnit;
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
 * never ends delivery ({@link ListenerRunner}). The queue is {@link EventQueue}'s; the hand-off to
 * an executor {@link ExecutorHandoff}'s.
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

    private final EventQueue queue;
    private final ListenerRunner listeners;
    // Null for listeners run on the delivering thread itself.
    private final ExecutorHandoff handoff;
    private final Thread thread;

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
        queue = new EventQueue(capacity, errorListener);
        listeners = new ListenerRunner(errorListener);
        handoff = executor == null ? null : new ExecutorHandoff(executor, listeners);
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
        queue.post(kind, call);
    }

    /** Discards the swipes that wait for delivery. */
    public void discardSwipes() {
        queue.discardSwipes();
    }

    /**
     * The events waiting for delivery.
     *
     * @return how many
     */
    public int pendingEvents() {
        return queue.size();
    }

    /**
     * The swipes dropped for want of room since the reader opened.
     *
     * @return how many
     */
    public long droppedSwipes() {
        return queue.droppedSwipes();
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
        queue.finish(deliverQueued && !fromListener);
        if (fromListener) {
            return queue.undelivered();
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
                thread.join(Math.max(1, Math.min(ExecutorHandoff.START_GRACE_MILLIS,
                        TimeUnit.NANOSECONDS.toMillis(left))));
            } catch (InterruptedException e) {
                interrupted = true;
            }
            unstartedBefore = abandonCallUnstartedSince(unstartedBefore);
        }
        if (thread.isAlive()) {
            long dropped = queue.dropQueuedWhen(() -> {
                if (handoff != null) {
                    handoff.abandonUnstarted();
                }
                return true;
            });
            if (dropped > 0) {
                LOG.log(Level.INFO, "closing the reader dropped " + dropped + " event(s)"
                        + " that the listeners had not taken within " + bound);
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
        return queue.undelivered();
    }

    /**
     * Whether the caller is a listener of this dispatcher, or its delivering thread.
     *
     * @return true when called from a listener
     */
    public boolean onDeliveryThread() {
        return listeners.runsOnCurrentThread() || Thread.currentThread() == thread;
    }

    // An executor that has not started the call it was handed within a whole grace period is
    // not going to before close() returns (it may be the closing thread's own): that call and
    // everything after it are discarded. Returns the call that is unstarted now.
    private AtomicInteger abandonCallUnstartedSince(AtomicInteger unstartedBefore) {
        if (handoff == null) {
            return null;
        }
        queue.dropQueuedWhen(() -> handoff.abandonIfStillUnstarted(unstartedBefore));
        return handoff.unstarted();
    }

    private void deliverAll() {
        for (EventQueue.Event event = queue.take(); event != null; event = queue.take()) {
            deliver(event);
        }
    }

    /** Runs one listener to its end before the next, so that order holds on any executor. */
    private void deliver(EventQueue.Event event) {
        boolean report = event.kind() != Kind.ERROR;
        if (handoff != null) {
            handoff.run(event.call(), report);
            return;
        }
        listeners.run(event.call(), report);
        // An interrupt meant for the listener must not reach the next one.
        Thread.interrupted();
    }
}

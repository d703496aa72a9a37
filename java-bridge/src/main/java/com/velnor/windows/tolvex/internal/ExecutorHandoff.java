package com.velnor.windows.tolvex.internal;

import java.lang.System.Logger.Level;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Executor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;

/**
 * Hands listener calls to the till's executor one at a time, and waits for each to end before
 * the next, so that order holds on any executor. A call the executor has not started yet may be
 * abandoned by close(): an executor that runs on the closing thread itself would never start it.
 */
final class ExecutorHandoff {
    /** How long an executor may take to start a call before close() may give up on it. */
    static final long START_GRACE_MILLIS = 100;

    private static final System.Logger LOG = System.getLogger("com.velnor.windows.tolvex");
    // The states of a call handed to the executor.
    private static final int UNSTARTED = 0;
    private static final int STARTED = 1;
    private static final int ABANDONED = 2;

    private final Executor executor;
    private final ListenerRunner listeners;
    // The state of the call handed to the executor now, null between calls.
    private final AtomicReference<AtomicInteger> handed = new AtomicReference<>();

    ExecutorHandoff(Executor executor, ListenerRunner listeners) {
        this.executor = executor;
        this.listeners = listeners;
    }

    /** Runs the call through the executor and waits until it ends or is abandoned unstarted. */
    void run(Runnable call, boolean report) {
        CompletableFuture<Void> done = new CompletableFuture<>();
        AtomicInteger state = new AtomicInteger(UNSTARTED);
        handed.set(state);
        try {
            executor.execute(() -> {
                if (state.compareAndSet(UNSTARTED, STARTED)) {
                    try {
                        listeners.run(call, report);
                    } finally {
                        done.complete(null);
                    }
                }
            });
            while (!done.isDone() && state.get() != ABANDONED) {
                try {
                    done.get(START_GRACE_MILLIS, TimeUnit.MILLISECONDS);
                } catch (TimeoutException | InterruptedException e) {
                    // Wait on: only close() gives up a call, and only one not yet started.
                }
            }
        } catch (ExecutionException | RuntimeException e) {
            LOG.log(Level.WARNING, "the event executor refused a reader event", e);
        } finally {
            handed.set(null);
        }
    }

    /** The call the executor holds and has not started, or null. */
    AtomicInteger unstarted() {
        AtomicInteger state = handed.get();
        return state != null && state.get() == UNSTARTED ? state : null;
    }

    /** Abandons the call handed when it is {@code seenBefore} and still unstarted. */
    boolean abandonIfStillUnstarted(AtomicInteger seenBefore) {
        return seenBefore != null && handed.get() == seenBefore
                && seenBefore.compareAndSet(UNSTARTED, ABANDONED);
    }

    /** Abandons the call handed, unless it has started. */
    void abandonUnstarted() {
        AtomicInteger state = handed.get();
        if (state != null) {
            state.compareAndSet(UNSTARTED, ABANDONED);
        }
    }
}

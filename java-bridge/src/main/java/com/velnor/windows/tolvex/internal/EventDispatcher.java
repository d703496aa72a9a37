package com.velnor.windows.tolvex.internal;

import java.lang.System.Logger.Level;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Executor;
import java.util.concurrent.LinkedBlockingQueue;

/**
 * Hands a reader's events to its listeners one at a time, in the order they were posted, on a
 * thread of its own or through the caller's executor, so that the reader's native thread never
 * waits for a listener.
 */
public final class EventDispatcher {
    private static final System.Logger LOG = System.getLogger(EventDispatcher.class.getName());
    private static final Runnable END = () -> { };

    private final LinkedBlockingQueue<Runnable> events = new LinkedBlockingQueue<>();
    private final Executor executor;
    private final Thread thread;

    /**
     * Starts the delivering thread.
     *
     * @param executor   where listeners run, or null for the delivering thread itself
     * @param threadName the delivering thread's name
     */
    public EventDispatcher(Executor executor, String threadName) {
        this.executor = executor;
        thread = new Thread(this::deliverAll, threadName);
        thread.setDaemon(true);
        thread.start();
    }

    /**
     * Called by the native thread for each event; returns at once.
     *
     * @param event the listener call
     */
    public void post(Runnable event) {
        events.add(event);
    }

    /** Called once the native thread is done: the events posted so far are still delivered. */
    public void finish() {
        events.add(END);
    }

    private void deliverAll() {
        try {
            for (Runnable event = events.take(); event != END; event = events.take()) {
                deliver(event);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** Runs one listener to its end before the next, so that order holds on any executor. */
    private void deliver(Runnable event) throws InterruptedException {
        if (executor == null) {
            runListener(event);
            return;
        }
        CompletableFuture<Void> done = new CompletableFuture<>();
        try {
            executor.execute(() -> {
                try {
                    runListener(event);
                } finally {
                    done.complete(null);
                }
            });
            done.get();
        } catch (ExecutionException | RuntimeException e) {
            LOG.log(Level.WARNING, "the event executor refused a reader event", e);
        }
    }

    // A listener's failure is its own: it must not stop the events after it.
    private static void runListener(Runnable event) {
        try {
            event.run();
        } catch (RuntimeException e) {
            LOG.log(Level.WARNING, "a reader listener failed", e);
        }
    }
}

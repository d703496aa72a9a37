package com.velnor.windows.tolvex.internal;

import com.velnor.windows.tolvex.TolvexException;
import java.time.Duration;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.Supplier;

/**
 * The one thread that calls into the reader library: it opens the device, then runs the calls
 * handed to it and, between them, polls at the poll interval, until it is stopped; then it closes
 * the device. Calls handed to it wait at most their time-out, and fail at once when it stops, so
 * that no caller waits for a reader that is gone.
 */
public final class ReaderThread {
    /** What the thread does with the device. */
    public interface Device {
        /**
         * Opens the device and learns what it needs of it; called first, on the thread.
         *
         * @return the library's status, 0 when open
         * @throws RuntimeException to refuse the device, once it has closed the device again:
         *                          the failure reaches {@link #start()}'s caller
         */
        int open();

        /** Asks the reader for news; called at every poll. */
        void poll();

        /** Closes the device; called last, when {@link #open()} returned 0. */
        void close();

        /**
         * Reports a failure of the thread itself while the device was open.
         *
         * @param failure what was thrown
         */
        void failed(Throwable failure);
    }

    private static final Runnable WAKE_UP = () -> { };

    private final Device device;
    private final long pollNanos;
    private final Thread thread;
    private final LinkedBlockingQueue<Runnable> tasks = new LinkedBlockingQueue<>();
    private final Set<CompletableFuture<?>> pending = ConcurrentHashMap.newKeySet();
    private final CompletableFuture<Integer> opened = new CompletableFuture<>();
    private final AtomicBoolean stopRequested = new AtomicBoolean();

    /**
     * A thread, not yet started.
     *
     * @param name         the thread's name
     * @param pollInterval how often it polls
     * @param device       what it does
     */
    public ReaderThread(String name, Duration pollInterval, Device device) {
        this.device = device;
        this.pollNanos = pollInterval.toNanos();
        thread = new Thread(this::run, name);
        thread.setDaemon(true);
    }

    /**
     * Starts the thread and waits for the device to open.
     *
     * @return the library's status of the open, 0 when open
     * @throws RuntimeException what {@link Device#open()} threw; the thread has ended then
     */
    public int start() {
        thread.start();
        try {
            return opened.join();
        } catch (java.util.concurrent.CompletionException e) {
            if (e.getCause() instanceof RuntimeException failure) {
                throw failure;
            }
            throw new TolvexException("the reader's thread failed while opening", e.getCause());
        }
    }

    /**
     * Runs a call on the thread and waits for its result.
     *
     * @param <T>     the result's type
     * @param call    the call, which may use the library
     * @param timeout how long to wait at most
     * @return the call's result
     * @throws IllegalStateException when the thread is stopped, before or while waiting
     * @throws TolvexException       when the call took too long, failed, or the wait was
     *                               interrupted
     */
    public <T> T call(Supplier<T> call, Duration timeout) {
        CompletableFuture<T> result = new CompletableFuture<>();
        if (!hand(result, () -> result.complete(call.get()))) {
            throw closed();
        }
        try {
            return result.get(Waits.nanos(timeout), TimeUnit.NANOSECONDS);
        } catch (TimeoutException e) {
            throw new TolvexException("the reader did not answer within " + timeout, e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new TolvexException("interrupted while waiting for the reader's reply", e);
        } catch (ExecutionException e) {
            if (e.getCause() instanceof IllegalStateException closed) {
                throw new IllegalStateException(closed.getMessage(), e);
            }
            if (e.getCause() instanceof TolvexException failure) {
                throw failure;
            }
            throw new TolvexException("the reader call failed", e.getCause());
        } finally {
            pending.remove(result);
        }
    }

    // The thread cannot wait for itself.
    private boolean isCurrent() {
        return Thread.currentThread() == thread;
    }

    /**
     * Fails every waiting call at once, lets the thread finish the library call it is in, close
     * the device and end, and waits for that. Idempotent.
     */
    public void stop() {
        if (stopRequested.compareAndSet(false, true)) {
            for (CompletableFuture<?> call : pending) {
                call.completeExceptionally(
                        new IllegalStateException("the reader was closed before it answered"));
            }
            tasks.add(WAKE_UP);
        }
        if (isCurrent()) {
            return;
        }
        boolean interrupted = false;
        while (thread.isAlive()) {
            try {
                thread.join();
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    private static IllegalStateException closed() {
        return new IllegalStateException("the reader is closed");
    }

    /** Queues a call, to be failed at once by stop(); false when stopped already. */
    private boolean hand(CompletableFuture<?> result, Runnable call) {
        pending.add(result);
        if (stopRequested.get() || !thread.isAlive()) {
            pending.remove(result);
            return false;
        }
        tasks.add(() -> {
            if (!result.isDone()) {
                try {
                    call.run();
                } catch (RuntimeException e) {
                    result.completeExceptionally(e);
                }
            }
        });
        // stop() may have failed the pending calls just before this one was added.
        if (stopRequested.get()) {
            result.completeExceptionally(closed());
        }
        return true;
    }

    private void run() {
        boolean open = false;
        try {
            int status = device.open();
            open = status == 0;
            opened.complete(status);
            if (open) {
                pollUntilStopped();
            }
        } catch (RuntimeException | Error e) {
            if (!opened.completeExceptionally(e)) {
                device.failed(e);
            }
        } finally {
            try {
                if (open) {
                    device.close();
                }
            } finally {
                // Calls that arrived too late are not run: stop() failed them.
                tasks.clear();
            }
        }
    }

    private void pollUntilStopped() {
        long nextPoll = System.nanoTime();
        while (!stopRequested.get()) {
            long wait = nextPoll - System.nanoTime();
            Runnable task = null;
            try {
                task = wait > 0 ? tasks.poll(wait, TimeUnit.NANOSECONDS) : tasks.poll();
            } catch (InterruptedException e) {
                stopRequested.set(true);
            }
            if (task != null) {
                task.run();
            } else if (!stopRequested.get()) {
                device.poll();
                nextPoll = Math.max(nextPoll + pollNanos, System.nanoTime());
            }
        }
    }
}

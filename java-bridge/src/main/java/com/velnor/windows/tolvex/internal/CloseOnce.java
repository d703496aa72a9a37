package com.velnor.windows.tolvex.internal;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.BooleanSupplier;

/**
 * A close that runs once, whoever calls it and however often: a later call returns once the first
 * is done, unless the caller is one that the first may be waiting for.
 */
public final class CloseOnce {
    private final AtomicBoolean requested = new AtomicBoolean();
    private final CountDownLatch done = new CountDownLatch(1);

    /**
     * Whether closing began.
     *
     * @return true once {@link #close} was called
     */
    public boolean requested() {
        return requested.get();
    }

    /**
     * Runs the close the first time; later, waits for the first to end.
     *
     * @param close          what closing does
     * @param firstWaitsForMe whether the caller is one the first close may be waiting for, which
     *                       then returns at once rather than wait for it
     */
    public void close(Runnable close, BooleanSupplier firstWaitsForMe) {
        if (!requested.compareAndSet(false, true)) {
            if (!firstWaitsForMe.getAsBoolean()) {
                awaitTheFirst();
            }
            return;
        }
        try {
            close.run();
        } finally {
            done.countDown();
        }
    }

    private void awaitTheFirst() {
        boolean interrupted = false;
        while (done.getCount() > 0) {
            try {
                done.await();
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }
}

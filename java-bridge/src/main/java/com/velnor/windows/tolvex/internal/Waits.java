package com.velnor.windows.tolvex.internal;

import java.time.Duration;

/** Durations as waits: never negative, and any too long to count in nanoseconds is no limit. */
public final class Waits {
    /** About 73 years: a wait this long or longer has no limit. */
    public static final long FOREVER_NANOS = Long.MAX_VALUE / 4;

    private Waits() {
    }

    /**
     * The wait in nanoseconds.
     *
     * @param wait any duration; a negative one is no wait
     * @return from 0 to {@link #FOREVER_NANOS}, which stands for no limit
     */
    public static long nanos(Duration wait) {
        if (wait.isNegative()) {
            return 0;
        }
        // Past FOREVER_NANOS (or past what a long holds) the wait has no limit.
        if (wait.getSeconds() >= FOREVER_NANOS / 1_000_000_000L) {
            return FOREVER_NANOS;
        }
        return wait.toNanos();
    }

    /**
     * When a wait that starts now ends, as {@link System#nanoTime()} counts.
     *
     * @param wait any duration
     * @return the deadline; compare with {@code deadline - System.nanoTime() > 0}
     */
    public static long deadline(Duration wait) {
        return System.nanoTime() + nanos(wait);
    }
}

package com.velnor.windows.tolvex.internal;

import com.velnor.windows.tolvex.ErrorListener;
import com.velnor.windows.tolvex.TolvexException;
import java.lang.System.Logger.Level;

/**
 * Runs a reader's listener calls, one at a time: a listener's failure, {@link Error}s included,
 * is its own, logged and reported to the error listener, and never stops the events after it.
 */
final class ListenerRunner {
    private static final System.Logger LOG = System.getLogger("com.velnor.windows.tolvex");

    private final ErrorListener errorListener;
    // The thread running a listener now, so that close() from a listener does not wait for
    // itself.
    private volatile Thread listenerThread;

    ListenerRunner(ErrorListener errorListener) {
        this.errorListener = errorListener;
    }

    /** Runs the call; a failure is reported to the error listener when {@code report} says. */
    void run(Runnable call, boolean report) {
        listenerThread = Thread.currentThread();
        try {
            call.run();
        } catch (Throwable failure) {
            LOG.log(Level.ERROR, "a reader listener failed; events go on", failure);
            if (report) {
                reportFailure(failure);
            }
        } finally {
            listenerThread = null;
        }
    }

    /** Whether the caller is a listener call that this runner runs now. */
    boolean runsOnCurrentThread() {
        return Thread.currentThread() == listenerThread;
    }

    private void reportFailure(Throwable failure) {
        try {
            errorListener.onError(new TolvexException("a reader listener failed: " + failure,
                    failure));
        } catch (Throwable again) {
            LOG.log(Level.ERROR, "the error listener failed too", again);
        }
    }
}

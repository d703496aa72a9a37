package com.velnor.windows.tolvex;

/** Called when the reader's state changes: plugged in, unplugged, faulty. */
@FunctionalInterface
public interface StatusListener {
    /**
     * Called once per change, on the reader's event executor.
     *
     * @param status the new state
     */
    void onStatus(ReaderStatus status);
}

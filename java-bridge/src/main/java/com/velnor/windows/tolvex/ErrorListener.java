package com.velnor.windows.tolvex;

/**
 * Called when something went wrong while the reader was open: a failed library call, card data
 * that could not be read, lost swipes ({@link LostSwipeException}).
 */
@FunctionalInterface
public interface ErrorListener {
    /**
     * Called once per failure, on the reader's event executor.
     *
     * @param error what went wrong
     */
    void onError(TolvexException error);
}

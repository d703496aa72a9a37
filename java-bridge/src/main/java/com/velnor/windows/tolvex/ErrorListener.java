package com.velnor.windows.tolvex;

/**
 * Called when something went wrong while the reader was open, each failure once, with what the
 * bridge reported: a failed library call (with the library's status where the bridge gives one:
 * {@link TolvexException#status()}; a state query the bridge answered with 0 that the reader
 * contradicts), card data that could not be read ({@link MalformedCardDataException}, or a read
 * that gave nothing: the swipe is lost and the customer should swipe again), swipes overwritten
 * between two polls ({@link LostSwipeException}), swipes dropped because the listeners fell
 * behind and the event queue was full ({@link SwipesDroppedException}, one per run of drops), a
 * listener's own failure (a {@link TolvexException} whose cause is what the listener threw,
 * {@link Error}s included; delivery goes on), and a change of the reader's DUKPT form away from
 * the options' ({@link ReaderFormMismatchException}). A failure of this listener itself is logged
 * only.
 */
@FunctionalInterface
public interface ErrorListener {
    /**
     * Called once per failure, on the reader's event executor, in order with the other events.
     *
     * @param error what went wrong; its message never holds card data
     */
    void onError(TolvexException error);
}

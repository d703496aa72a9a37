package com.velnor.windows.tolvex;

/** Called for each swipe, in the order of the swipes. */
@FunctionalInterface
public interface SwipeListener {
    /**
     * Called once per swipe read, on the reader's event executor.
     *
     * @param swipe the swipe, with masked card data only
     */
    void onSwipe(Swipe swipe);
}

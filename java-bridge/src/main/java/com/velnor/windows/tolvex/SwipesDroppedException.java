package com.velnor.windows.tolvex;

/**
 * Swipes were dropped because the listeners fell behind: the reader's event queue was full, and
 * its oldest swipes made room for newer events. Reported as an error event, one for each run of
 * drops; status events are never dropped.
 */
public final class SwipesDroppedException extends TolvexException {
    private static final long serialVersionUID = 1L;

    /** How many swipes this report covers. */
    private final long droppedSwipes;

    /**
     * Swipes dropped since the last report.
     *
     * @param droppedSwipes how many
     * @param capacity      the event queue's capacity
     */
    public SwipesDroppedException(long droppedSwipes, int capacity) {
        super(droppedSwipes + " swipe(s) dropped: the listeners fell behind and the event queue"
                + " (" + capacity + " events) was full; ask the customer to swipe again");
        this.droppedSwipes = droppedSwipes;
    }

    /**
     * How many swipes were dropped since the last such report.
     *
     * @return at least 1
     */
    public long droppedSwipes() {
        return droppedSwipes;
    }
}

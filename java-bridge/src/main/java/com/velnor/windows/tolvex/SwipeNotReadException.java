package com.velnor.windows.tolvex;

/**
 * A sale's wait for a swipe ended without one: thrown by {@link TolvexReader#awaitSwipe} the
 * moment the reader reports why, so that the till can tell the customer or the cashier at once
 * instead of waiting out its time-out. {@link #reason()} says which, and what the till should do.
 */
public final class SwipeNotReadException extends TolvexException {
    private static final long serialVersionUID = 1L;

    /** Why no swipe came. */
    public enum Reason {
        /**
         * The card passed the head but was not read (a worn or dirty stripe, a swipe too fast or
         * too slow, or the reader's card data could not be fetched): ask the customer to swipe
         * again. The reader stays armed.
         */
        CARD_NOT_READ,
        /** The reader was unplugged: the sale needs another way to pay or the reader back. */
        READER_DISCONNECTED,
        /** The reader reports a fault of its own: the sale needs another way to pay. */
        READER_FAULT
    }

    /** Why no swipe came. */
    private final Reason reason;

    /**
     * The wait ended for {@code reason}.
     *
     * @param reason why no swipe came
     */
    public SwipeNotReadException(Reason reason) {
        super(switch (reason) {
            case CARD_NOT_READ -> "the card was not read: ask the customer to swipe again";
            case READER_DISCONNECTED -> "the card reader was unplugged: plug it in again, or take"
                    + " another way to pay";
            case READER_FAULT -> "the card reader reports a fault: take another way to pay, and"
                    + " have the reader checked";
        });
        this.reason = reason;
    }

    /**
     * Why no swipe came.
     *
     * @return the reason
     */
    public Reason reason() {
        return reason;
    }
}

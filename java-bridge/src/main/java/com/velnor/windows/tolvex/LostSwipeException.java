package com.velnor.windows.tolvex;

/**
 * Swipes were overwritten before they could be read: the key serial number of a swipe skipped
 * counter values that the reader would have used. Reported as an error event before the swipe
 * that revealed the gap; that swipe itself is delivered as usual.
 *
 * <p>What can be detected: only an encrypting reader numbers its swipes (the key serial number's
 * counter). At the clear level, and for swipes a reader could not encrypt, nothing does, so a
 * swipe the reader overwrote between two polls leaves no trace and is not reported. Swipes the
 * SDK itself drops because the listeners fell behind are reported at every level, as
 * {@link SwipesDroppedException}.
 */
public final class LostSwipeException extends TolvexException {
    private static final long serialVersionUID = 1L;

    /** The last swipe's key serial number before the gap. */
    private final Ksn previous;
    /** The key serial number after the gap. */
    private final Ksn current;
    /** How many swipes were lost. */
    private final long lostSwipes;

    /**
     * A gap between two swipes' key serial numbers.
     *
     * @param previous   the last swipe read before the gap
     * @param current    the swipe read after it
     * @param lostSwipes how many swipes the reader made in between
     */
    public LostSwipeException(Ksn previous, Ksn current, long lostSwipes) {
        super(lostSwipes + " swipe(s) were overwritten before they could be read: the key serial"
                + " number went from " + previous + " to " + current
                + "; ask the customer to swipe again, or poll more often");
        this.previous = previous;
        this.current = current;
        this.lostSwipes = lostSwipes;
    }

    /**
     * The key serial number of the last swipe read before the gap.
     *
     * @return the earlier key serial number
     */
    public Ksn previous() {
        return previous;
    }

    /**
     * The key serial number of the swipe read after the gap.
     *
     * @return the later key serial number
     */
    public Ksn current() {
        return current;
    }

    /**
     * How many swipes were lost.
     *
     * @return at least 1
     */
    public long lostSwipes() {
        return lostSwipes;
    }
}

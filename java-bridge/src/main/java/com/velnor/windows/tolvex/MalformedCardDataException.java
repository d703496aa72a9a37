package com.velnor.windows.tolvex;

/** The reader's card data text could not be understood. The message names the item, never its value. */
public final class MalformedCardDataException extends TolvexException {
    private static final long serialVersionUID = 1L;

    /** The item at fault, or null. */
    private final SwipeItems.Item item;

    /**
     * An item that does not hold what it should.
     *
     * @param item    the item, or null when the text as a whole is wrong
     * @param problem what is wrong with it, without its value
     */
    public MalformedCardDataException(SwipeItems.Item item, String problem) {
        super(item == null ? "malformed card data: " + problem
                : "malformed card data: item " + item.ordinal() + " " + item + " " + problem);
        this.item = item;
    }

    /**
     * The item at fault.
     *
     * @return the item, or null when the text as a whole is wrong (e.g. its item count)
     */
    public SwipeItems.Item item() {
        return item;
    }
}

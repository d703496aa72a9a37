package com.velnor.windows.tolvex;

import java.util.Optional;

/** The reader's card data text could not be understood. The message names the item, never its value. */
public final class MalformedCardDataException extends TolvexException {
    private static final long serialVersionUID = 1L;

    /** The name of the item at fault, or null. */
    private final String item;

    /**
     * The text as a whole is wrong (e.g. its item count).
     *
     * @param problem what is wrong with it, without its value
     */
    public MalformedCardDataException(String problem) {
        super("malformed card data: " + problem);
        this.item = null;
    }

    /**
     * An item that does not hold what it should.
     *
     * @param position the item's place in the delimited text, from 0
     * @param item     the item's name, e.g. DUKPT_KSN
     * @param problem  what is wrong with it, without its value
     */
    public MalformedCardDataException(int position, String item, String problem) {
        super("malformed card data: item " + position + " " + item + " " + problem);
        this.item = item;
    }

    /**
     * The name of the item at fault.
     *
     * @return the item's name, e.g. DUKPT_KSN; empty when the text as a whole is wrong
     */
    public Optional<String> item() {
        return Optional.ofNullable(item);
    }
}

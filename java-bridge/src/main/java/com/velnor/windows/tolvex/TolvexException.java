package com.velnor.windows.tolvex;

import java.util.OptionalInt;

/**
 * A failure of the card reader or of its libraries. Unchecked: a point-of-sale program usually
 * reports it and carries on with the next sale.
 *
 * <p>When the failure is a reader library call that returned an error, {@link #status()} holds
 * the library's status (never 0). Messages never hold card data.
 */
public class TolvexException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The library's status, or {@link Integer#MIN_VALUE} when no library call failed. */
    private final int status;
    /** Whether a library call failed. */
    private final boolean hasStatus;

    /**
     * A failure without a library status.
     *
     * @param message what failed
     */
    public TolvexException(String message) {
        this(message, null);
    }

    /**
     * A failure without a library status, caused by another.
     *
     * @param message what failed
     * @param cause   the failure underneath, or null
     */
    public TolvexException(String message, Throwable cause) {
        super(message, cause);
        this.status = Integer.MIN_VALUE;
        this.hasStatus = false;
    }

    /**
     * A reader library call that returned {@code status}.
     *
     * @param message what failed
     * @param status  the library's status
     */
    public TolvexException(String message, int status) {
        super(message + " (status " + status + ")");
        this.status = status;
        this.hasStatus = true;
    }

    /**
     * The status the reader library returned, when the failure is one of its calls.
     *
     * @return the status, or empty when no library call failed
     */
    public OptionalInt status() {
        return hasStatus ? OptionalInt.of(status) : OptionalInt.empty();
    }
}

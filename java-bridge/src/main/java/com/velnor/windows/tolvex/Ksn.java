package com.velnor.windows.tolvex;

import java.util.Locale;

/**
 * A DUKPT key serial number: 20 hex digits, whose last 21 bits count the reader's transactions.
 * Not secret: it names the key a swipe was encrypted under, never the key itself.
 *
 * @param hex the 20 hex digits, upper case
 */
public record Ksn(String hex) {
    private static final int DIGITS = 20;
    private static final int COUNTER_BITS = 21;
    private static final long COUNTER_MASK = (1L << COUNTER_BITS) - 1;
    // A reader skips counter values with more one bits than this.
    private static final int MAX_COUNTER_ONE_BITS = 10;

    /**
     * A key serial number.
     *
     * @param hex 20 hex digits
     * @throws IllegalArgumentException when it is not 20 hex digits
     */
    public Ksn {
        if (hex == null || !hex.matches("[0-9A-Fa-f]{" + DIGITS + "}")) {
            throw new IllegalArgumentException("a key serial number is " + DIGITS + " hex digits");
        }
        hex = hex.toUpperCase(Locale.ROOT);
    }

    /**
     * The transaction counter.
     *
     * @return the last 21 bits
     */
    public long counter() {
        return Long.parseLong(hex.substring(DIGITS - 6), 16) & COUNTER_MASK;
    }

    /**
     * The key serial number with its counter zeroed: the same for every swipe of one reader key.
     *
     * @return 20 hex digits
     */
    public String initialKsn() {
        long low = Long.parseLong(hex.substring(DIGITS - 6), 16) & ~COUNTER_MASK;
        return hex.substring(0, DIGITS - 6) + String.format(Locale.ROOT, "%06X", low);
    }

    /**
     * How many counter values a reader would have used between this key serial number and a
     * later one of the same key.
     *
     * @param later a later key serial number
     * @return the usable counter values strictly between the two; 0 for another key or a counter
     *         that did not move forward
     */
    public long usableCountersBefore(Ksn later) {
        if (!initialKsn().equals(later.initialKsn())) {
            return 0;
        }
        long skipped = 0;
        for (long counter = counter() + 1; counter < later.counter(); counter++) {
            if (Long.bitCount(counter) <= MAX_COUNTER_ONE_BITS) {
                skipped++;
            }
        }
        return skipped;
    }

    @Override
    public String toString() {
        return hex;
    }
}

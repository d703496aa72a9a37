package com.velnor.windows.tolvex;

import java.util.Locale;

/**
 * A DUKPT key serial number. Not secret: it names the key a swipe was encrypted under, never the
 * key itself. Its size tells its scheme: 20 hex digits for the triple-DES forms (ANSI X9.24-1,
 * a 21-bit transaction counter), 24 for the AES forms (ANSI X9.24-3, 16 digits of initial key
 * ID and a 32-bit counter).
 *
 * @param hex the 20 or 24 hex digits, upper case
 */
public record Ksn(String hex) {
    /** The two DUKPT schemes, each with its own serial number size and counter. */
    public enum Scheme {
        /** Triple DES: 20 hex digits, the last 21 bits count, at most ten of them one. */
        TDES(20, 21, 10),
        /** AES: 24 hex digits, the last 32 bits count, at most sixteen of them one. */
        AES(24, 32, 16);

        private final int digits;
        private final int counterBits;
        private final int mostCounterOneBits;

        Scheme(int digits, int counterBits, int mostCounterOneBits) {
            this.digits = digits;
            this.counterBits = counterBits;
            this.mostCounterOneBits = mostCounterOneBits;
        }

        /**
         * The serial number's size.
         *
         * @return its hex digits
         */
        public int digits() {
            return digits;
        }

        /**
         * The transaction counter's size.
         *
         * @return its bits, the serial number's last ones
         */
        public int counterBits() {
            return counterBits;
        }

        /**
         * How many counter values below {@code limit} a reader would use, counted by their one
         * bits rather than one by one, since an AES counter spans four billion values.
         */
        long usableBelow(long limit) {
            long usable = 0;
            int onesSoFar = 0;
            for (int bit = counterBits - 1; bit >= 0; bit--) {
                if ((limit & (1L << bit)) == 0) {
                    continue;
                }
                // Values with the higher bits of limit, this bit clear and any lower bits.
                for (int ones = 0; ones <= mostCounterOneBits - onesSoFar && ones <= bit; ones++) {
                    usable += binomial(bit, ones);
                }
                onesSoFar++;
                if (onesSoFar > mostCounterOneBits) {
                    break;
                }
            }
            // Counter 0 is no transaction.
            return usable - 1;
        }

        /** How many counter values a reader of this scheme uses in all, 0 left out. */
        long usableInAll() {
            long usable = 0;
            for (int ones = 1; ones <= mostCounterOneBits; ones++) {
                usable += binomial(counterBits, ones);
            }
            return usable;
        }

        private static long binomial(int n, int k) {
            long result = 1;
            for (int i = 1; i <= k; i++) {
                result = result * (n - k + i) / i;
            }
            return result;
        }

        static Scheme ofDigits(int digits) {
            for (Scheme scheme : values()) {
                if (scheme.digits == digits) {
                    return scheme;
                }
            }
            return null;
        }
    }

    // The counter of either scheme fits within the last 8 hex digits.
    private static final int COUNTER_DIGITS = 8;

    /**
     * A key serial number.
     *
     * @param hex 20 or 24 hex digits
     * @throws IllegalArgumentException when it is neither
     */
    public Ksn {
        if (hex == null || !hex.matches("[0-9A-Fa-f]+") || Scheme.ofDigits(hex.length()) == null) {
            throw new IllegalArgumentException("a key serial number is 20 hex digits (TDES) or 24"
                    + " (AES)");
        }
        hex = hex.toUpperCase(Locale.ROOT);
    }

    /**
     * The scheme its size tells.
     *
     * @return TDES for 20 hex digits, AES for 24
     */
    public Scheme scheme() {
        return Scheme.ofDigits(hex.length());
    }

    /**
     * The transaction counter.
     *
     * @return the scheme's last 21 or 32 bits
     */
    public long counter() {
        return lastDigits() & counterMask();
    }

    /**
     * The key serial number with its counter zeroed: the same for every swipe of one reader key.
     *
     * @return as many hex digits as this one
     */
    public String initialKsn() {
        long low = lastDigits() & ~counterMask();
        String head = hex.substring(0, hex.length() - COUNTER_DIGITS);
        return head + String.format(Locale.ROOT, "%08X", low);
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
        if (later.counter() <= counter() + 1) {
            return 0;
        }
        return scheme().usableBelow(later.counter()) - scheme().usableBelow(counter() + 1);
    }

    /**
     * How many more swipes the key can encrypt after this one: the usable counter values above
     * this counter. A till that sees it run low has the reader's key renewed before the reader
     * stops encrypting.
     *
     * @return from 0 (the counter is used up) to about a million (TDES) or four hundred million
     *         (AES)
     */
    public long countersLeft() {
        return scheme().usableInAll() - scheme().usableBelow(counter() + 1);
    }

    private long lastDigits() {
        return Long.parseLong(hex.substring(hex.length() - COUNTER_DIGITS), 16);
    }

    private long counterMask() {
        return (1L << scheme().counterBits()) - 1;
    }

    @Override
    public String toString() {
        return hex;
    }
}

package com.velnor.windows.tolvex.internal;

import com.velnor.windows.tolvex.MalformedCardDataException;
import java.util.HexFormat;
import java.util.List;

/**
 * One swipe's card data as {@code VelnorTolvex.TolvexJ_getCardData()} returns it, by item: the
 * raw text, which {@code Swipe.parse} turns into the SDK's model. Not API: the SDK's own.
 *
 * <p>The items can hold clear card data (the tracks, the PAN) when the reader sends it: never log
 * them.
 */
public final class SwipeItems {
    /** The items in the order the reader writes them, separated by "|"; integers in decimal. */
    public enum Item {
        /** The encrypted tracks, in hex. */
        CARD_DATA,
        /** The masked tracks one after the other. */
        CARD_DATA_MASKED,
        /** Track 1 in the clear, when the reader sends it. */
        TRACK1,
        /** Track 2 in the clear, when the reader sends it. */
        TRACK2,
        /** Track 3 in the clear, when the reader sends it. */
        TRACK3,
        /** Track 1 masked. */
        MASKED_TRACK1,
        /** Track 2 masked. */
        MASKED_TRACK2,
        /** Track 3 masked. */
        MASKED_TRACK3,
        /** The card-authentication value, in hex. */
        FLUXMARK,
        /** The stripe's encoding, e.g. ISO/ABA. */
        ENCODE_TYPE,
        /** The card-authentication status, e.g. GOOD. */
        FLUXMARK_STATUS,
        /** The DUKPT session identifier. */
        DUKPT_SESSION_ID,
        /** The reader's serial number. */
        DEVICE_SERIAL,
        /** The DUKPT key serial number, 20 hex digits; empty when not encrypted. */
        DUKPT_KSN,
        /** The cardholder's first name. */
        FIRST_NAME,
        /** The cardholder's last name. */
        LAST_NAME,
        /** The primary account number, in the clear when the reader sends it so. */
        PAN,
        /** The expiry month, two digits. */
        MONTH,
        /** The expiry year, two digits. */
        YEAR,
        /** The reader's id. */
        READER_ID,
        /** The card-authentication value's length in bytes. */
        FLUXMARK_LENGTH,
        /** The card-authentication status as a number. */
        FLUXMARK_STATUS_CODE,
        /** Track 1's length. */
        TRACK1_LEN,
        /** Track 2's length. */
        TRACK2_LEN,
        /** Track 3's length. */
        TRACK3_LEN,
        /** Masked track 1's length. */
        MASKED_TRACK1_LEN,
        /** Masked track 2's length. */
        MASKED_TRACK2_LEN,
        /** Masked track 3's length. */
        MASKED_TRACK3_LEN,
        /** The stripe's encoding as a number. */
        ENCODE_TYPE_CODE,
        /** Track 1's decode status. */
        TK1_DCD_STATUS,
        /** Track 2's decode status. */
        TK2_DCD_STATUS,
        /** Track 3's decode status. */
        TK3_DCD_STATUS,
        /** The swipe's status flags. */
        CARD_SWIPE_STATUS
    }

    // The CardSwipeStatus bit set when the reader did not encrypt the swipe.
    private static final int NOT_ENCRYPTED = 2;

    private final List<String> items;

    private SwipeItems(List<String> items) {
        this.items = items;
    }

    /**
     * Splits the delimited text into its items.
     *
     * @param delimited the text as the bridge returns it
     * @return its items
     * @throws MalformedCardDataException when it does not hold exactly one text per item
     */
    public static SwipeItems parse(String delimited) {
        // Empty items leave adjacent delimiters, and the last ones must count too.
        List<String> items = List.of(delimited.split("\\|", -1));
        if (items.size() != Item.values().length) {
            throw new MalformedCardDataException("expected " + Item.values().length
                    + " items separated by |, got " + items.size());
        }
        return new SwipeItems(items);
    }

    /**
     * One item's text.
     *
     * @param item the item
     * @return its text, "" when empty
     */
    public String get(Item item) {
        return items.get(item.ordinal());
    }

    /**
     * One item's value as an integer.
     *
     * @param item an item that holds a decimal integer
     * @return its value
     * @throws MalformedCardDataException when it holds no decimal integer
     */
    public int integer(Item item) {
        try {
            return Integer.parseInt(get(item));
        } catch (NumberFormatException e) {
            throw malformed(item, "is not a decimal integer");
        }
    }

    /**
     * One item's hex digits as bytes.
     *
     * @param item an item that holds hex digits
     * @return its bytes, empty when the item is
     * @throws MalformedCardDataException when it holds anything but pairs of hex digits
     */
    public byte[] hexBytes(Item item) {
        try {
            return HexFormat.of().parseHex(get(item));
        } catch (IllegalArgumentException e) {
            throw malformed(item, "is not pairs of hex digits");
        }
    }

    /**
     * The failure that names an item, never its value.
     *
     * @param item    the item at fault
     * @param problem what is wrong with it
     * @return the exception to throw
     */
    public static MalformedCardDataException malformed(Item item, String problem) {
        return new MalformedCardDataException(item.ordinal(), item.name(), problem);
    }

    /**
     * Whether the reader encrypted the swipe.
     *
     * @return false when the reader could not encrypt it (CardData and DUKPTKSN are empty)
     */
    public boolean encrypted() {
        return (integer(Item.CARD_SWIPE_STATUS) & NOT_ENCRYPTED) == 0;
    }

    /**
     * What the reader encrypts into CardData: track 1, 2 and 3 one after the other. Clear card
     * data: never log it.
     *
     * @return the clear tracks, as the reader sent them
     */
    public String tracks() {
        return get(Item.TRACK1) + get(Item.TRACK2) + get(Item.TRACK3);
    }
}

package com.velnor.windows.tolvex.examples;

import java.util.List;

/** One swipe's card data as {@code VelnorTolvex.TolvexJ_getCardData()} returns it, by item. */
public final class SwipeItems {
    /** The items in the order the reader writes them, separated by "|"; integers in decimal. */
    public enum Item {
        CARD_DATA, CARD_DATA_MASKED, TRACK1, TRACK2, TRACK3,
        MASKED_TRACK1, MASKED_TRACK2, MASKED_TRACK3,
        FLUXMARK, ENCODE_TYPE, FLUXMARK_STATUS, DUKPT_SESSION_ID, DEVICE_SERIAL, DUKPT_KSN,
        FIRST_NAME, LAST_NAME, PAN, MONTH, YEAR, READER_ID,
        FLUXMARK_LENGTH, FLUXMARK_STATUS_CODE,
        TRACK1_LEN, TRACK2_LEN, TRACK3_LEN,
        MASKED_TRACK1_LEN, MASKED_TRACK2_LEN, MASKED_TRACK3_LEN,
        ENCODE_TYPE_CODE, TK1_DCD_STATUS, TK2_DCD_STATUS, TK3_DCD_STATUS, CARD_SWIPE_STATUS
    }

    // The CardSwipeStatus bit set when the reader's key counter is used up.
    private static final int NOT_ENCRYPTED = 2;

    private final List<String> items;

    private SwipeItems(List<String> items) {
        this.items = items;
    }

    /**
     * Splits the delimited text into its items.
     *
     * @throws IllegalArgumentException when it does not hold exactly one text per item
     */
    public static SwipeItems parse(String delimited) {
        // Empty items leave adjacent delimiters, and the last ones must count too.
        List<String> items = List.of(delimited.split("\\|", -1));
        if (items.size() != Item.values().length) {
            throw new IllegalArgumentException("expected " + Item.values().length
                    + " items separated by |, got " + items.size() + ": " + delimited);
        }
        return new SwipeItems(items);
    }

    public String get(Item item) {
        return items.get(item.ordinal());
    }

    /** False when the reader could not encrypt the swipe (CardData and DUKPTKSN are empty). */
    public boolean encrypted() {
        return (Integer.parseInt(get(Item.CARD_SWIPE_STATUS)) & NOT_ENCRYPTED) == 0;
    }

    /** What the reader encrypts into CardData: track 1, 2 and 3 one after the other. */
    public String tracks() {
        return get(Item.TRACK1) + get(Item.TRACK2) + get(Item.TRACK3);
    }
}

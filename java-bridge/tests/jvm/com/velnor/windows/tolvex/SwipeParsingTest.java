package com.velnor.windows.tolvex;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.velnor.windows.tolvex.internal.ModifiedUtf8;
import com.velnor.windows.tolvex.internal.SwipeItems;
import com.velnor.windows.tolvex.internal.SwipeItems.Item;
import java.time.YearMonth;
import java.util.Arrays;
import java.util.Collections;
import java.util.EnumMap;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.Set;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The delimited card data text turned into a swipe, and the values a swipe is made of. */
class SwipeParsingTest {
    private static final String PAN = "4111111111111111";
    private static final String TRACK1 = "%B4111111111111111^TEST/CARD ONE^3012101000000000123?$";
    private static final String TRACK2 = ";4111111111111111=3012101000000123?<";

    /** Card 1 of the simulated reader's deck, item by item, with a short CardData. */
    private static Map<Item, String> card1() {
        Map<Item, String> items = new EnumMap<>(Item.class);
        for (Item item : Item.values()) {
            items.put(item, "0");
        }
        items.put(Item.CARD_DATA, "00112233445566778899AABBCCDDEEFF");
        items.put(Item.CARD_DATA_MASKED, "%B411111******1111^TEST/CARD ONE^3012***************?"
                + ";411111******1111=3012************?");
        items.put(Item.TRACK1, TRACK1);
        items.put(Item.TRACK2, TRACK2);
        items.put(Item.TRACK3, "");
        items.put(Item.MASKED_TRACK1, "%B411111******1111^TEST/CARD ONE^3012***************?");
        items.put(Item.MASKED_TRACK2, ";411111******1111=3012************?");
        items.put(Item.MASKED_TRACK3, "");
        items.put(Item.FLUXMARK, "A1B2");
        items.put(Item.ENCODE_TYPE, "ISO/ABA");
        items.put(Item.FLUXMARK_STATUS, "GOOD");
        items.put(Item.DUKPT_SESSION_ID, "5A3C9E0177B2D4F1");
        items.put(Item.DEVICE_SERIAL, "B32A1F07");
        items.put(Item.DUKPT_KSN, "FFFF9876543210E00001");
        items.put(Item.FIRST_NAME, "CARD ONE");
        items.put(Item.LAST_NAME, "TEST");
        items.put(Item.PAN, PAN);
        items.put(Item.MONTH, "12");
        items.put(Item.YEAR, "30");
        items.put(Item.FLUXMARK_LENGTH, "2");
        items.put(Item.TK3_DCD_STATUS, "1");
        items.put(Item.CARD_SWIPE_STATUS, "1");
        return items;
    }

    private static String text(Map<Item, String> items) {
        return items.values().stream().collect(Collectors.joining("|"));
    }

    @Test
    void cardDataTextGivesTheSwipe() {
        Swipe swipe = Swipe.parse(text(card1()));
        assertAll(
                () -> assertEquals("411111******1111", swipe.maskedPan()),
                () -> assertEquals("CARD ONE TEST", swipe.cardholderName()),
                () -> assertEquals(Optional.of(YearMonth.of(2030, 12)), swipe.expiry()),
                () -> assertEquals(Optional.of(new Ksn("FFFF9876543210E00001")), swipe.ksn()),
                () -> assertEquals(1, swipe.ksn().orElseThrow().counter()),
                () -> assertArrayEquals(HexFormat.of().parseHex("00112233445566778899AABBCCDDEEFF"),
                        swipe.encryptedData()),
                () -> assertEquals(List.of(
                        new Track(1, "%B411111******1111^TEST/CARD ONE^3012***************?",
                                DecodeStatus.DECODED),
                        new Track(2, ";411111******1111=3012************?", DecodeStatus.DECODED),
                        new Track(3, "", DecodeStatus.BLANK)), swipe.tracks()),
                () -> assertEquals(Set.of(SwipeFlag.TRACK_LRC_ERROR), swipe.flags()),
                () -> assertEquals("B32A1F07", swipe.deviceSerial()),
                () -> assertEquals(new CardAuthentication("A1B2", 2, "GOOD", 0),
                        swipe.cardAuthentication()),
                () -> assertEquals(PAN, swipe.clearCardData().pan()),
                () -> assertEquals(TRACK1, swipe.clearCardData().track(1)),
                () -> assertEquals(TRACK2, swipe.clearCardData().track(2)));
    }

    @Test
    void swipeShowsNeitherClearDataNorLetsItsBytesBeChanged() {
        Swipe swipe = Swipe.parse(text(card1()));
        swipe.encryptedData()[0] = 0x7F;
        String shown = swipe + " " + swipe.clearCardData();
        assertAll(
                () -> assertEquals(0, swipe.encryptedData()[0]),
                () -> assertFalse(shown.contains("4111111"), shown),
                () -> assertFalse(shown.contains("=3012101"), shown),
                () -> assertTrue(shown.contains("411111******1111"), shown));
    }

    @Test
    void unencryptedSwipeHasNoKsnAndNoData() {
        Map<Item, String> items = card1();
        items.put(Item.CARD_DATA, "");
        items.put(Item.DUKPT_KSN, "");
        items.put(Item.CARD_SWIPE_STATUS, "2");
        Swipe swipe = Swipe.parse(text(items));
        assertAll(() -> assertEquals(Optional.empty(), swipe.ksn()),
                () -> assertEquals(0, swipe.encryptedData().length),
                () -> assertEquals(Set.of(SwipeFlag.NOT_ENCRYPTED), swipe.flags()));
    }

    // Every bad value holds card digits: the message must name the item, never repeat them.
    @ParameterizedTest(name = "{0} = {1}")
    @CsvSource({
        "CARD_DATA,         4111111111111111Z,    is not pairs of hex digits",
        "DUKPT_KSN,         4111111111111111,     is not 20 hex digits",
        "MONTH,             41,                   is not a month from 01 to 12",
        "YEAR,              4111111,              is not two digits",
        "CARD_SWIPE_STATUS, 4111111111111111,     is not a decimal integer",
        "FLUXMARK_LENGTH,   x4111111,             is not a decimal integer",
        "TK2_DCD_STATUS,    '',                   is not a decimal integer",
    })
    void malformedItemIsNamedWithoutItsValue(Item item, String value, String problem) {
        Map<Item, String> items = card1();
        items.put(item, value);
        MalformedCardDataException e = assertThrows(MalformedCardDataException.class,
                () -> Swipe.parse(text(items)));
        assertAll(() -> assertEquals(Optional.of(item.name()), e.item()),
                () -> assertTrue(e.getMessage().endsWith(item + " " + problem), e.getMessage()),
                () -> assertFalse(e.getMessage().contains("4111111"), e.getMessage()));
    }

    @ParameterizedTest(name = "{0} items")
    @CsvSource({"1", "32", "34"})
    void wrongNumberOfItemsIsNamedWithoutTheText(int count) {
        String text = String.join("|", Collections.nCopies(count, PAN));
        MalformedCardDataException e = assertThrows(MalformedCardDataException.class,
                () -> SwipeItems.parse(text));
        assertAll(() -> assertEquals(Optional.empty(), e.item()),
                () -> assertTrue(e.getMessage().contains("expected 33 items separated by |, got "
                        + count), e.getMessage()),
                () -> assertFalse(e.getMessage().contains(PAN), e.getMessage()));
    }

    @ParameterizedTest(name = "\"{0}\"")
    @CsvSource({
        "4111111111111111,    411111******1111",
        "378282246310005,     378282*****0005",
        "6011111111111117123, 601111*********7123",
        "123456789012,        123*****9012",
        "411111******1111,    411111******1111",
        "1234567890,          ******7890",
        "'',                  ''",
    })
    void panIsMaskedButForItsFirstSixAndLastFourDigits(String pan, String masked) {
        assertEquals(masked, Swipe.maskPan(pan));
    }

    @ParameterizedTest(name = "{0} to {1}")
    @CsvSource({
        "FFFF9876543210E00001, FFFF9876543210E00002, 0",
        "FFFF9876543210E00001, FFFF9876543210E00005, 3",
        "FFFF9876543210E00005, FFFF9876543210E00001, 0",
        // 0x400 to 0x7FF lie between; 0x7FF has eleven one bits, which no reader uses.
        "FFFF9876543210E003FF, FFFF9876543210E00800, 1023",
        "FFFF9876543210E00001, FFFF9876543211E00009, 0",
    })
    void usableCountersBetweenTwoKsns(String earlier, String later, long usable) {
        assertEquals(usable, new Ksn(earlier).usableCountersBefore(new Ksn(later)));
    }

    @Test
    void commandLengthIsCountedInModifiedUtf8() {
        Object[][] cases = {
            {"", 0}, {"version", 7}, {"\u00e9", 2}, {"\u0000", 2}, {"\u20ac", 3},
            {"\ud83d\ude00", 6}, {"v\u00e9rsion", 8},
        };
        assertAll(Arrays.stream(cases).map(c -> (Executable) () -> assertEquals(c[1],
                ModifiedUtf8.byteLength((String) c[0]), "length of " + c[0])));
    }
}

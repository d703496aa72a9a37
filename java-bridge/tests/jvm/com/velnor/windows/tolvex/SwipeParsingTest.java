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
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.time.Instant;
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

/**
 * The delimited card data text turned into a swipe, the values a swipe is made of, and the
 * reader's configuration answer that labels its swipes.
 */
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
        items.put(Item.TRACK1_LEN, "54");
        items.put(Item.TRACK2_LEN, "36");
        items.put(Item.TK3_DCD_STATUS, "1");
        items.put(Item.CARD_SWIPE_STATUS, "1");
        return items;
    }

    private static String text(Map<Item, String> items) {
        return items.values().stream().collect(Collectors.joining("|"));
    }

    @Test
    void cardDataTextGivesTheSwipe() {
        Instant before = Instant.now();
        Swipe swipe = Swipe.parse(text(card1()));
        assertAll(
                () -> assertEquals("411111******1111", swipe.maskedPan()),
                () -> assertEquals("CARD ONE TEST", swipe.cardholderName()),
                () -> assertEquals(Optional.of(YearMonth.of(2030, 12)), swipe.expiry()),
                () -> assertEquals(Optional.of(new Ksn("FFFF9876543210E00001")), swipe.ksn()),
                () -> assertEquals(1, swipe.ksn().orElseThrow().counter()),
                () -> assertEquals(Optional.of(DukptForm.TDES_DATA_KEY), swipe.dukptForm()),
                () -> assertArrayEquals(HexFormat.of().parseHex("00112233445566778899AABBCCDDEEFF"),
                        swipe.encryptedData()),
                () -> assertEquals(List.of(
                        new Track(1, "%B411111******1111^TEST/CARD ONE^3012***************?", 54,
                                DecodeStatus.DECODED),
                        new Track(2, ";411111******1111=3012************?", 36,
                                DecodeStatus.DECODED),
                        new Track(3, "", 0, DecodeStatus.BLANK)), swipe.tracks()),
                () -> assertEquals(90, swipe.clearDataLength()),
                () -> assertEquals(Set.of(SwipeFlag.TRACK_LRC_ERROR), swipe.flags()),
                () -> assertEquals(Optional.empty(), swipe.notEncryptedReason()),
                () -> assertEquals("B32A1F07", swipe.deviceSerial()),
                () -> assertEquals(new CardAuthentication("A1B2", 2, "GOOD", 0),
                        swipe.cardAuthentication()),
                () -> assertFalse(swipe.receivedAt().isBefore(before)),
                // The track items of an encrypting reader hold ciphertext, never clear data.
                () -> assertEquals(Optional.empty(), swipe.clearCardData()));
    }

    @Test
    void toStringShowsMaskedPanKsnFlagsAndFormOnly() {
        Swipe swipe = Swipe.parse(text(card1()));
        swipe.encryptedData()[0] = 0x7F;
        String shown = swipe.toString();
        assertAll(
                () -> assertEquals(0, swipe.encryptedData()[0]),
                () -> assertEquals("Swipe[maskedPan=411111******1111, ksn=FFFF9876543210E00001,"
                        + " flags=[TRACK_LRC_ERROR], dukptForm=tdes-data-key]", shown));
    }

    // A masked track still holds the name and the expiry: its toString shows neither.
    @Test
    void trackToStringShowsItsNumberLengthAndStatusOnly() {
        Swipe swipe = Swipe.parse(text(card1()));
        assertEquals(List.of("Track[number=1, clearLength=54, status=DECODED]",
                "Track[number=2, clearLength=36, status=DECODED]",
                "Track[number=3, clearLength=0, status=BLANK]"),
                swipe.tracks().stream().map(Track::toString).toList());
    }

    // The reader's codes (TOLVEX_TRACK_* in reader/TolvexReaderFacts.h); any other is unknown.
    @ParameterizedTest(name = "code {0}")
    @CsvSource({"0, DECODED", "1, BLANK", "2, LRC_ERROR", "3, UNKNOWN", "-1, UNKNOWN"})
    void decodeStatusIsTheReadersCode(int code, String status) {
        assertEquals(DecodeStatus.valueOf(status), DecodeStatus.of(code));
    }

    // The simulated reader's answers to the configuration query as it sends them; an answer
    // without a known form tells nothing, and a serial number that is none is left unknown.
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', textBlock = """
        dukpt-form=tdes-data-key ksn=FFFF9876543210E00000 key=usable security=encrypting \
            | TDES_DATA_KEY    | FFFF9876543210E00000     | true  | true
        dukpt-form=aes256 ksn=1234567890123456FFFF0000 key=used-up security=clear \
            | AES256           | 1234567890123456FFFF0000 | false | false
        dukpt-form=aes128 ksn=123456789012345600000001 key=none security=encrypting \
            | AES128           | 123456789012345600000001 | false | true
        'dukpt-form=tdes-pin-variant  ksn=XYZ key=usable security=encrypting ' \
            | TDES_PIN_VARIANT |                          | true  | true
        ERROR: the reader is not connected | | | |
        dukpt-form=des ksn=FFFF9876543210E00000 key=usable security=encrypting | | | |
        """)
    void configurationAnswerGivesTheFormKsnKeyAndLevel(String reply, String form, String ksn,
            Boolean keyUsable, Boolean encrypting) {
        Optional<ReaderConfiguration> expected = form == null ? Optional.empty()
                : Optional.of(new ReaderConfiguration(DukptForm.valueOf(form),
                        Optional.ofNullable(ksn).map(Ksn::new), keyUsable, encrypting));
        assertEquals(expected, ReaderConfiguration.parse(reply));
    }

    @Test
    void readerOptionsToStringShowsTheSettingsInWords() {
        assertEquals("ReaderOptions[deviceName=\"\", pollInterval=PT0.05S, commandTimeout=PT5S,"
                + " closeTimeout=PT3S, executor=the reader's own thread, eventQueueCapacity=256,"
                + " queuedEventsOnClose=DELIVER, dukptForm=the reader's, keepDeliveredSwipes=false,"
                + " keyWarningThreshold=10000, listeners=[]]", ReaderOptions.builder().build()
                .toString());
        assertEquals("ReaderOptions[deviceName=\"USB1\", pollInterval=PT0.01S, commandTimeout=PT5S,"
                + " closeTimeout=PT1S, executor=java.util.concurrent.ForkJoinPool,"
                + " eventQueueCapacity=8, queuedEventsOnClose=DISCARD, dukptForm=aes256,"
                + " keepDeliveredSwipes=true, keyWarningThreshold=5, listeners=[swipe, error]]",
                ReaderOptions.builder().deviceName("USB1").pollInterval(Duration.ofMillis(10))
                        .closeTimeout(Duration.ofSeconds(1))
                        .executor(java.util.concurrent.ForkJoinPool.commonPool())
                        .eventQueueCapacity(8)
                        .queuedEventsOnClose(ReaderOptions.QueuedEventsOnClose.DISCARD)
                        .dukptForm(DukptForm.AES256).keepDeliveredSwipes(true)
                        .keyWarningThreshold(5).onSwipe(swipe -> { }).onError(error -> { })
                        .build().toString());
    }

    // What CardSwipeStatus says about encryption, and when the track items are clear data: only
    // at the clear level (bit 2 without a reason bit).
    @ParameterizedTest(name = "status {0}")
    @CsvSource({
        "2,  CLEAR_LEVEL,     true",
        "3,  CLEAR_LEVEL,     true",
        "6,  COUNTER_USED_UP, false",
        "10, NO_USABLE_KEY,   false",
        "18, CIPHER_FAILED,   false",
    })
    void unencryptedSwipeSaysWhyAndIsClearOnlyAtTheClearLevel(int status, String reason,
            boolean clear) {
        Map<Item, String> items = card1();
        items.put(Item.CARD_DATA, "");
        items.put(Item.DUKPT_KSN, "");
        items.put(Item.CARD_SWIPE_STATUS, String.valueOf(status));
        if (!clear) {
            items.put(Item.PAN, "411111******1111");
            items.put(Item.TRACK1, "");
            items.put(Item.TRACK2, "");
        }
        Swipe swipe = Swipe.parse(text(items));
        assertAll(() -> assertEquals(Optional.empty(), swipe.ksn()),
                () -> assertEquals(Optional.empty(), swipe.dukptForm()),
                () -> assertEquals(0, swipe.encryptedData().length),
                () -> assertTrue(swipe.flags().contains(SwipeFlag.NOT_ENCRYPTED)),
                () -> assertEquals(Optional.of(NotEncryptedReason.valueOf(reason)),
                        swipe.notEncryptedReason()),
                () -> assertEquals(clear, swipe.clearCardData().isPresent()),
                () -> assertEquals(clear ? TRACK1 : "",
                        swipe.clearCardData().map(data -> data.track(1)).orElse("")),
                () -> assertFalse(swipe.toString().contains("4111111"), swipe.toString()));
    }

    @ParameterizedTest(name = "{0} read as {1}")
    @CsvSource({
        "FFFF9876543210E00001,     TDES_DATA_KEY,    TDES_DATA_KEY,    TDES, 1",
        "FFFF9876543210E00001,     TDES_PIN_VARIANT, TDES_PIN_VARIANT, TDES, 1",
        "123456789012345600000001, AES256,           AES256,           AES,  1",
        // A reader set otherwise than the options say: the serial number's scheme wins.
        "123456789012345600000003, TDES_DATA_KEY,    AES128,           AES,  3",
        "FFFF9876543210E00002,     AES256,           TDES_DATA_KEY,    TDES, 2",
    })
    void ksnSizeGivesTheSchemeAndTheOptionsTheForm(String ksn, String configured, String form,
            String scheme, long counter) {
        Map<Item, String> items = card1();
        items.put(Item.DUKPT_KSN, ksn);
        Swipe swipe = Swipe.parse(text(items), DukptForm.valueOf(configured), Instant.EPOCH);
        assertAll(() -> assertEquals(Optional.of(DukptForm.valueOf(form)), swipe.dukptForm()),
                () -> assertEquals(Ksn.Scheme.valueOf(scheme), swipe.ksn().orElseThrow().scheme()),
                () -> assertEquals(counter, swipe.ksn().orElseThrow().counter()),
                () -> assertEquals(Instant.EPOCH, swipe.receivedAt()));
    }

    // Every bad value holds card digits: the message must name the item, never repeat them.
    @ParameterizedTest(name = "{0} = {1}")
    @CsvSource({
        "CARD_DATA,         4111111111111111Z,    is not pairs of hex digits",
        "DUKPT_KSN,         4111111111111111,     is not 20 or 24 hex digits",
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

    // The shared table of masking cases, which the simulator's own test reads too.
    @Test
    void panIsMaskedAsTheReaderMasksIt() throws IOException {
        List<String[]> cases = Files.readAllLines(
                Path.of(System.getProperty("tolvexj.test.masking.cases"))).stream()
                .filter(line -> line.startsWith("pan|")).map(line -> line.split("\\|", -1))
                .toList();
        assertTrue(cases.size() >= 12, "PAN lengths 8 to 19 expected, got " + cases.size());
        assertAll(cases.stream().map(c -> (Executable) () -> assertAll(
                () -> assertEquals(c[2], Swipe.maskPan(c[1]), c[1].length() + " digits"),
                // A masked number comes back unchanged.
                () -> assertEquals(c[2], Swipe.maskPan(c[2]), c[1].length() + " digits masked"))));
    }

    @ParameterizedTest(name = "{0} to {1}")
    @CsvSource({
        "FFFF9876543210E00001, FFFF9876543210E00002, 0",
        "FFFF9876543210E00001, FFFF9876543210E00005, 3",
        "FFFF9876543210E00005, FFFF9876543210E00001, 0",
        // 0x400 to 0x7FF lie between; 0x7FF has eleven one bits, which no reader uses.
        "FFFF9876543210E003FF, FFFF9876543210E00800, 1023",
        "FFFF9876543210E00001, FFFF9876543211E00009, 0",
        "123456789012345600000001, 123456789012345600000004, 2",
        // Every counter below 2^16 has at most sixteen one bits; above, some are skipped.
        "123456789012345600000000, 123456789012345600010000, 65535",
        // Across most of the 32-bit counter (2^31 + C(32,16)/2 values, less 0, 1 and 0xFFFF0000): counted,
        // not walked.
        "123456789012345600000001, 1234567890123456FFFF0000, 2448023840",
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

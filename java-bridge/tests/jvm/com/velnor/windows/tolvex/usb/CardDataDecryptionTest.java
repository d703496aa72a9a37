package com.velnor.windows.tolvex.usb;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.velnor.windows.tolvex.SwipeItems;
import com.velnor.windows.tolvex.SwipeItems.Item;
import com.velnor.windows.tolvex.examples.Dukpt;
import java.nio.charset.StandardCharsets;
import java.util.HexFormat;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A back end's view of the reader: swipes read through the bridge, their keys derived from the
 * base derivation key and the reported KSN with the JDK's ciphers, their card data decrypted.
 * The simulated reader is driven only through the bridge's command channel.
 */
class CardDataDecryptionTest {
    private static final HexFormat HEX = HexFormat.of().withUpperCase();
    private static final byte[] TEST_KEY = HEX.parseHex("0123456789ABCDEFFEDCBA9876543210");

    @BeforeEach
    void resetReader() {
        sim("reset");
    }

    // ---- derivation

    @Test
    void initialKeyIsThePublishedOne() {
        Dukpt.Keys keys = Dukpt.keysFor(TEST_KEY, HEX.parseHex("FFFF9876543210E00000"));
        assertEquals("6AC292FAA1315B4D858AB3A3D7D5933A", HEX.formatHex(keys.initialKey()));
    }

    static Stream<Arguments> publishedKeys() {
        return Stream.of(
                Arguments.of("FFFF9876543210E00001",
                        "042666B49184CFA368DE9628D0397BC9", "042666B4917BCFA368DE9628D0C67BC9"),
                Arguments.of("FFFF9876543210E00002",
                        "C46551CEF9FD24B0AA9AD834130D3BC7", "C46551CEF90224B0AA9AD83413F23BC7"),
                Arguments.of("FFFF9876543210E00003",
                        "0DF3D9422ACA56E547676D07AD6BADFA", "0DF3D9422A3556E547676D07AD94ADFA"),
                Arguments.of("FFFF9876543210E00004",
                        "279C0F6AEED0BE652B2C733E1383AE91", "279C0F6AEE2FBE652B2C733E137CAE91"),
                Arguments.of("FFFF9876543210E00005",
                        "5F8DC6D2C845C125508DDC048093B83F", "5F8DC6D2C8BAC125508DDC04806CB83F"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("publishedKeys")
    void transactionAndDataKeysOfThePublishedSerialNumbers(String ksn, String transactionKey,
            String dataKey) {
        Dukpt.Keys keys = Dukpt.keysFor(TEST_KEY, HEX.parseHex(ksn));
        assertEquals("6AC292FAA1315B4D858AB3A3D7D5933A", HEX.formatHex(keys.initialKey()));
        assertEquals(transactionKey, HEX.formatHex(keys.transactionKey()));
        assertEquals(dataKey, HEX.formatHex(keys.dataKey()));
    }

    static Stream<Arguments> malformedInput() {
        byte[] ksn = HEX.parseHex("FFFF9876543210E00001");
        return Stream.of(
                Arguments.of("15-byte key", (Executable) () -> Dukpt.keysFor(new byte[15], ksn)),
                Arguments.of("11-byte KSN", (Executable) () -> Dukpt.keysFor(TEST_KEY, new byte[11])),
                Arguments.of("card data not whole blocks",
                        (Executable) () -> Dukpt.decrypt(TEST_KEY, new byte[12])));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("malformedInput")
    void malformedInputIsRefused(String situation, Executable derivationOrDecryption) {
        assertThrows(IllegalArgumentException.class, derivationOrDecryption);
    }

    // ---- swipes

    private record DeckSwipe(String card, String ksn, String tracks) {
    }

    /** The deck, swiped in order after a reset: the KSN advances by one per swipe. */
    private static final List<DeckSwipe> DECK_IN_ORDER = List.of(
            new DeckSwipe("1", "FFFF9876543210E00001",
                    "%B4111111111111111^TEST/CARD ONE^3012101000000000123?$"
                            + ";4111111111111111=3012101000000123?<"),
            new DeckSwipe("2", "FFFF9876543210E00002",
                    "%B5555555555554444^TEST/CARD TWO^2906201000000000123?'"
                            + ";5555555555554444=2906201000000123?7"
                            + ";015555555555554444==000000000000000000000000000000?5"),
            new DeckSwipe("3", "FFFF9876543210E00003",
                    "%B378282246310005^TEST/CARD THREE^3101101000000000123?;"
                            + ";378282246310005=3101101000000123?9"),
            // No track 1.
            new DeckSwipe("4", "FFFF9876543210E00004", ";4012888888881881=2811101000000123?4"),
            // Track 2's LRC character is wrong: '=' would be right.
            new DeckSwipe("5", "FFFF9876543210E00005",
                    "%B6011111111111117^TEST/BAD LRC^3205101000000000123?O"
                            + ";6011111111111117=3205101000000123?<"));

    @Test
    void eachSwipeOfTheDeckDecryptsToItsTracks() {
        for (DeckSwipe expected : DECK_IN_ORDER) {
            SwipeItems swipe = swipeAndRead(expected.card());
            String decrypted = decrypt(TEST_KEY, swipe);
            assertAll("card " + expected.card(),
                    () -> assertTrue(swipe.encrypted()),
                    () -> assertEquals(expected.ksn(), swipe.get(Item.DUKPT_KSN)),
                    () -> assertEquals(swipe.tracks(), decrypted),
                    () -> assertEquals(expected.tracks(), decrypted));
        }
    }

    static Stream<Arguments> serialNumbersSetBeforeTheSwipe() {
        return Stream.of(
                // Counter 0x3FF: ten one bits, the most a key is derived over.
                Arguments.of("FFFF9876543210E003FE", "FFFF9876543210E003FF"),
                // Counter 0x7FF has eleven, so the reader skips it.
                Arguments.of("FFFF9876543210E007FE", "FFFF9876543210E00800"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("serialNumbersSetBeforeTheSwipe")
    void swipeAfterASetSerialNumberDecryptsToItsTracks(String setKsn, String swipeKsn) {
        sim("dukpt-ksn " + setKsn);
        SwipeItems swipe = swipeAndRead("1");
        assertEquals(swipeKsn, swipe.get(Item.DUKPT_KSN));
        assertEquals(DECK_IN_ORDER.get(0).tracks(), decrypt(TEST_KEY, swipe));
    }

    @Test
    void swipeAfterTheLastCounterIsNotEncrypted() {
        // Counter 0x1FF800 is the highest with at most ten one bits.
        sim("dukpt-ksn FFFF9876543210FFF800");
        SwipeItems swipe = swipeAndRead("1");
        assertAll(() -> assertFalse(swipe.encrypted()),
                () -> assertEquals("", swipe.get(Item.CARD_DATA)),
                () -> assertEquals("", swipe.get(Item.DUKPT_KSN)));
    }

    @Test
    void swipeUnderAnotherKeyDecryptsUnderThatKeyOnly() {
        String otherKey = "00112233445566778899AABBCCDDEEFF";
        sim("dukpt-key " + otherKey);
        SwipeItems swipe = swipeAndRead("1");
        assertEquals(swipe.tracks(), decrypt(HEX.parseHex(otherKey), swipe));
        assertNotEquals(swipe.tracks(), decrypt(TEST_KEY, swipe));
    }

    private static SwipeItems swipeAndRead(String card) {
        sim("swipe " + card);
        return SwipeItems.parse(VelnorTolvex.TolvexJ_getCardData());
    }

    private static String decrypt(byte[] baseDerivationKey, SwipeItems swipe) {
        Dukpt.Keys keys = Dukpt.keysFor(baseDerivationKey, HEX.parseHex(swipe.get(Item.DUKPT_KSN)));
        byte[] tracks = Dukpt.decrypt(keys.dataKey(), HEX.parseHex(swipe.get(Item.CARD_DATA)));
        return new String(tracks, StandardCharsets.ISO_8859_1);
    }

    /** A simulator command sent through the reader's command channel; it must succeed. */
    private static void sim(String command) {
        String line = "sim " + command;
        String reply = VelnorTolvex.TolvexJ_SendCommand(line, line.length());
        assertTrue(reply.startsWith("OK"), line + " -> " + reply);
    }
}

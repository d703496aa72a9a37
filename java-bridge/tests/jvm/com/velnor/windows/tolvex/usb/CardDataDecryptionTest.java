package com.velnor.windows.tolvex.usb;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.velnor.windows.tolvex.ClearCardData;
import com.velnor.windows.tolvex.DukptForm;
import com.velnor.windows.tolvex.NotEncryptedReason;
import com.velnor.windows.tolvex.ReaderOptions;
import com.velnor.windows.tolvex.Swipe;
import com.velnor.windows.tolvex.TolvexReader;
import com.velnor.windows.tolvex.internal.SwipeItems;
import com.velnor.windows.tolvex.internal.SwipeItems.Item;
import com.velnor.windows.tolvex.backend.Dukpt;
import com.velnor.windows.tolvex.backend.Dukpt.Form;
import com.velnor.windows.tolvex.testing.SimulatorCommands;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.HexFormat;
import java.util.List;
import java.util.Optional;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A back end's view of the reader: swipes read through the bridge, their keys derived from the
 * base derivation key and the reported KSN with the JDK's ciphers, their card data and tracks
 * decrypted, in every DUKPT form and at both security levels. The simulated reader is driven
 * only through the bridge's command channel.
 *
 * <p>Published values: the TDES keys are those of ANSI X9.24-1's test key and key serial numbers,
 * the data key and PIN variant as two independent host implementations give them; the AES values
 * are the supplement to ANSI X9.24-3-2017's test vectors, except the AES-256 transaction keys,
 * which a script of the standard's derivation over the openssl command line computed.
 */
class CardDataDecryptionTest {
    private static final HexFormat HEX = HexFormat.of().withUpperCase();
    private static final byte[] TEST_KEY = HEX.parseHex("0123456789ABCDEFFEDCBA9876543210");
    private static final String TDES_INITIAL_KEY = "6AC292FAA1315B4D858AB3A3D7D5933A";

    @BeforeEach
    void resetReader() {
        SimulatorCommands.run("reset");
        SimulatorCommands.run("connect");
    }

    // ---- derivation

    static Stream<Arguments> publishedTripleDesKeys() {
        return Stream.of(
                Arguments.of("FFFF9876543210E00001", "042666B49184CFA368DE9628D0397BC9",
                        Form.TDES_DATA_VARIANT, "042666B4917BCFA368DE9628D0C67BC9"),
                Arguments.of("FFFF9876543210E00002", "C46551CEF9FD24B0AA9AD834130D3BC7",
                        Form.TDES_DATA_VARIANT, "C46551CEF90224B0AA9AD83413F23BC7"),
                Arguments.of("FFFF9876543210E00003", "0DF3D9422ACA56E547676D07AD6BADFA",
                        Form.TDES_DATA_VARIANT, "0DF3D9422A3556E547676D07AD94ADFA"),
                Arguments.of("FFFF9876543210E00004", "279C0F6AEED0BE652B2C733E1383AE91",
                        Form.TDES_DATA_VARIANT, "279C0F6AEE2FBE652B2C733E137CAE91"),
                Arguments.of("FFFF9876543210E00005", "5F8DC6D2C845C125508DDC048093B83F",
                        Form.TDES_DATA_VARIANT, "5F8DC6D2C8BAC125508DDC04806CB83F"),
                Arguments.of("FFFF9876543210E00001", "042666B49184CFA368DE9628D0397BC9",
                        Form.TDES_DATA_KEY, "448D3F076D8304036A55A3D7E0055A78"),
                Arguments.of("FFFF9876543210E00001", "042666B49184CFA368DE9628D0397BC9",
                        Form.TDES_PIN_VARIANT, "042666B49184CF5C68DE9628D0397B36"));
    }

    @ParameterizedTest(name = "{0} {2}")
    @MethodSource("publishedTripleDesKeys")
    void tripleDesKeysOfThePublishedSerialNumbers(String ksn, String transactionKey, Form form,
            String dataKey) {
        Dukpt.Keys keys = Dukpt.keysFor(form, TEST_KEY, HEX.parseHex(ksn));
        assertEquals(TDES_INITIAL_KEY, HEX.formatHex(keys.initialKey()));
        assertEquals(transactionKey, HEX.formatHex(keys.transactionKey()));
        assertEquals(dataKey, HEX.formatHex(keys.dataKey()));
    }

    @Test
    void dataKeyOfAnotherDevice() {
        Dukpt.Keys keys = Dukpt.keysFor(Form.TDES_DATA_KEY, TEST_KEY,
                HEX.parseHex("629949012C0000000003"));
        assertEquals("F739AEF595D3877F731782D28BB6AC4F", HEX.formatHex(keys.dataKey()));
    }

    static Stream<Arguments> publishedAesKeys() {
        return Stream.of(
                Arguments.of(Form.AES128, "123456789012345600000001", "1273671EA26AC29AFA4D1084127652A1",
                        "4F21B565BAD9835E112B6465635EAE44", "A35C412EFD41FDB98B69797C02DCD08F"),
                Arguments.of(Form.AES128, "123456789012345600000002", "1273671EA26AC29AFA4D1084127652A1",
                        "2F34D68DE10F68D38091A73B9E7C437C", "D639514AA33AC43AD9229E433D6D4E5B"),
                Arguments.of(Form.AES256, "123456789012345600000001",
                        "CE9CE0C101D1138F97FB6CAD4DF045A7083D4EAE2D35A31789D01CCF0949550F",
                        "54AC2B32B145EA4A554CB8BC44B17467063A799856B1CCC2A138D36E8DBF78B3",
                        "71EB36C9A6B7F801D1D1700C29741FC5A5C4E9B45D742DA7AF6992B8AA29AF58"));
    }

    @ParameterizedTest(name = "{0} {1}")
    @MethodSource("publishedAesKeys")
    void aesKeysOfThePublishedSerialNumbers(Form form, String ksn, String initialKey,
            String derivationKey, String dataEncryptionKey) {
        Dukpt.Keys keys = Dukpt.keysFor(form, form.testBaseDerivationKey(), HEX.parseHex(ksn));
        assertEquals(initialKey, HEX.formatHex(keys.initialKey()));
        assertEquals(derivationKey, HEX.formatHex(keys.transactionKey()));
        assertEquals(dataEncryptionKey, HEX.formatHex(keys.dataKey()));
    }

    @Test
    void theSupplementsAesDataDecrypts() {
        byte[] plain = Dukpt.decrypt(Form.AES128, HEX.parseHex("A35C412EFD41FDB98B69797C02DCD08F"),
                HEX.parseHex("E5AFA5B408A3310E3D779C8A9A2AE29448BD5B4232582090DB703AF647205A79"), 17);
        assertEquals("4012345678909D987", new String(plain, StandardCharsets.US_ASCII));
    }

    static Stream<Arguments> malformedInput() {
        byte[] ksn = HEX.parseHex("FFFF9876543210E00001");
        return Stream.of(
                Arguments.of("15-byte key",
                        (Executable) () -> Dukpt.keysFor(Form.TDES_DATA_KEY, new byte[15], ksn)),
                Arguments.of("11-byte KSN",
                        (Executable) () -> Dukpt.keysFor(Form.TDES_DATA_KEY, TEST_KEY, new byte[11])),
                Arguments.of("16-byte key for AES-256",
                        (Executable) () -> Dukpt.keysFor(Form.AES256, TEST_KEY, new byte[12])),
                Arguments.of("TDES KSN for AES-128",
                        (Executable) () -> Dukpt.keysFor(Form.AES128, TEST_KEY, ksn)),
                Arguments.of("TDES data not whole blocks",
                        (Executable) () -> Dukpt.decrypt(Form.TDES_DATA_KEY, TEST_KEY, new byte[12], 12)),
                Arguments.of("AES data not whole blocks",
                        (Executable) () -> Dukpt.decrypt(Form.AES128, TEST_KEY, new byte[24], 24)),
                Arguments.of("length beyond the data",
                        (Executable) () -> Dukpt.decrypt(Form.TDES_DATA_KEY, TEST_KEY, new byte[16], 17)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("malformedInput")
    void malformedInputIsRefused(String situation, Executable derivationOrDecryption) {
        assertThrows(IllegalArgumentException.class, derivationOrDecryption);
    }

    @Test
    void keysNeverShowInText() {
        Dukpt.Keys keys = Dukpt.keysFor(Form.TDES_DATA_KEY, TEST_KEY, HEX.parseHex("FFFF9876543210E00001"));
        assertEquals("Keys[not shown]", keys.toString());
    }

    // ---- swipes

    private record DeckSwipe(String card, String[] tracks) {
        String joined() {
            return String.join("", tracks);
        }
    }

    /** The deck, swiped in order after a reset: the counter advances by one per swipe. */
    private static final List<DeckSwipe> DECK_IN_ORDER = List.of(
            new DeckSwipe("1", new String[] {"%B4111111111111111^TEST/CARD ONE^3012101000000000123?$",
                ";4111111111111111=3012101000000123?<", ""}),
            new DeckSwipe("2", new String[] {"%B5555555555554444^TEST/CARD TWO^2906201000000000123?'",
                ";5555555555554444=2906201000000123?7",
                ";015555555555554444==000000000000000000000000000000?5"}),
            new DeckSwipe("3", new String[] {"%B378282246310005^TEST/CARD THREE^3101101000000000123?;",
                ";378282246310005=3101101000000123?9", ""}),
            // No track 1.
            new DeckSwipe("4", new String[] {"", ";4012888888881881=2811101000000123?4", ""}),
            // Track 2's LRC character is wrong: '=' would be right.
            new DeckSwipe("5", new String[] {"%B6011111111111117^TEST/BAD LRC^3205101000000000123?O",
                ";6011111111111117=3205101000000123?<", ""}));

    private static final String CARD_ONE = DECK_IN_ORDER.get(0).joined();
    private static final Item[] TRACKS = {Item.TRACK1, Item.TRACK2, Item.TRACK3};
    private static final Item[] TRACK_LENGTHS = {Item.TRACK1_LEN, Item.TRACK2_LEN, Item.TRACK3_LEN};

    @ParameterizedTest
    @EnumSource(Form.class)
    void eachSwipeOfTheDeckDecryptsToItsTracksInEveryForm(Form form) {
        SimulatorCommands.run("dukpt-form " + form.readerName());
        String firstKsn = form.ksnBytes() == 12 ? "12345678901234560000000" : "FFFF9876543210E0000";
        for (int i = 0; i < DECK_IN_ORDER.size(); i++) {
            DeckSwipe expected = DECK_IN_ORDER.get(i);
            SwipeItems swipe = swipeAndRead(expected.card());
            byte[] baseDerivationKey = form.testBaseDerivationKey();
            String[] decryptedTracks = new String[3];
            for (int t = 0; t < 3; t++) {
                decryptedTracks[t] = decrypt(form, baseDerivationKey, swipe, swipe.get(TRACKS[t]),
                        Integer.parseInt(swipe.get(TRACK_LENGTHS[t])));
            }
            String decrypted = decrypt(form, baseDerivationKey, swipe, swipe.get(Item.CARD_DATA),
                    expected.joined().length());
            assertAll("card " + expected.card(),
                    () -> assertTrue(swipe.encrypted()),
                    () -> assertEquals(firstKsn + (expected.card()), swipe.get(Item.DUKPT_KSN)),
                    () -> assertEquals(expected.joined(), decrypted),
                    () -> assertEquals(List.of(expected.tracks()), List.of(decryptedTracks)),
                    () -> assertFalse(swipe.get(Item.PAN).matches(".*[0-9]{7}.*"), swipe.get(Item.PAN)));
        }
    }

    // The SDK's side: each swipe arrives as a Swipe that names its form, and the back-end
    // artifact decrypts it from that alone; at the clear level the Swipe holds the clear tracks.
    @ParameterizedTest
    @EnumSource(DukptForm.class)
    void swipesArriveAsSwipesAndDecryptFromTheSwipeAlone(DukptForm form) throws Exception {
        SimulatorCommands.run("dukpt-form " + form.readerName());
        try (TolvexReader reader = TolvexReader.open(ReaderOptions.builder()
                .pollInterval(Duration.ofMillis(10)).dukptForm(form).build())) {
            for (DeckSwipe expected : DECK_IN_ORDER) {
                reader.sendCommand("sim swipe " + expected.card());
                Swipe swipe = reader.awaitPendingSwipe(Duration.ofSeconds(5)).orElseThrow();
                String decrypted = new String(Dukpt.decryptTracks(swipe,
                        Form.of(form).testBaseDerivationKey()), StandardCharsets.ISO_8859_1);
                assertAll("card " + expected.card(),
                        () -> assertEquals(Optional.of(form), swipe.dukptForm()),
                        () -> assertEquals(form.scheme(), swipe.ksn().orElseThrow().scheme()),
                        () -> assertEquals(expected.joined(), decrypted),
                        () -> assertEquals(Optional.empty(), swipe.clearCardData()));
            }
        }
    }

    @Test
    void clearLevelSwipesHoldTheClearTracksAndCannotBeDecrypted() throws Exception {
        SimulatorCommands.run("security clear");
        try (TolvexReader reader = TolvexReader.open(ReaderOptions.builder()
                .pollInterval(Duration.ofMillis(10)).build())) {
            for (DeckSwipe expected : DECK_IN_ORDER) {
                reader.sendCommand("sim swipe " + expected.card());
                Swipe swipe = reader.awaitPendingSwipe(Duration.ofSeconds(5)).orElseThrow();
                ClearCardData clear = swipe.clearCardData().orElseThrow();
                assertAll("card " + expected.card(),
                        () -> assertEquals(Optional.of(NotEncryptedReason.CLEAR_LEVEL),
                                swipe.notEncryptedReason()),
                        () -> assertEquals(expected.joined(),
                                clear.track(1) + clear.track(2) + clear.track(3)),
                        () -> assertThrows(IllegalArgumentException.class,
                                () -> Dukpt.decryptTracks(swipe, TEST_KEY)));
            }
        }
    }

    @Test
    void aReaderThatDoesNotEncryptSendsTheTracksInTheClearAndNoKeySerialNumber() {
        SimulatorCommands.run("security clear");
        for (DeckSwipe expected : DECK_IN_ORDER) {
            SwipeItems swipe = swipeAndRead(expected.card());
            assertAll("card " + expected.card(),
                    () -> assertFalse(swipe.encrypted()),
                    () -> assertEquals("", swipe.get(Item.CARD_DATA)),
                    () -> assertEquals("", swipe.get(Item.DUKPT_KSN)),
                    () -> assertEquals(expected.joined(), swipe.tracks()));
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
        SimulatorCommands.run("dukpt-ksn " + setKsn);
        SwipeItems swipe = swipeAndRead("1");
        assertEquals(swipeKsn, swipe.get(Item.DUKPT_KSN));
        assertEquals(CARD_ONE,
                decrypt(Form.TDES_DATA_KEY, TEST_KEY, swipe, swipe.get(Item.CARD_DATA), CARD_ONE.length()));
    }

    @Test
    void swipeAfterTheLastCounterSendsMaskedDataOnly() {
        // Counter 0x1FF800 is the highest with at most ten one bits.
        SimulatorCommands.run("dukpt-ksn FFFF9876543210FFF400");
        swipeAndRead("1");
        SwipeItems swipe = swipeAndRead("1");
        assertAll(() -> assertFalse(swipe.encrypted()),
                () -> assertEquals("6", swipe.get(Item.CARD_SWIPE_STATUS)),
                () -> assertEquals("", swipe.get(Item.CARD_DATA)),
                () -> assertEquals("", swipe.get(Item.DUKPT_KSN)),
                () -> assertEquals("", swipe.tracks()),
                () -> assertEquals("411111******1111", swipe.get(Item.PAN)));
    }

    @Test
    void swipeUnderAnotherKeyDecryptsUnderThatKeyOnly() {
        String otherKey = "00112233445566778899AABBCCDDEEFF";
        SimulatorCommands.run("dukpt-key " + otherKey);
        SwipeItems swipe = swipeAndRead("1");
        String cardData = swipe.get(Item.CARD_DATA);
        assertEquals(CARD_ONE,
                decrypt(Form.TDES_DATA_KEY, HEX.parseHex(otherKey), swipe, cardData, CARD_ONE.length()));
        assertNotEquals(CARD_ONE,
                decrypt(Form.TDES_DATA_KEY, TEST_KEY, swipe, cardData, CARD_ONE.length()));
    }

    @Test
    void swipeFromAnInjectedInitialKeyDecryptsUnderTheBaseKeyItCameFrom() {
        SimulatorCommands.run("dukpt-form aes256");
        SimulatorCommands.run("dukpt-init CE9CE0C101D1138F97FB6CAD4DF045A7083D4EAE2D35A31789D01CCF0949550F "
                + "123456789012345600000000");
        SwipeItems swipe = swipeAndRead("2");
        assertEquals("123456789012345600000001", swipe.get(Item.DUKPT_KSN));
        assertEquals(DECK_IN_ORDER.get(1).joined(), decrypt(Form.AES256,
                Form.AES256.testBaseDerivationKey(), swipe, swipe.get(Item.CARD_DATA),
                DECK_IN_ORDER.get(1).joined().length()));
    }

    private static SwipeItems swipeAndRead(String card) {
        SimulatorCommands.run("swipe " + card);
        return SwipeItems.parse(VelnorTolvex.TolvexJ_getCardData());
    }

    private static String decrypt(Form form, byte[] baseDerivationKey, SwipeItems swipe,
            String encryptedHex, int length) {
        Dukpt.Keys keys = Dukpt.keysFor(form, baseDerivationKey, HEX.parseHex(swipe.get(Item.DUKPT_KSN)));
        byte[] plain = Dukpt.decrypt(form, keys.dataKey(), HEX.parseHex(encryptedHex), length);
        return new String(plain, StandardCharsets.ISO_8859_1);
    }

    /** A simulator command sent through the reader's command channel; it must succeed. */}

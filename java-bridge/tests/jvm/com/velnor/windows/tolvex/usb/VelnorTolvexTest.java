package com.velnor.windows.tolvex.usb;

import static com.velnor.windows.tolvex.usb.SimulatedReader.control;
import static com.velnor.windows.tolvex.usb.SimulatedReader.journal;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.function.IntSupplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The bridge in a real JVM against the simulated reader and its fault injection. */
class VelnorTolvexTest {

    @BeforeEach
    void resetReader() {
        control("reset");
    }

    // ---- status results

    static Stream<Arguments> statusMethods() {
        return Stream.of(
                Arguments.of("TolvexOpenDevice", "TolvexOpenDevice(\"\")",
                        (IntSupplier) () -> VelnorTolvex.TolvexJ_openDevice("")),
                Arguments.of("TolvexCloseDevice", "TolvexCloseDevice",
                        (IntSupplier) VelnorTolvex::TolvexJ_closeDevice),
                Arguments.of("TolvexClearBuffer", "TolvexClearBuffer",
                        (IntSupplier) VelnorTolvex::TolvexJ_clearCardData));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("statusMethods")
    void statusMethodMakesOneCallAndReturnsSuccess(String function, String journalEntry,
            IntSupplier method) {
        assertEquals(0, method.getAsInt());
        assertEquals(List.of(journalEntry), journal());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("statusMethods")
    void statusMethodReturnsTheLibraryFailureUnchanged(String function, String journalEntry,
            IntSupplier method) {
        control("fault " + function + " fail -7");
        assertEquals(-7, method.getAsInt());
    }

    @Test
    void openDeviceHandsTheNameToTheLibraryAndConnects() {
        assertEquals(0, VelnorTolvex.TolvexJ_openDevice("USB-1"));
        assertEquals(List.of("TolvexOpenDevice(\"USB-1\")"), journal());
        assertEquals(1, VelnorTolvex.TolvexJ_getDeviceConnectedState());
    }

    @Test
    void openDeviceWithoutNameOpensWithTheEmptyName() {
        assertEquals(0, VelnorTolvex.TolvexJ_openDevice(null));
        assertEquals(List.of("TolvexOpenDevice(\"\")"), journal());
    }

    @Test
    void openDeviceHandsTheLibraryModifiedUtf8() {
        VelnorTolvex.TolvexJ_openDevice("\u00e9\u0000\ud83d\ude00");
        assertEquals(List.of("TolvexOpenDevice(\"\\xC3\\xA9\\xC0\\x80\\xED\\xA0\\xBD\\xED\\xB8\\x80\")"),
                journal());
    }

    @Test
    void closeDeviceDisconnects() {
        VelnorTolvex.TolvexJ_openDevice("");
        assertEquals(0, VelnorTolvex.TolvexJ_closeDevice());
        assertEquals(0, VelnorTolvex.TolvexJ_getDeviceConnectedState());
    }

    @Test
    void clearCardDataDiscardsTheSwipe() {
        control("connect");
        control("swipe");
        assertEquals(0, VelnorTolvex.TolvexJ_clearCardData());
        assertEquals(0, VelnorTolvex.TolvexJ_getCardDataState());
        assertEquals("", VelnorTolvex.TolvexJ_getCardData());
    }

    // ---- states

    static Stream<Arguments> states() {
        IntSupplier device = VelnorTolvex::TolvexJ_getDeviceConnectedState;
        IntSupplier card = VelnorTolvex::TolvexJ_getCardDataState;
        return Stream.of(
                Arguments.of("device closed", List.of(), device, 0),
                Arguments.of("device open", List.of("connect"), device, 1),
                Arguments.of("device error", List.of("device-error"), device, 2),
                Arguments.of("device state not written",
                        List.of("connect", "fault TolvexGetDeviceState write-nothing"), device, 0),
                Arguments.of("device state query failing",
                        List.of("connect", "fault TolvexGetDeviceState fail 9"), device, 0),
                Arguments.of("no card", List.of(), card, 0),
                Arguments.of("card swiped", List.of("connect", "swipe"), card, 1),
                Arguments.of("card error", List.of("card-error"), card, 2),
                Arguments.of("card state not written",
                        List.of("connect", "swipe", "fault TolvexGetCardDataState write-nothing"), card, 0),
                Arguments.of("card state query failing",
                        List.of("connect", "swipe", "fault TolvexGetCardDataState fail 9"), card, 0));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("states")
    void stateQueryReturnsWhatTheLibraryWrote(String situation, List<String> simCommands,
            IntSupplier query, int expected) {
        simCommands.forEach(SimulatedReader::control);
        assertEquals(expected, query.getAsInt());
    }

    // ---- card data

    @Test
    void cardDataAsksForItemsSeparatedByBar() {
        control("items-hex 3B343131313D33303132 4A4F48 4E");
        assertEquals(";4111=3012|JOH|N", VelnorTolvex.TolvexJ_getCardData());
        assertEquals(List.of("TolvexGetCardDataStr(\"|\")"), journal());
    }

    static Stream<Arguments> cardDataNotWritten() {
        return Stream.of(
                Arguments.of("no swipe", List.of()),
                Arguments.of("library writes nothing",
                        List.of("connect", "swipe", "fault TolvexGetCardDataStr write-nothing")),
                Arguments.of("library fails",
                        List.of("connect", "swipe", "fault TolvexGetCardDataStr fail 3")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cardDataNotWritten")
    void cardDataIsEmptyNotNullWhenTheLibraryWritesNothing(String situation,
            List<String> simCommands) {
        simCommands.forEach(SimulatedReader::control);
        assertEquals("", VelnorTolvex.TolvexJ_getCardData());
    }

    @Test
    void cardDataFillingTheBufferUpToItsNulArrivesWhole() {
        control("fill-card");
        assertEquals("0123456789".repeat(410).substring(0, 4095),
                VelnorTolvex.TolvexJ_getCardData());
    }

    @Test
    void cardDataWithoutNulEndsAtTheBufferSize() {
        control("overfill on");
        control("items-hex 41 42");
        assertEquals("A|B" + "#".repeat(4093), VelnorTolvex.TolvexJ_getCardData());
    }

    @Test
    void cardDataBytesAllReachJava() {
        control("items-hex 41F09F988042 80A9FF C3A9E282AC");
        assertEquals("A\ud83d\ude00B|\u0080\u00a9\u00ff|\u00e9\u20ac",
                VelnorTolvex.TolvexJ_getCardData());
    }

    // ---- product id

    static Stream<Arguments> productIds() {
        return Stream.of(
                Arguments.of(List.of("pid 1234"), "1234"),
                Arguments.of(List.of("pid -1"), "-1"),
                Arguments.of(List.of("pid -2147483648"), "-2147483648"),
                Arguments.of(List.of("pid 1234", "fault TolvexGetPID write-nothing"), "0"),
                Arguments.of(List.of("pid 1234", "fault TolvexGetPID fail 4"), "0"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("productIds")
    void productIdIsTheValueInDecimal(List<String> simCommands, String expected) {
        simCommands.forEach(SimulatedReader::control);
        assertEquals(expected, VelnorTolvex.TolvexJ_getProductID());
    }

    // ---- commands

    @Test
    void sendCommandReturnsTheReadersReply() {
        assertEquals("TolvexSim 1.0", VelnorTolvex.TolvexJ_SendCommand("version", 7));
        assertEquals(List.of("TolvexSendCommand(\"version\",7,4096)"), journal());
    }

    static Stream<Arguments> commandLengths() {
        return Stream.of(
                Arguments.of("version", 3, "TolvexSendCommand(\"ver\",3,4096)"),
                Arguments.of("version", 0, "TolvexSendCommand(\"\",0,4096)"),
                Arguments.of("version", 8, "TolvexSendCommand(\"version\",7,4096)"),
                Arguments.of("version", Integer.MAX_VALUE, "TolvexSendCommand(\"version\",7,4096)"),
                Arguments.of("version", -1, "TolvexSendCommand(\"\",0,4096)"),
                Arguments.of("version", Integer.MIN_VALUE, "TolvexSendCommand(\"\",0,4096)"),
                Arguments.of("", 5, "TolvexSendCommand(\"\",0,4096)"),
                Arguments.of("\u00e9\u20ac", 4, "TolvexSendCommand(\"\\xC3\\xA9\\xE2\\x82\",4,4096)"),
                Arguments.of("\u00e9\u20ac", 9, "TolvexSendCommand(\"\\xC3\\xA9\\xE2\\x82\\xAC\",5,4096)"));
    }

    @ParameterizedTest(name = "\"{0}\" length {1}")
    @MethodSource("commandLengths")
    void sendCommandPassesLengthsWithinTheTextAndClampsOthers(String command, int length,
            String journalEntry) {
        VelnorTolvex.TolvexJ_SendCommand(command, length);
        assertEquals(List.of(journalEntry), journal());
    }

    @Test
    void sendCommandWithoutCommandCallsNothingAndReturnsEmpty() {
        assertEquals("", VelnorTolvex.TolvexJ_SendCommand(null, 5));
        assertEquals(List.of(), journal());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("commandFaults")
    void sendCommandReplyIsEmptyWhenTheLibraryWritesNothing(String fault) {
        control(fault);
        assertEquals("", VelnorTolvex.TolvexJ_SendCommand("version", 7));
    }

    static Stream<String> commandFaults() {
        return Stream.of("fault TolvexSendCommand write-nothing", "fault TolvexSendCommand fail 6");
    }

    @Test
    void sendCommandReplyWithoutNulEndsAtTheBufferSize() {
        control("reply-hex 4F4B");
        control("overfill on");
        assertEquals("OK" + "#".repeat(4094), VelnorTolvex.TolvexJ_SendCommand("status", 6));
    }

    static Stream<Arguments> replyBytes() {
        return Stream.of(
                Arguments.of("41 F09F9880 424344", "A\ud83d\ude00BCD"),
                Arguments.of("7C 25 3F 7E", "|%?~"),
                Arguments.of("C3A9 E282AC", "\u00e9\u20ac"),
                Arguments.of("EDA0BD EDB880", "\ud83d\ude00"),
                Arguments.of("C080", "\u0000"),
                Arguments.of("80 A9 FF", "\u0080\u00a9\u00ff"),
                Arguments.of("41 E282 42", "A\u00e2\u0082B"),
                Arguments.of("C1BF F5", "\u00c1\u00bf\u00f5"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("replyBytes")
    void sendCommandReplyBytesAllReachJava(String hexBytes, String expected) {
        control("reply-hex " + hexBytes);
        assertEquals(expected, VelnorTolvex.TolvexJ_SendCommand("status", 6));
    }

    // ---- threads

    @Test
    void allMethodsFromSeveralThreadsAtOnce() throws Exception {
        control("notify thread");
        VelnorTolvex.TolvexJ_openDevice("");
        List<Callable<Void>> callers = new ArrayList<>();
        for (int thread = 0; thread < 8; thread++) {
            callers.add(() -> {
                for (int round = 0; round < 300; round++) {
                    callAllEightMethods();
                }
                return null;
            });
        }
        ExecutorService pool = Executors.newFixedThreadPool(callers.size());
        try {
            for (Future<Void> caller : pool.invokeAll(callers)) {
                caller.get();
            }
        } finally {
            pool.shutdown();
        }
    }

    private static void callAllEightMethods() {
        VelnorTolvex.TolvexJ_openDevice("USB-1");
        assertTrue(isState(VelnorTolvex.TolvexJ_getDeviceConnectedState()));
        assertTrue(isState(VelnorTolvex.TolvexJ_getCardDataState()));
        // Another thread may have closed the reader, and a closed reader reads no card.
        String swiped = VelnorTolvex.TolvexJ_SendCommand("sim swipe 2", 11);
        assertTrue(swiped.equals("OK") || swiped.startsWith("ERROR: the reader is not connected"), swiped);
        assertNotNull(VelnorTolvex.TolvexJ_getCardData());
        String productId = VelnorTolvex.TolvexJ_getProductID();
        assertTrue(productId.matches("-?[0-9]+"), productId);
        VelnorTolvex.TolvexJ_clearCardData();
        VelnorTolvex.TolvexJ_closeDevice();
    }

    private static boolean isState(int state) {
        return state >= 0 && state <= 2;
    }
}

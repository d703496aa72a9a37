package com.velnor.windows.tolvex;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.velnor.windows.tolvex.testing.SimulatorCommands;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.time.Duration;
import java.time.temporal.ChronoUnit;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * A sale as a till makes one: arming, the wait for the customer's swipe and what ends it, the
 * reader's own DUKPT form, its health, and failures that stay failures.
 */
class ReaderSaleTest {
    // Only ever a guard against a hang: every wait below ends on an event long before.
    private static final Duration EVENT_WAIT = Duration.ofSeconds(10);
    private static final Duration FAST_POLL = Duration.ofMillis(10);
    // So long that only what the test does ends the wait.
    private static final Duration A_LONG_SALE = Duration.ofMinutes(10);

    private final BlockingQueue<Object> events = new LinkedBlockingQueue<>();
    private TolvexReader reader;

    @BeforeEach
    void resetSimulator() {
        SimulatorCommands.run("reset");
    }

    @AfterEach
    void closeReader() {
        if (reader != null) {
            reader.close();
        }
    }

    private void sim(String command) {
        assertTrue(reader.sendCommand("sim " + command).startsWith("OK"), command);
    }

    private Object nextEvent() throws InterruptedException {
        Object event = events.poll(EVENT_WAIT.toMillis(), TimeUnit.MILLISECONDS);
        assertNotNull(event, "no event within " + EVENT_WAIT);
        return event;
    }

    private static <T> T within(CompletableFuture<T> future) throws Exception {
        try {
            return future.get(EVENT_WAIT.toMillis(), TimeUnit.MILLISECONDS);
        } catch (ExecutionException e) {
            throw e.getCause() instanceof Exception cause ? cause : e;
        }
    }

    private CompletableFuture<Optional<Swipe>> awaitingSwipe(Duration timeout) {
        return CompletableFuture.supplyAsync(() -> {
            try {
                return reader.awaitSwipe(timeout);
            } catch (InterruptedException e) {
                throw new IllegalStateException(e);
            }
        });
    }

    // A poll a minute: only the call itself reads the swipe made before it.
    @Test
    void aSwipeMadeBeforeAwaitSwipeIsTheSales() throws Exception {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(Duration.ofMinutes(1))
                .build());
        reader.enableSwipes();
        sim("swipe 2");
        assertEquals("555555******4444", reader.awaitSwipe(EVENT_WAIT).orElseThrow().maskedPan());
    }

    // Each ends a ten-minute wait at once, whether it came before the call or during it.
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "card-error,                                 CARD_NOT_READ",
        "fault TolvexGetCardDataStr fail 1|swipe 1,  CARD_NOT_READ",
        "disconnect,                                 READER_DISCONNECTED",
        "device-error,                               READER_FAULT",
    })
    void aFailedReadAnUnplugOrAFaultEndsTheWaitWithItsReason(String commands, String reason)
            throws Exception {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL).build());
        reader.enableSwipes();
        CompletableFuture<Optional<Swipe>> sale = awaitingSwipe(A_LONG_SALE);
        for (String command : commands.split("\\|")) {
            sim(command);
        }
        SwipeNotReadException ended = assertThrows(SwipeNotReadException.class, () -> within(sale));
        assertEquals(SwipeNotReadException.Reason.valueOf(reason), ended.reason());
    }

    // The customer who swipes again after a failed read is served by the next wait.
    @Test
    void aFailedReadEndsOneWaitAndTheNextTakesTheSwipeAfterIt() throws Exception {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL).build());
        reader.enableSwipes();
        sim("card-error");
        SwipeNotReadException ended = assertThrows(SwipeNotReadException.class,
                () -> reader.awaitSwipe(A_LONG_SALE));
        assertEquals(SwipeNotReadException.Reason.CARD_NOT_READ, ended.reason());
        sim("swipe 3");
        assertEquals("378282*****0005", reader.awaitSwipe(EVENT_WAIT).orElseThrow().maskedPan());
    }

    @Test
    void armedForOneSwipeTheReaderDisarmsAfterIt() throws Exception {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(Duration.ofMinutes(1))
                .build());
        reader.enableOneSwipe();
        sim("swipe 1");
        assertEquals("411111******1111", reader.awaitSwipe(EVENT_WAIT).orElseThrow().maskedPan());
        sim("swipe 2");
        // Has the reader's thread read the second swipe now.
        reader.clearPendingSwipes();
        assertAll(() -> assertFalse(reader.swipesEnabled()),
                () -> assertEquals(1, reader.discardedSwipes()));
    }

    // The previous customer's swipe, read while the reader was still armed, is not the next
    // sale's: arming starts clean.
    @Test
    void enableSwipesStartsTheSaleClean() throws Exception {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(Duration.ofMinutes(1))
                .build());
        sim("swipe 1");
        reader.enableSwipes();
        assertEquals(Optional.empty(), reader.awaitPendingSwipe(Duration.ZERO));
        sim("swipe 2");
        assertEquals("555555******4444", reader.awaitSwipe(EVENT_WAIT).orElseThrow().maskedPan());
    }

    @ParameterizedTest
    @ValueSource(longs = {Long.MAX_VALUE, 9_223_372_036L, 106_751_991_167_301L})
    void aVeryLongWaitWaitsForTheSwipe(long seconds) throws Exception {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL).build());
        CompletableFuture<Optional<Swipe>> sale = awaitingSwipe(Duration.ofSeconds(seconds));
        sim("swipe 4");
        assertEquals("401288******1881", within(sale).orElseThrow().maskedPan());
        sim("swipe 5");
        assertEquals("601111******1117", reader.awaitPendingSwipe(ChronoUnit.FOREVER.getDuration())
                .orElseThrow().maskedPan());
    }

    // Beyond the sale's swipe (the first since arming, which stays for awaitSwipe), a swipe
    // handled by the listener is gone once the listener returns, unless asked to stay. The status
    // event after it is delivered after that return.
    @ParameterizedTest
    @ValueSource(booleans = {false, true})
    void swipesDeliveredToTheListenerAreKeptOnlyWhenAsked(boolean keep) throws Exception {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL)
                .keepDeliveredSwipes(keep).onSwipe(events::add).onStatus(events::add).build());
        assertEquals(ReaderStatus.CONNECTED, nextEvent());
        sim("swipe 1");
        assertInstanceOf(Swipe.class, nextEvent());
        sim("swipe 2");
        assertInstanceOf(Swipe.class, nextEvent());
        sim("disconnect");
        assertEquals(ReaderStatus.DISCONNECTED, nextEvent());
        assertEquals("411111******1111", reader.awaitPendingSwipe(Duration.ZERO).orElseThrow()
                .maskedPan());
        assertEquals(keep, reader.awaitPendingSwipe(Duration.ZERO).isPresent());
    }

    // A till that handles swipes in its listener still gets the sale's swipe from awaitSwipe,
    // made before the call.
    @Test
    void theSalesSwipeReachesAwaitSwipeWhenTheListenerHadItFirst() throws Exception {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL)
                .onSwipe(events::add).build());
        reader.enableSwipes();
        sim("swipe 3");
        assertInstanceOf(Swipe.class, nextEvent());
        assertEquals("378282*****0005", reader.awaitSwipe(EVENT_WAIT).orElseThrow().maskedPan());
    }

    @Test
    void aReaderOfAnotherFormThanTheOptionsIsRefusedAtOpen() throws Exception {
        SimulatorCommands.run("dukpt-form tdes-pin-variant");
        ReaderFormMismatchException refused = assertThrows(ReaderFormMismatchException.class,
                () -> TolvexReader.open(ReaderOptions.builder().onStatus(events::add)
                        .dukptForm(DukptForm.TDES_DATA_KEY).build()));
        assertAll(() -> assertTrue(refused.getMessage().contains("tdes-pin-variant"),
                        refused.getMessage()),
                () -> assertTrue(refused.getMessage().contains("tdes-data-key"),
                        refused.getMessage()),
                () -> assertEquals(DukptForm.TDES_PIN_VARIANT, refused.readerForm()),
                () -> assertEquals(DukptForm.TDES_DATA_KEY, refused.optionsForm()),
                () -> assertEquals(0, VelnorTolvex.TolvexJ_getDeviceConnectedState()),
                // A reader that did not open tells its listeners nothing.
                () -> assertEquals(List.of(), List.copyOf(events)));
        // Left at the default, the options take the reader's form, and so do its swipes.
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL).build());
        sim("swipe 1");
        assertEquals(Optional.of(DukptForm.TDES_PIN_VARIANT),
                reader.awaitSwipe(EVENT_WAIT).orElseThrow().dukptForm());
    }

    // A setting changed while open is followed, and reported when the options name another.
    @Test
    void aFormChangedWhileOpenIsFollowedAndReported() throws Exception {
        SimulatorCommands.run("dukpt-form aes128");
        reader = TolvexReader.open(recording().dukptForm(DukptForm.AES128).build());
        assertEquals(ReaderStatus.CONNECTED, nextEvent());
        sim("dukpt-form aes256");
        sim("swipe 1");
        ReaderFormMismatchException changed = assertInstanceOf(ReaderFormMismatchException.class,
                nextEvent());
        assertEquals(DukptForm.AES256, changed.readerForm());
        assertEquals(Optional.of(DukptForm.AES256),
                assertInstanceOf(Swipe.class, nextEvent()).dukptForm());
    }

    @Test
    void aReaderThatDoesNotTellItsFormIsRefusedAtOpen() {
        SimulatorCommands.run("reply-hex 4F4B");
        TolvexException refused = assertThrows(TolvexException.class, TolvexReader::open);
        SimulatorCommands.run("reply-clear");
        assertTrue(refused.getMessage().contains("did not tell its DUKPT form: its reply to the"
                + " configuration query \"config\" was \"OK\""), refused.getMessage());
    }

    // Counter 1FF400 has ten one bits; the one usable counter after it is 1FF800.
    @Test
    void healthShowsTheKeysSwipesLeftAndWarnsWhenTheyRunLow() throws Exception {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL).build());
        ReaderHealth fresh = reader.health();
        assertAll(() -> assertEquals(ReaderStatus.CONNECTED, fresh.connection()),
                () -> assertEquals(ReaderHealth.CardDataState.NOT_READY, fresh.cardData()),
                () -> assertEquals(DukptForm.TDES_DATA_KEY, fresh.dukptForm()),
                () -> assertEquals(1_048_575, fresh.swipesLeft()),
                () -> assertFalse(fresh.lowOnSwipes()),
                () -> assertEquals("TolvexSim 1.0", fresh.version()),
                () -> assertEquals(List.of(), fresh.warnings()),
                () -> assertTrue(fresh.healthy()));
        sim("dukpt-ksn FFFF9876543210FFF400");
        ReaderHealth low = reader.health();
        assertAll(() -> assertEquals(1, low.swipesLeft()),
                () -> assertTrue(low.lowOnSwipes()),
                () -> assertEquals("FFFF9876543210FFF400", low.ksn().orElseThrow().hex()),
                () -> assertEquals(List.of("the reader's key has 1 swipe(s) left: have it renewed"
                        + " before it runs out, when the reader sends masked data only"),
                        low.warnings()));
        sim("swipe 1");
        reader.awaitSwipe(EVENT_WAIT).orElseThrow();
        ReaderHealth usedUp = reader.health();
        assertAll(() -> assertEquals(0, usedUp.swipesLeft()),
                () -> assertEquals(1, usedUp.warnings().size()),
                () -> assertTrue(usedUp.warnings().get(0).startsWith("the reader holds no usable"
                        + " key"), usedUp.warnings().toString()),
                () -> assertFalse(usedUp.healthy()));
    }

    private ReaderOptions.Builder recording() {
        return ReaderOptions.builder().pollInterval(FAST_POLL).keepDeliveredSwipes(true)
                .onSwipe(events::add).onStatus(events::add).onError(events::add);
    }

    // The bridge reads 0 for a failed state query: an error event, and the reader stays
    // connected; a real unplug afterwards is still one.
    @Test
    void aFailingStateQueryIsAnErrorNotAnUnplug() throws Exception {
        reader = TolvexReader.open(recording().build());
        assertEquals(ReaderStatus.CONNECTED, nextEvent());
        sim("fault TolvexGetDeviceState fail 3");
        TolvexException error = assertInstanceOf(TolvexException.class, nextEvent());
        assertTrue(error.getMessage().startsWith("the reader's state query failed: the bridge"
                + " reported 0 (disconnected), yet the reader answers"), error.getMessage());
        assertEquals(ReaderStatus.CONNECTED, reader.status());
        sim("faults-off");
        sim("disconnect");
        assertEquals(ReaderStatus.DISCONNECTED, nextEvent());
    }

    @Test
    void aFailingCardDataStateQueryIsAnErrorAndTheSwipeIsReadAllTheSame() throws Exception {
        reader = TolvexReader.open(recording().build());
        assertEquals(ReaderStatus.CONNECTED, nextEvent());
        sim("fault TolvexGetCardDataState fail 3");
        sim("swipe 2");
        TolvexException error = assertInstanceOf(TolvexException.class, nextEvent());
        assertTrue(error.getMessage().startsWith("the reader's card-data state query failed"),
                error.getMessage());
        assertEquals("555555******4444", assertInstanceOf(Swipe.class, nextEvent()).maskedPan());
    }

    // The swipe a failed read lost is reported once, as that; the gap it leaves in the key
    // serial numbers is no second report advising to poll more often.
    @Test
    void aSwipeLostToAFailedReadIsReportedOnce() throws Exception {
        reader = TolvexReader.open(recording().build());
        assertEquals(ReaderStatus.CONNECTED, nextEvent());
        sim("swipe 1");
        assertInstanceOf(Swipe.class, nextEvent());
        sim("fault TolvexGetCardDataStr fail 1");
        sim("swipe 2");
        TolvexException lost = assertInstanceOf(TolvexException.class, nextEvent());
        assertTrue(lost.getMessage().endsWith("ask the customer to swipe again"), lost.getMessage());
        sim("faults-off");
        sim("swipe 3");
        Swipe third = assertInstanceOf(Swipe.class, nextEvent());
        assertEquals(3, third.ksn().orElseThrow().counter());
        assertEquals(List.of(), List.copyOf(events));
    }
}

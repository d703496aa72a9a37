package com.velnor.windows.tolvex;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.velnor.windows.tolvex.testing.SimulatorCommands;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.time.Duration;
import java.time.Instant;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import java.util.OptionalInt;
import java.util.Set;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Consumer;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The reader object against the simulated reader: its events, its errors and its closing. The
 * simulator is driven through the reader's own command channel, or through the bare bridge
 * while no reader is open.
 */
class TolvexReaderTest {
    private static final Duration EVENT_WAIT = Duration.ofSeconds(5);
    private static final Duration FAST_POLL = Duration.ofMillis(10);
    private static final int DISCONNECTED = 0;
    private static final String NO_CARD_DATA = "error the reader had a swipe ready but gave no"
            + " card data (the bridge gives an empty text and no status when the library fails to read"
            + " it); the swipe is lost: ask the customer to swipe again";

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

    /**
     * Options whose listeners record every event, in order, into `events`; the swipes are also
     * kept for the awaiting calls.
     */
    private ReaderOptions.Builder recording() {
        return ReaderOptions.builder().pollInterval(FAST_POLL).keepDeliveredSwipes(true)
                .onSwipe(events::add).onStatus(events::add).onError(events::add);
    }

    private Object nextEvent() throws InterruptedException {
        Object event = events.poll(EVENT_WAIT.toMillis(), TimeUnit.MILLISECONDS);
        assertNotNull(event, "no event within " + EVENT_WAIT);
        return event;
    }

    private static String describe(Object event) {
        if (event instanceof Swipe swipe) {
            return "swipe " + swipe.maskedPan();
        }
        if (event instanceof TolvexException error) {
            return "error " + error.getMessage();
        }
        return "status " + event;
    }

    private List<String> nextEvents(int count) throws InterruptedException {
        List<String> described = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            described.add(describe(nextEvent()));
        }
        return described;
    }

    private void openRecording() throws InterruptedException {
        reader = TolvexReader.open(recording().build());
        assertEquals(ReaderStatus.CONNECTED, nextEvent());
    }

    private void sim(String command) {
        assertTrue(reader.sendCommand("sim " + command).startsWith("OK"), command);
    }

    // Listeners that take their time on a pool of four threads still hear of every change in
    // order, and never on the reader's own thread. A state change and a swipe made together are
    // posted back to back (a poll reads the device state first), which a pool would reorder.
    @Test
    void eventsArriveInTheirOrderOnAnyExecutor() throws InterruptedException {
        ExecutorService pool = Executors.newFixedThreadPool(4);
        Set<String> listenerThreads = ConcurrentHashMap.newKeySet();
        Consumer<Object> slowly = event -> {
            listenerThreads.add(Thread.currentThread().getName());
            try {
                Thread.sleep(ThreadLocalRandom.current().nextInt(5));
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            events.add(event);
        };
        try {
            reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL).executor(pool)
                    .onSwipe(slowly::accept).onStatus(slowly::accept).onError(slowly::accept)
                    .build());
            List<String> heard = new ArrayList<>(nextEvents(1));
            // A reader that is not connected reads no card, so each swipe follows a reconnection,
            // back to back with it.
            for (String[] step : new String[][] {{"swipe 1"}, {"disconnect"}, {"connect", "swipe 2"},
                    {"device-error"}, {"connect", "swipe 3"}}) {
                for (String command : step) {
                    sim(command);
                }
                heard.addAll(nextEvents(step.length));
            }
            assertEquals(List.of("status CONNECTED", "swipe 411111******1111", "status DISCONNECTED",
                    "status CONNECTED", "swipe 555555******4444", "status DEVICE_ERROR",
                    "status CONNECTED", "swipe 378282*****0005"), heard);
            assertFalse(listenerThreads.contains("tolvex-reader"), listenerThreads.toString());
        } finally {
            reader.close();
            pool.shutdown();
        }
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "disconnect,   DISCONNECTED, connect, CONNECTED",
        "device-error, DEVICE_ERROR, connect, CONNECTED",
        "card-error,   CARD_DATA_ERROR, swipe 3, 378282*****0005",
    })
    void stateChangesAreStatusEvents(String command, String status, String recovery,
            String recovered) throws InterruptedException {
        openRecording();
        sim(command);
        assertEquals(ReaderStatus.valueOf(status), nextEvent());
        sim(recovery);
        Object event = nextEvent();
        assertEquals(recovered, event instanceof Swipe swipe ? swipe.maskedPan() : event.toString());
    }

    @Test
    void swipesFasterThanThePollAreReportedLost() throws InterruptedException {
        reader = TolvexReader.open(recording().pollInterval(Duration.ofMillis(250)).build());
        sim("autopilot 10");
        LostSwipeException lost = null;
        long deadline = System.nanoTime() + EVENT_WAIT.toNanos();
        while (lost == null && System.nanoTime() < deadline) {
            if (nextEvent() instanceof LostSwipeException e) {
                lost = e;
            }
        }
        sim("autopilot off");
        assertNotNull(lost, "no lost swipe reported");
        LostSwipeException reported = lost;
        assertAll(() -> assertTrue(reported.lostSwipes() >= 1),
                // Low counters are all usable: every one skipped is one swipe lost.
                () -> assertEquals(reported.current().counter() - reported.previous().counter() - 1,
                        reported.lostSwipes()),
                () -> assertTrue(reported.getMessage().contains(reported.current().hex())));
    }

    // The swipe made before the sale began (armed) is never the sale's, even when no poll has
    // read it yet (a poll a minute), nor is it left for awaitPendingSwipe.
    @Test
    void staleSwipeFromBeforeTheSaleNeverReachesAwaitSwipe() throws InterruptedException {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(Duration.ofMinutes(1))
                .build());
        sim("swipe 2");
        reader.enableSwipes();
        assertEquals(Optional.empty(), reader.awaitSwipe(Duration.ofMillis(200)));
        assertEquals(Optional.empty(), reader.awaitPendingSwipe(Duration.ofMillis(100)));
    }

    @Test
    void awaitSwipeGivesASwipeReadAfterArming() throws InterruptedException {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL).build());
        sim("swipe 2");
        Instant saleBegins = Instant.now();
        reader.enableSwipes();
        sim("autopilot 50");
        Swipe swipe = reader.awaitSwipe(EVENT_WAIT).orElseThrow();
        sim("autopilot off");
        assertFalse(swipe.receivedAt().isBefore(saleBegins), swipe.receivedAt() + " " + saleBegins);
        // The stale swipe was the reader's first: any later one has a higher counter.
        assertTrue(swipe.ksn().orElseThrow().counter() > 1, swipe.toString());
    }

    @Test
    void clearPendingSwipesLeavesNothingToTake() throws InterruptedException {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(Duration.ofMinutes(1))
                .build());
        sim("swipe 1");
        reader.clearPendingSwipes();
        assertEquals(Optional.empty(), reader.awaitPendingSwipe(Duration.ofMillis(100)));
    }

    // Between sales swipes are discarded and counted; arming discards what the reader held
    // while disarmed, so only the swipe after arming reaches the listener.
    @Test
    void disarmedReaderDiscardsSwipesAndCountsThem() throws InterruptedException {
        openRecording();
        reader.disableSwipes();
        sim("swipe 1");
        reader.enableSwipes();
        sim("swipe 2");
        assertAll(() -> assertEquals("swipe 555555******4444", describe(nextEvent())),
                () -> assertTrue(reader.swipesEnabled()),
                () -> assertEquals(1, reader.discardedSwipes()),
                () -> assertEquals("555555******4444",
                        reader.awaitPendingSwipe(EVENT_WAIT).orElseThrow().maskedPan()));
    }

    @Test
    void statusAndDeviceInfoAreGetters() throws InterruptedException {
        reader = TolvexReader.open(recording().build());
        assertEquals(ReaderStatus.CONNECTED, reader.status());
        assertEquals(ReaderStatus.CONNECTED, nextEvent());
        DeviceInfo info = reader.deviceInfo();
        assertAll(() -> assertEquals(ReaderStatus.CONNECTED, reader.status()),
                () -> assertEquals("TolvexSim 1.0", info.version()),
                () -> assertTrue(info.productId() != 0, info.toString()));
        sim("disconnect");
        assertEquals(ReaderStatus.DISCONNECTED, nextEvent());
        assertEquals(ReaderStatus.DISCONNECTED, reader.status());
    }

    @Test
    void sendCommandSendsTheWholeTextWhateverItsCharacters() {
        reader = TolvexReader.open();
        assertAll(() -> assertEquals("TolvexSim 1.0", reader.sendCommand("version")),
                // The simulator names an unknown command in its reply, byte for byte (the UTF-8
                // bytes of é escaped).
                () -> assertTrue(reader.sendCommand("v\u00e9rsion").contains("'v\\xC3\\xA9rsion'")));
    }

    @Test
    void swipeShowsNoMoreOfAnyDeckCardThanItsMaskedForm() throws InterruptedException {
        // A reader set to send clear data: the one case where the swipe holds a clear PAN at all.
        SimulatorCommands.run("security clear");
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL).build());
        for (int card = 1; card <= 5; card++) {
            sim("swipe " + card);
            Swipe swipe = reader.awaitPendingSwipe(EVENT_WAIT).orElseThrow();
            String pan = swipe.clearCardData().orElseThrow().pan();
            String shown = swipe.toString();
            assertAll("card " + card,
                    () -> assertTrue(pan.matches("[0-9]{15,16}"), "clear PAN given"),
                    () -> assertTrue(shown.contains(Swipe.maskPan(pan)), shown),
                    () -> assertFalse(shown.contains(pan.substring(0, 7)), shown),
                    // The hidden digits with a shown one on either side.
                    () -> assertFalse(shown.contains(pan.substring(5, pan.length() - 3)), shown));
        }
    }

    @Test
    void closeIsIdempotentAndClosesTheDevice() {
        reader = TolvexReader.open();
        reader.close();
        reader.close();
        assertAll(() -> assertTrue(reader.isClosed()),
                () -> assertEquals(DISCONNECTED, VelnorTolvex.TolvexJ_getDeviceConnectedState()),
                () -> assertThrows(IllegalStateException.class, () -> reader.sendCommand("version")));
    }

    @Test
    void closeDuringReadsReturnsAndClosesTheDevice() {
        for (int round = 0; round < 20; round++) {
            TolvexReader busy = TolvexReader.open(recording().pollInterval(Duration.ofMillis(1)).build());
            busy.sendCommand("sim autopilot 1");
            assertTimeoutPreemptively(EVENT_WAIT, busy::close);
            assertEquals(DISCONNECTED, VelnorTolvex.TolvexJ_getDeviceConnectedState());
        }
    }

    @Test
    void closeFromAListenerReturnsAndClosesTheDevice() throws Exception {
        AtomicReference<TolvexReader> self = new AtomicReference<>();
        CompletableFuture<Boolean> closedInListener = new CompletableFuture<>();
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL).onSwipe(swipe -> {
            self.get().close();
            closedInListener.complete(self.get().isClosed());
        }).build());
        self.set(reader);
        sim("swipe 1");
        assertTrue(closedInListener.get(EVENT_WAIT.toMillis(), TimeUnit.MILLISECONDS));
        assertEquals(DISCONNECTED, VelnorTolvex.TolvexJ_getDeviceConnectedState());
    }

    @Test
    void openFailureCarriesTheStatusAndLeavesTheDeviceFree() {
        SimulatorCommands.run("fault TolvexOpenDevice fail 5");
        OpenFailedException e = assertThrows(OpenFailedException.class, TolvexReader::open);
        assertEquals(OptionalInt.of(5), e.status());
        SimulatorCommands.run("faults-off");
        reader = TolvexReader.open();
        assertEquals("TolvexSim 1.0", reader.sendCommand("version"));
    }

    @Test
    void secondReaderWhileOneIsOpenIsRefused() {
        reader = TolvexReader.open();
        assertThrows(IllegalStateException.class, TolvexReader::open);
    }

    // A failed call is one error event; a swipe that could not be cleared is reported once.
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "fault TolvexClearBuffer fail 7,     error clearing the card data failed (status 7)|swipe 411111******1111",
        "fault TolvexGetCardDataStr fail 1,  " + NO_CARD_DATA,
        "fault TolvexGetCardDataStr write-nothing, " + NO_CARD_DATA,
    })
    void failedLibraryCallIsAnErrorEvent(String fault, String expected)
            throws InterruptedException {
        openRecording();
        sim(fault);
        sim("swipe 1");
        List<String> wanted = List.of(expected.split("\\|"));
        assertEquals(wanted, nextEvents(wanted.size()));
        if (!fault.contains("TolvexClearBuffer")) {
            return;
        }
        assertNull(events.poll(FAST_POLL.toMillis() * 10, TimeUnit.MILLISECONDS));
    }

    /** Swipes card N and waits until the reader's thread has read it, so none overwrites it. */
    private void swipeAndWaitForTheRead(int card) throws InterruptedException {
        sim("swipe " + card);
        assertTrue(reader.awaitPendingSwipe(EVENT_WAIT).isPresent(), "card " + card + " not read");
    }

    // An Error from a listener (as a failed assertion is) is logged and reported to the error
    // listener; the swipes after it still arrive.
    @Test
    void listenerThrowingAnErrorNeitherStopsDeliveryNorClosesTheReader()
            throws InterruptedException {
        reader = TolvexReader.open(recording().onSwipe(swipe -> {
            events.add(swipe);
            if (swipe.maskedPan().startsWith("411111")) {
                throw new AssertionError("a till's own bug");
            }
        }).build());
        assertEquals(ReaderStatus.CONNECTED, nextEvent());
        swipeAndWaitForTheRead(1);
        swipeAndWaitForTheRead(2);
        assertEquals("swipe 411111******1111", describe(nextEvent()));
        TolvexException reported = assertInstanceOf(TolvexException.class, nextEvent());
        assertAll(() -> assertInstanceOf(AssertionError.class, reported.getCause()),
                () -> assertEquals("swipe 555555******4444", describe(nextEvent())),
                () -> assertFalse(reader.isClosed()));
    }

    // A listener that takes a second per swipe: close() waits for the call in progress, discards
    // the rest as asked, and no listener call starts once close() has returned.
    @Test
    void slowListenerNeverOutlivesClose() throws InterruptedException {
        CountDownLatch firstCallStarted = new CountDownLatch(1);
        AtomicInteger callsStarted = new AtomicInteger();
        AtomicInteger callsEnded = new AtomicInteger();
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL)
                .keepDeliveredSwipes(true)
                .queuedEventsOnClose(ReaderOptions.QueuedEventsOnClose.DISCARD)
                .onSwipe(swipe -> {
                    callsStarted.incrementAndGet();
                    firstCallStarted.countDown();
                    try {
                        Thread.sleep(1000);
                    } catch (InterruptedException e) {
                        Thread.currentThread().interrupt();
                    }
                    callsEnded.incrementAndGet();
                }).build());
        for (int card = 1; card <= 3; card++) {
            swipeAndWaitForTheRead(card);
        }
        assertTrue(firstCallStarted.await(EVENT_WAIT.toMillis(), TimeUnit.MILLISECONDS));
        reader.close();
        int startedAtClose = callsStarted.get();
        assertAll(() -> assertEquals(startedAtClose, callsEnded.get(), "a call still running"),
                () -> assertEquals(0, reader.pendingEvents()));
        // A call that started later would be counted within this wait.
        assertNull(events.poll(1500, TimeUnit.MILLISECONDS));
        assertEquals(startedAtClose, callsStarted.get());
        // The next reader opens at once and hears nothing of this one.
        reader = TolvexReader.open(recording().build());
        assertEquals(ReaderStatus.CONNECTED, nextEvent());
    }

    // A stuck listener and a queue of four: the oldest waiting swipes make room, one error event
    // names how many went, and the status events are all kept.
    @Test
    void fullQueueDropsTheOldestSwipesAndSaysHowMany() throws InterruptedException {
        CountDownLatch release = new CountDownLatch(1);
        CountDownLatch stuck = new CountDownLatch(1);
        reader = TolvexReader.open(recording().eventQueueCapacity(4).onSwipe(swipe -> {
            stuck.countDown();
            try {
                release.await();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            events.add(swipe);
        }).build());
        try {
            assertEquals(ReaderStatus.CONNECTED, nextEvent());
            swipeAndWaitForTheRead(1);
            assertTrue(stuck.await(EVENT_WAIT.toMillis(), TimeUnit.MILLISECONDS));
            for (int swipe = 1; swipe < 10; swipe++) {
                swipeAndWaitForTheRead(swipe % 5 + 1);
            }
            // Swipe 1 is with the listener; 7 to 10 wait behind the report of 2 to 6.
            assertAll(() -> assertEquals(5, reader.droppedSwipes()),
                    () -> assertEquals(5, reader.pendingEvents()));
        } finally {
            release.countDown();
        }
        List<String> heard = nextEvents(6);
        assertAll(() -> assertEquals("swipe 411111******1111", heard.get(0)),
                () -> assertTrue(heard.get(1).startsWith("error 5 swipe(s) dropped"), heard.get(1)),
                () -> assertEquals(List.of("swipe 555555******4444", "swipe 378282*****0005",
                        "swipe 401288******1881", "swipe 601111******1117"), heard.subList(2, 6)));
    }

    // Commands waiting when close() runs fail at once, far inside their minute-long time-out.
    @Test
    void closeFailsWaitingCommandsAtOnce() throws Exception {
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL)
                .commandTimeout(Duration.ofMinutes(1)).build());
        ExecutorService senders = Executors.newFixedThreadPool(4);
        CountDownLatch sending = new CountDownLatch(4);
        List<CompletableFuture<Throwable>> ends = new ArrayList<>();
        for (int i = 0; i < 4; i++) {
            ends.add(CompletableFuture.supplyAsync(() -> {
                sending.countDown();
                try {
                    while (true) {
                        reader.sendCommand("version");
                    }
                } catch (RuntimeException e) {
                    return e;
                }
            }, senders));
        }
        assertTrue(sending.await(EVENT_WAIT.toMillis(), TimeUnit.MILLISECONDS));
        reader.close();
        try {
            for (CompletableFuture<Throwable> end : ends) {
                Throwable failure = end.get(EVENT_WAIT.toMillis(), TimeUnit.MILLISECONDS);
                assertInstanceOf(IllegalStateException.class, failure);
            }
        } finally {
            senders.shutdownNow();
        }
    }

    @Test
    void failedCloseIsTheLastEvent() throws InterruptedException {
        openRecording();
        sim("fault TolvexCloseDevice fail 9");
        reader.close();
        TolvexException e = assertInstanceOf(TolvexException.class, nextEvent());
        assertEquals(OptionalInt.of(9), e.status());
    }
}

package com.velnor.windows.tolvex;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.velnor.windows.tolvex.testing.SimulatorCommands;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.time.Duration;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * close() returns within its time-out whatever the listeners do: a listener that waits for the
 * very thread calling close(), and a stuck listener in front of a full queue.
 */
class ReaderCloseTest {
    // Guards against a hang only: close() returns long before, after its own time-out.
    private static final long HANG_GUARD_SECONDS = 30;
    private static final Duration FAST_POLL = Duration.ofMillis(10);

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

    private void swipeAndWaitForTheRead(int card) throws InterruptedException {
        assertTrue(reader.sendCommand("sim swipe " + card).startsWith("OK"));
        assertTrue(reader.awaitPendingSwipe(Duration.ofSeconds(HANG_GUARD_SECONDS)).isPresent());
    }

    // The usual invoke-and-wait: the listener hands work to the UI thread and waits for it,
    // while the UI thread is in close(). close() returns; the listener finishes afterwards.
    @Test
    void aListenerWaitingForTheClosingThreadDoesNotHoldUpClose() throws Exception {
        ExecutorService uiThread = Executors.newSingleThreadExecutor();
        CountDownLatch listenerWaits = new CountDownLatch(1);
        CompletableFuture<Void> listenerDone = new CompletableFuture<>();
        try {
            reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL)
                    .closeTimeout(Duration.ofMillis(200)).onSwipe(swipe -> {
                        CompletableFuture<?> onUiThread = CompletableFuture.runAsync(() -> { },
                                uiThread);
                        listenerWaits.countDown();
                        onUiThread.join();
                        listenerDone.complete(null);
                    }).build());
            CompletableFuture<Void> closed = CompletableFuture.runAsync(() -> {
                try {
                    listenerWaits.await();
                } catch (InterruptedException e) {
                    throw new IllegalStateException(e);
                }
                reader.close();
            }, uiThread);
            reader.sendCommand("sim swipe 1");
            closed.get(HANG_GUARD_SECONDS, TimeUnit.SECONDS);
            assertAll(() -> assertTrue(reader.isClosed()),
                    () -> assertEquals(0, VelnorTolvex.TolvexJ_getDeviceConnectedState()));
            // Once the UI thread is free, the listener's work runs and the listener returns.
            listenerDone.get(HANG_GUARD_SECONDS, TimeUnit.SECONDS);
            // And the next reader opens.
            reader = TolvexReader.open();
        } finally {
            uiThread.shutdown();
        }
    }

    // A listener stuck on the first swipe and five more queued behind it: close() delivers for
    // at most its time-out, then drops and counts the five; no listener call starts after it.
    @Test
    void closeWithAStuckListenerAndAQueueReturnsAndCountsWhatItDropped() throws Exception {
        CountDownLatch stuck = new CountDownLatch(1);
        CountDownLatch release = new CountDownLatch(1);
        AtomicInteger calls = new AtomicInteger();
        reader = TolvexReader.open(ReaderOptions.builder().pollInterval(FAST_POLL)
                .keepDeliveredSwipes(true).closeTimeout(Duration.ofMillis(300))
                .onSwipe(swipe -> {
                    calls.incrementAndGet();
                    stuck.countDown();
                    try {
                        release.await();
                    } catch (InterruptedException e) {
                        Thread.currentThread().interrupt();
                    }
                }).build());
        try {
            swipeAndWaitForTheRead(1);
            assertTrue(stuck.await(HANG_GUARD_SECONDS, TimeUnit.SECONDS));
            for (int card = 2; card <= 6; card++) {
                swipeAndWaitForTheRead((card - 1) % 5 + 1);
            }
            assertEquals(5, reader.pendingEvents());
            CompletableFuture.runAsync(reader::close).get(HANG_GUARD_SECONDS, TimeUnit.SECONDS);
            assertAll(() -> assertEquals(5, reader.undeliveredAtClose()),
                    () -> assertEquals(0, reader.pendingEvents()));
        } finally {
            release.countDown();
        }
        // A call that started after close() would count here; the next reader's open waits for
        // nothing of this one.
        reader = TolvexReader.open();
        reader.close();
        assertEquals(1, calls.get());
    }
}

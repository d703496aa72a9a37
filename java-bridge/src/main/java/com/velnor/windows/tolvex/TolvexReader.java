package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.EventDispatcher;
import com.velnor.windows.tolvex.internal.ModifiedUtf8;
import com.velnor.windows.tolvex.internal.NativeLibraries;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.time.Duration;
import java.util.Objects;
import java.util.Optional;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CompletionException;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.LinkedBlockingDeque;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * The card reader, open. A thread of its own makes every call into the reader library: it asks
 * for the reader's states at the poll interval, reads and clears each swipe at once, and hands
 * swipes, state changes and failures to the listeners of the {@link ReaderOptions}, in order and
 * never on that thread.
 *
 * <pre>{@code
 * try (TolvexReader reader = TolvexReader.open(ReaderOptions.builder()
 *         .onSwipe(swipe -> System.out.println(swipe.maskedPan()))
 *         .build())) {
 *     Optional<Swipe> swipe = reader.awaitSwipe(Duration.ofSeconds(30));
 * }
 * }</pre>
 *
 * <p>The reader library serves one device per process, so one reader may be open at a time.
 */
public final class TolvexReader implements AutoCloseable {
    private static final int DISCONNECTED = 0;
    private static final int CONNECTED = 1;
    private static final int CARD_DATA_READY = 1;
    private static final int ERROR_STATE = 2;
    // Swipes kept for awaitSwipe; beyond this the oldest go, as nobody is waiting for them.
    private static final int AWAITED_SWIPES_KEPT = 64;
    private static final Runnable WAKE_UP = () -> { };

    private static final AtomicBoolean DEVICE_IN_USE = new AtomicBoolean();

    private final ReaderOptions options;
    private final EventDispatcher events;
    private final LinkedBlockingQueue<Runnable> nativeTasks = new LinkedBlockingQueue<>();
    private final LinkedBlockingDeque<Swipe> awaitedSwipes = new LinkedBlockingDeque<>();
    private final CompletableFuture<Integer> openStatus = new CompletableFuture<>();
    private final AtomicBoolean closeRequested = new AtomicBoolean();
    private final Thread nativeThread;

    // Owned by the native thread.
    private int lastDeviceState = -1;
    private int lastCardDataState = -1;
    private Ksn lastKsn;
    private String unclearedText;

    private TolvexReader(ReaderOptions options) {
        this.options = options;
        events = new EventDispatcher(options.executor().orElse(null), "tolvex-events");
        nativeThread = new Thread(this::runNativeThread, "tolvex-reader");
        nativeThread.setDaemon(true);
    }

    /**
     * Opens the reader with the default options (no listeners: use {@link #awaitSwipe}).
     *
     * @return the open reader
     * @throws OpenFailedException when the reader library would not open the device
     * @throws NativeLoadException when a native library could not be loaded
     */
    public static TolvexReader open() {
        return open(ReaderOptions.builder().build());
    }

    /**
     * Loads the native libraries if need be, opens the reader and starts its thread. The first
     * status event reports the reader's state after opening.
     *
     * @param options the device, the poll interval, the listeners and their executor
     * @return the open reader
     * @throws OpenFailedException   when the reader library would not open the device
     * @throws NativeLoadException   when a native library could not be loaded
     * @throws IllegalStateException when a reader is open already
     */
    public static TolvexReader open(ReaderOptions options) {
        Objects.requireNonNull(options, "options");
        NativeLibraries.load();
        if (!DEVICE_IN_USE.compareAndSet(false, true)) {
            throw new IllegalStateException("a TolvexReader is open already: close it first");
        }
        TolvexReader reader = new TolvexReader(options);
        reader.nativeThread.start();
        int status;
        try {
            status = reader.openStatus.join();
        } catch (CompletionException e) {
            reader.close();
            throw new TolvexException("the reader's thread failed while opening", e.getCause());
        }
        if (status != 0) {
            reader.close();
            throw new OpenFailedException(options.deviceName(), status);
        }
        return reader;
    }

    /**
     * Waits for the next swipe, for flows that need no listener. Swipes not yet taken are kept
     * (the latest 64).
     *
     * @param timeout how long to wait at most
     * @return the swipe, or empty when none came in time or the reader is closed
     * @throws InterruptedException when the waiting thread is interrupted
     */
    public Optional<Swipe> awaitSwipe(Duration timeout) throws InterruptedException {
        long deadline = System.nanoTime() + timeout.toNanos();
        long step = options.pollInterval().toNanos();
        while (true) {
            long left = deadline - System.nanoTime();
            Swipe swipe = awaitedSwipes.poll(Math.max(0, Math.min(left, step)), TimeUnit.NANOSECONDS);
            if (swipe != null || left <= 0 || closeRequested.get()) {
                return Optional.ofNullable(swipe);
            }
        }
    }

    /**
     * Sends a command to the reader and returns its reply. The text goes as the JVM's modified
     * UTF-8, all of it: its length is counted here.
     *
     * @param command the command text, e.g. "version"
     * @return the reader's reply, "" when it gives none
     * @throws TolvexException       when the reader does not answer within the command time-out
     * @throws IllegalStateException when the reader is closed
     */
    public String sendCommand(String command) {
        Objects.requireNonNull(command, "command");
        if (closeRequested.get() || !nativeThread.isAlive()) {
            throw new IllegalStateException("the reader is closed");
        }
        CompletableFuture<String> reply = new CompletableFuture<>();
        nativeTasks.add(() -> reply.complete(
                VelnorTolvex.TolvexJ_SendCommand(command, ModifiedUtf8.byteLength(command))));
        Duration timeout = options.commandTimeout();
        try {
            return reply.get(timeout.toNanos(), TimeUnit.NANOSECONDS);
        } catch (TimeoutException e) {
            if (closeRequested.get()) {
                throw new IllegalStateException("the reader was closed before it answered", e);
            }
            throw new TolvexException("the reader did not answer within " + timeout, e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new TolvexException("interrupted while waiting for the reader's reply", e);
        } catch (ExecutionException e) {
            throw new TolvexException("the command failed", e.getCause());
        }
    }

    /**
     * Whether {@link #close()} has been called.
     *
     * @return true once closing began
     */
    public boolean isClosed() {
        return closeRequested.get();
    }

    /**
     * Closes the reader: the native thread finishes the call it is in, closes the device and
     * ends; this waits for it. Idempotent; safe from any thread, listeners included. Events
     * already posted are still delivered.
     */
    @Override
    public void close() {
        if (closeRequested.compareAndSet(false, true)) {
            nativeTasks.add(WAKE_UP);
        }
        boolean interrupted = false;
        while (nativeThread.isAlive()) {
            try {
                nativeThread.join();
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    private void runNativeThread() {
        try {
            int status = VelnorTolvex.TolvexJ_openDevice(options.deviceName());
            openStatus.complete(status);
            if (status == 0) {
                pollUntilClosed();
                int closeStatus = VelnorTolvex.TolvexJ_closeDevice();
                if (closeStatus != 0) {
                    postError(new TolvexException("closing the reader failed", closeStatus));
                }
            }
        } catch (RuntimeException | Error e) {
            openStatus.completeExceptionally(e);
            postError(new TolvexException("the reader's thread failed", e));
        } finally {
            // Commands that arrived too late are not run: their callers give up at their timeout
            // or see the reader closed.
            nativeTasks.clear();
            events.finish();
            DEVICE_IN_USE.set(false);
        }
    }

    private void pollUntilClosed() {
        long interval = options.pollInterval().toNanos();
        long nextPoll = System.nanoTime();
        while (!closeRequested.get()) {
            long wait = nextPoll - System.nanoTime();
            Runnable task = null;
            try {
                task = wait > 0 ? nativeTasks.poll(wait, TimeUnit.NANOSECONDS) : nativeTasks.poll();
            } catch (InterruptedException e) {
                closeRequested.set(true);
            }
            if (task != null) {
                task.run();
            } else if (!closeRequested.get()) {
                pollStates();
                nextPoll = Math.max(nextPoll + interval, System.nanoTime());
            }
        }
    }

    private void pollStates() {
        int deviceState = VelnorTolvex.TolvexJ_getDeviceConnectedState();
        if (deviceState != lastDeviceState) {
            lastDeviceState = deviceState;
            postStatus(deviceState == CONNECTED ? ReaderStatus.CONNECTED
                    : deviceState == DISCONNECTED ? ReaderStatus.DISCONNECTED
                            : ReaderStatus.DEVICE_ERROR);
        }
        int cardDataState = VelnorTolvex.TolvexJ_getCardDataState();
        if (cardDataState == CARD_DATA_READY) {
            readSwipe();
        } else if (cardDataState == ERROR_STATE && lastCardDataState != ERROR_STATE) {
            postStatus(ReaderStatus.CARD_DATA_ERROR);
        }
        lastCardDataState = cardDataState;
    }

    /** Reads the waiting swipe and clears it right after, so that the next swipe finds room. */
    private void readSwipe() {
        String text = VelnorTolvex.TolvexJ_getCardData();
        int clearStatus = VelnorTolvex.TolvexJ_clearCardData();
        // A swipe that could not be cleared stays ready: it is reported once, not at every poll.
        boolean seenBefore = text.equals(unclearedText);
        unclearedText = clearStatus == 0 ? null : text;
        if (seenBefore) {
            return;
        }
        if (clearStatus != 0) {
            postError(new TolvexException("clearing the card data failed", clearStatus));
        }
        if (text.isEmpty()) {
            postError(new TolvexException("the reader had a swipe ready but gave no card data"));
            return;
        }
        Swipe swipe;
        try {
            swipe = Swipe.parse(text);
        } catch (MalformedCardDataException e) {
            postError(e);
            return;
        }
        swipe.ksn().ifPresent(ksn -> {
            if (lastKsn != null) {
                long lost = lastKsn.usableCountersBefore(ksn);
                if (lost > 0) {
                    postError(new LostSwipeException(lastKsn, ksn, lost));
                }
            }
            lastKsn = ksn;
        });
        while (awaitedSwipes.size() >= AWAITED_SWIPES_KEPT) {
            awaitedSwipes.poll();
        }
        awaitedSwipes.add(swipe);
        SwipeListener listener = options.swipeListener();
        events.post(() -> listener.onSwipe(swipe));
    }

    private void postStatus(ReaderStatus status) {
        StatusListener listener = options.statusListener();
        events.post(() -> listener.onStatus(status));
    }

    private void postError(TolvexException error) {
        ErrorListener listener = options.errorListener();
        events.post(() -> listener.onError(error));
    }
}

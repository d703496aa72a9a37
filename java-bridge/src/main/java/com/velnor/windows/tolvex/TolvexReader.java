package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.EventDispatcher;
import com.velnor.windows.tolvex.internal.ModifiedUtf8;
import com.velnor.windows.tolvex.internal.NativeLibraries;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.time.Duration;
import java.time.Instant;
import java.util.ArrayDeque;
import java.util.Iterator;
import java.util.Objects;
import java.util.Optional;
import java.util.OptionalLong;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CompletionException;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import java.util.function.Supplier;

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
 * <p>Around a sale: {@link #disableSwipes()} between sales (swipes then are discarded and
 * counted), {@link #enableSwipes()} when one begins, and {@link #awaitSwipe} for the swipe made
 * after that; {@link #clearPendingSwipes()} drops whatever came before.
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

    /** A swipe with its place in the order the reader's thread read them. */
    private record Received(long number, Swipe swipe) {
    }

    private final ReaderOptions options;
    private final EventDispatcher events;
    private final LinkedBlockingQueue<Runnable> nativeTasks = new LinkedBlockingQueue<>();
    // Guarded by itself; waited on for the next swipe.
    private final ArrayDeque<Received> awaitedSwipes = new ArrayDeque<>();
    private final Set<CompletableFuture<?>> pendingCommands = ConcurrentHashMap.newKeySet();
    private final CompletableFuture<Integer> openStatus = new CompletableFuture<>();
    private final AtomicBoolean closeRequested = new AtomicBoolean();
    private final AtomicLong discardedSwipes = new AtomicLong();
    private final Thread nativeThread;
    private volatile boolean swipesEnabled = true;
    private volatile ReaderStatus status = ReaderStatus.DISCONNECTED;

    // Owned by the native thread.
    private int lastDeviceState = -1;
    private int lastCardDataState = -1;
    private long swipesRead;
    private Ksn lastKsn;
    private String unclearedText;

    private TolvexReader(ReaderOptions options) {
        this.options = options;
        events = new EventDispatcher(options.executor().orElse(null), "tolvex-events",
                options.eventQueueCapacity(), options.errorListener(),
                () -> DEVICE_IN_USE.set(false));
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
     * Waits for a swipe read after this call, for flows that need no listener: the start of a
     * sale. Whatever the reader holds when the call begins is read first and left out, so a
     * swipe from before the sale is never returned.
     *
     * @param timeout how long to wait at most
     * @return the swipe, or empty when none came in time or the reader is closed
     * @throws InterruptedException when the waiting thread is interrupted
     */
    public Optional<Swipe> awaitSwipe(Duration timeout) throws InterruptedException {
        long deadline = System.nanoTime() + timeout.toNanos();
        OptionalLong readBefore = readNow(timeout);
        if (readBefore.isEmpty()) {
            return Optional.empty();
        }
        return takeSwipe(readBefore.getAsLong(), deadline);
    }

    /**
     * Waits for a swipe, taking first the oldest one kept from before this call (the latest 64
     * read while swipes were enabled are kept until taken or cleared).
     *
     * @param timeout how long to wait at most
     * @return the swipe, or empty when none came in time or the reader is closed
     * @throws InterruptedException when the waiting thread is interrupted
     */
    public Optional<Swipe> awaitPendingSwipe(Duration timeout) throws InterruptedException {
        return takeSwipe(0, System.nanoTime() + timeout.toNanos());
    }

    /** Takes the oldest kept swipe read after the first {@code readBefore}, waiting for one. */
    private Optional<Swipe> takeSwipe(long readBefore, long deadline) throws InterruptedException {
        synchronized (awaitedSwipes) {
            while (true) {
                for (Iterator<Received> kept = awaitedSwipes.iterator(); kept.hasNext(); ) {
                    Received received = kept.next();
                    if (received.number() > readBefore) {
                        kept.remove();
                        return Optional.of(received.swipe());
                    }
                }
                long left = deadline - System.nanoTime();
                if (left <= 0 || closeRequested.get()) {
                    return Optional.empty();
                }
                TimeUnit.NANOSECONDS.timedWait(awaitedSwipes, left);
            }
        }
    }

    /**
     * Has the reader's thread read what the reader holds now (a swipe is then posted and kept
     * like any other) and returns how many swipes it has read in all; empty when the reader
     * closed or did not get to it within {@code timeout}.
     */
    private OptionalLong readNow(Duration timeout) throws InterruptedException {
        CompletableFuture<Long> read = new CompletableFuture<>();
        if (!runOnReaderThread(read, () -> {
            pollStates();
            read.complete(swipesRead);
        })) {
            return OptionalLong.empty();
        }
        try {
            return OptionalLong.of(read.get(timeout.toNanos(), TimeUnit.NANOSECONDS));
        } catch (TimeoutException | ExecutionException e) {
            return OptionalLong.empty();
        } finally {
            pendingCommands.remove(read);
        }
    }

    /**
     * Discards every swipe not yet taken: the one the reader holds now, those kept for
     * {@link #awaitPendingSwipe} and those still waiting for the swipe listener.
     *
     * @throws IllegalStateException when the reader is closed
     * @throws TolvexException       when the reader's thread does not get to it within the
     *                               command time-out, or the waiting thread is interrupted
     */
    public void clearPendingSwipes() {
        onReaderThread(() -> pollStates());
        events.discardSwipes();
        synchronized (awaitedSwipes) {
            awaitedSwipes.clear();
        }
    }

    /**
     * Arms the reader: swipes read from now on are delivered. Whatever the reader holds when the
     * call begins, read while it was disarmed, is discarded first.
     *
     * @throws IllegalStateException when the reader is closed
     * @throws TolvexException       when the reader's thread does not get to it within the
     *                               command time-out, or the waiting thread is interrupted
     */
    public void enableSwipes() {
        onReaderThread(() -> {
            pollStates();
            swipesEnabled = true;
        });
    }

    /**
     * Disarms the reader: swipes read from now on are discarded and counted
     * ({@link #discardedSwipes()}), never delivered, until {@link #enableSwipes()}. State
     * changes and errors are still reported.
     */
    public void disableSwipes() {
        swipesEnabled = false;
    }

    /**
     * Whether swipes are delivered.
     *
     * @return false between {@link #disableSwipes()} and {@link #enableSwipes()}
     */
    public boolean swipesEnabled() {
        return swipesEnabled;
    }

    /**
     * Swipes read while the reader was disarmed, and so never delivered.
     *
     * @return how many since the reader opened
     */
    public long discardedSwipes() {
        return discardedSwipes.get();
    }

    /**
     * Swipes dropped because the listeners fell behind and the event queue was full (each run
     * of them also reported as a {@link SwipesDroppedException}).
     *
     * @return how many since the reader opened
     */
    public long droppedSwipes() {
        return events.droppedSwipes();
    }

    /**
     * The events waiting for the listeners now.
     *
     * @return from 0 to about the event queue's capacity (status events are never dropped, so
     *         they may exceed it)
     */
    public int pendingEvents() {
        return events.pendingEvents();
    }

    /**
     * The reader's state as last polled: {@code CONNECTED}, {@code DISCONNECTED} or
     * {@code DEVICE_ERROR}.
     *
     * @return the state; {@code DISCONNECTED} once closed
     */
    public ReaderStatus status() {
        return status;
    }

    /**
     * Asks the reader about itself: its product id and its reply to "version".
     *
     * @return what the reader reports
     * @throws IllegalStateException when the reader is closed
     * @throws TolvexException       when the reader does not answer within the command time-out
     */
    public DeviceInfo deviceInfo() {
        return command(() -> {
            String version = VelnorTolvex.TolvexJ_SendCommand("version", "version".length());
            return new DeviceInfo(Integer.parseInt(VelnorTolvex.TolvexJ_getProductID()),
                    version.startsWith("ERROR") ? "" : version);
        });
    }

    /**
     * Sends a command to the reader and returns its reply. The text goes as the JVM's modified
     * UTF-8, all of it: its length is counted here.
     *
     * @param command the command text, e.g. "version"
     * @return the reader's reply, "" when it gives none
     * @throws TolvexException       when the reader does not answer within the command time-out
     * @throws IllegalStateException when the reader is closed, before or while it waits
     */
    public String sendCommand(String command) {
        Objects.requireNonNull(command, "command");
        return command(() -> VelnorTolvex.TolvexJ_SendCommand(command,
                ModifiedUtf8.byteLength(command)));
    }

    /** Runs a call on the reader's thread and waits for its result, as a command does. */
    private <T> T command(Supplier<T> call) {
        CompletableFuture<T> reply = new CompletableFuture<>();
        if (!runOnReaderThread(reply, () -> reply.complete(call.get()))) {
            throw closed();
        }
        Duration timeout = options.commandTimeout();
        try {
            return reply.get(timeout.toNanos(), TimeUnit.NANOSECONDS);
        } catch (TimeoutException e) {
            throw new TolvexException("the reader did not answer within " + timeout, e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new TolvexException("interrupted while waiting for the reader's reply", e);
        } catch (ExecutionException e) {
            if (e.getCause() instanceof IllegalStateException closed) {
                throw new IllegalStateException(closed.getMessage(), e);
            }
            throw new TolvexException("the command failed", e.getCause());
        } finally {
            pendingCommands.remove(reply);
        }
    }

    private void onReaderThread(Runnable call) {
        command(() -> {
            call.run();
            return null;
        });
    }

    /**
     * Queues a call for the reader's thread, to be failed at once by close(); false when the
     * reader is closed already.
     */
    private boolean runOnReaderThread(CompletableFuture<?> result, Runnable call) {
        pendingCommands.add(result);
        if (closeRequested.get() || !nativeThread.isAlive()) {
            pendingCommands.remove(result);
            return false;
        }
        nativeTasks.add(() -> {
            if (!result.isDone()) {
                try {
                    call.run();
                } catch (RuntimeException e) {
                    result.completeExceptionally(e);
                }
            }
        });
        // close() may have failed the pending calls just before this one was added.
        if (closeRequested.get()) {
            result.completeExceptionally(closed());
        }
        return true;
    }

    private static IllegalStateException closed() {
        return new IllegalStateException("the reader is closed");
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
     * Closes the reader. Commands still waiting fail at once with an
     * {@link IllegalStateException}; the reader's thread finishes the library call it is in,
     * closes the device and ends. Then the listener in progress is waited for, and the events
     * still queued are delivered or discarded as {@link ReaderOptions.Builder#queuedEventsOnClose}
     * says. No listener of this reader runs after close() returns, except the one that calls
     * it. Idempotent; safe from any thread, listeners included.
     */
    @Override
    public void close() {
        if (closeRequested.compareAndSet(false, true)) {
            for (CompletableFuture<?> command : pendingCommands) {
                command.completeExceptionally(
                        new IllegalStateException("the reader was closed before it answered"));
            }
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
        status = ReaderStatus.DISCONNECTED;
        synchronized (awaitedSwipes) {
            awaitedSwipes.notifyAll();
        }
        events.finish(options.queuedEventsOnClose() == ReaderOptions.QueuedEventsOnClose.DELIVER);
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    private void runNativeThread() {
        try {
            int openResult = VelnorTolvex.TolvexJ_openDevice(options.deviceName());
            if (openResult == 0) {
                // status() is right from the moment open() returns.
                pollDeviceState();
            }
            openStatus.complete(openResult);
            if (openResult == 0) {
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
            // Calls that arrived too late are not run: close() failed them.
            nativeTasks.clear();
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
        pollDeviceState();
        int cardDataState = VelnorTolvex.TolvexJ_getCardDataState();
        if (cardDataState == CARD_DATA_READY) {
            readSwipe();
        } else if (cardDataState == ERROR_STATE && lastCardDataState != ERROR_STATE) {
            postStatus(ReaderStatus.CARD_DATA_ERROR);
        }
        lastCardDataState = cardDataState;
    }

    private void pollDeviceState() {
        int deviceState = VelnorTolvex.TolvexJ_getDeviceConnectedState();
        if (deviceState != lastDeviceState) {
            lastDeviceState = deviceState;
            status = deviceState == CONNECTED ? ReaderStatus.CONNECTED
                    : deviceState == DISCONNECTED ? ReaderStatus.DISCONNECTED
                            : ReaderStatus.DEVICE_ERROR;
            postStatus(status);
        }
    }

    /** Reads the waiting swipe and clears it right after, so that the next swipe finds room. */
    private void readSwipe() {
        String text = VelnorTolvex.TolvexJ_getCardData();
        Instant receivedAt = Instant.now();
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
            swipe = Swipe.parse(text, options.dukptForm(), receivedAt);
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
        swipesRead++;
        if (!swipesEnabled) {
            discardedSwipes.incrementAndGet();
            return;
        }
        SwipeListener listener = options.swipeListener();
        events.post(EventDispatcher.Kind.SWIPE, () -> listener.onSwipe(swipe));
        synchronized (awaitedSwipes) {
            while (awaitedSwipes.size() >= AWAITED_SWIPES_KEPT) {
                awaitedSwipes.poll();
            }
            awaitedSwipes.add(new Received(swipesRead, swipe));
            awaitedSwipes.notifyAll();
        }
    }

    private void postStatus(ReaderStatus status) {
        StatusListener listener = options.statusListener();
        events.post(EventDispatcher.Kind.STATUS, () -> listener.onStatus(status));
    }

    private void postError(TolvexException error) {
        ErrorListener listener = options.errorListener();
        events.post(EventDispatcher.Kind.ERROR, () -> listener.onError(error));
    }
}

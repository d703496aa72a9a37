package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.Waits;
import java.time.Duration;
import java.util.Objects;
import java.util.Optional;

/**
 * The card reader, open. A thread of its own makes every call into the reader library: it asks
 * for the reader's states at the poll interval, reads and clears each swipe at once, and hands
 * swipes, state changes and failures to the listeners of the {@link ReaderOptions}, in order and
 * never on that thread.
 *
 * <p>A sale, without listeners:
 *
 * <pre>{@code
 * reader.enableOneSwipe();                     // a clean start, for this customer's swipe
 * try {
 *     Optional<Swipe> swipe = reader.awaitSwipe(Duration.ofSeconds(30));
 *     // empty: nobody swiped in time
 * } catch (SwipeNotReadException e) {
 *     // e.reason(): CARD_NOT_READ (swipe again), READER_DISCONNECTED or READER_FAULT
 * } finally {
 *     reader.disableSwipes();                  // between sales, swipes are discarded
 * }
 * }</pre>
 *
 * <p>At open the reader is asked for its DUKPT form, and each swipe is labelled with it; a
 * reader set to another form than the options name is refused ({@link ReaderFormMismatchException}).
 * {@link #health()} tells how the reader and its key stand.
 *
 * <p>The reader library serves one device per process, so one reader may be open at a time in
 * the process, whatever the class loader that opens it.
 */
public final class TolvexReader implements AutoCloseable {
    private final ReaderParts parts;

    private TolvexReader(ReaderParts parts) {
        this.parts = parts;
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
     * Loads the native libraries if need be, opens the reader, asks it for its DUKPT form and
     * starts its thread. The first status event reports the reader's state after opening.
     *
     * @param options the device, the poll interval, the listeners and their executor
     * @return the open reader
     * @throws OpenFailedException         when the reader library would not open the device
     * @throws ReaderFormMismatchException when the reader's DUKPT form is not the options' (the
     *                                     reader is closed again)
     * @throws TolvexException             when the reader did not tell its form, or this process
     *                                     cannot claim the reader
     * @throws NativeLoadException         when a native library could not be loaded
     * @throws IllegalStateException       when a reader is open already in this process, by this
     *                                     class loader or another
     */
    public static TolvexReader open(ReaderOptions options) {
        Objects.requireNonNull(options, "options");
        return new TolvexReader(ReaderParts.open(options));
    }

    /**
     * Waits for the sale's swipe: the first one since the reader was armed
     * ({@link #enableSwipes()}, {@link #enableOneSwipe()}, or open), including one made before
     * this call, and never one from before arming. The wait ends at once, with a
     * {@link SwipeNotReadException} saying which, when the card is not read, the reader is
     * unplugged or it reports a fault (and when it is unplugged or faulty as the call begins).
     * The sale's swipe is returned here even when a swipe listener was called for it too.
     *
     * @param timeout how long to wait at most; a duration too long to count (such as
     *                {@code ChronoUnit.FOREVER.getDuration()}) waits without limit
     * @return the swipe, or empty when none came in time or the reader is closed
     * @throws SwipeNotReadException when the wait ended without a swipe, and why
     * @throws InterruptedException  when the waiting thread is interrupted
     */
    public Optional<Swipe> awaitSwipe(Duration timeout) throws InterruptedException {
        long deadline = Waits.deadline(timeout);
        return parts.commands.readNow(timeout) ? parts.mailbox.awaitSwipe(deadline)
                : Optional.empty();
    }

    /**
     * Waits for a swipe, taking first the oldest one kept (the latest 64 read while the reader
     * was armed are kept until taken, cleared or armed again; with a swipe listener, only the
     * first since arming, one that came while a call waited, and others as
     * {@link ReaderOptions.Builder#keepDeliveredSwipes} says). Failures do not end this wait.
     *
     * @param timeout how long to wait at most; one too long to count waits without limit
     * @return the swipe, or empty when none came in time or the reader is closed
     * @throws InterruptedException when the waiting thread is interrupted
     */
    public Optional<Swipe> awaitPendingSwipe(Duration timeout) throws InterruptedException {
        return parts.mailbox.awaitPending(Waits.deadline(timeout));
    }

    /**
     * Discards every swipe not yet taken: the one the reader holds now, those kept for the
     * awaiting calls and those still waiting for the swipe listener.
     *
     * @throws IllegalStateException when the reader is closed
     * @throws TolvexException       when the reader's thread does not get to it within the
     *                               command time-out, or the waiting thread is interrupted
     */
    public void clearPendingSwipes() {
        parts.commands.clearPendingSwipes();
    }

    /**
     * Arms the reader for a sale, starting clean: whatever the reader holds, the swipes kept and
     * those not yet delivered to the swipe listener are discarded, as is a failed read from
     * before; swipes read from now on are delivered until {@link #disableSwipes()}.
     *
     * @throws IllegalStateException when the reader is closed
     * @throws TolvexException       when the reader's thread does not get to it within the
     *                               command time-out, or the waiting thread is interrupted
     */
    public void enableSwipes() {
        parts.commands.arm(false);
    }

    /**
     * Arms the reader for one swipe, starting clean as {@link #enableSwipes()} does: the first
     * swipe read is delivered, and the reader is disarmed by it, so that a second customer's
     * swipe is discarded and counted ({@link #discardedSwipes()}).
     *
     * @throws IllegalStateException when the reader is closed
     * @throws TolvexException       when the reader's thread does not get to it within the
     *                               command time-out, or the waiting thread is interrupted
     */
    public void enableOneSwipe() {
        parts.commands.arm(true);
    }

    /**
     * Disarms the reader: swipes read from now on are discarded and counted
     * ({@link #discardedSwipes()}), never delivered, until the reader is armed again. State
     * changes and errors are still reported.
     */
    public void disableSwipes() {
        parts.mailbox.disarm();
    }

    /**
     * Whether swipes are delivered.
     *
     * @return false once disarmed, and after the one swipe of {@link #enableOneSwipe()}
     */
    public boolean swipesEnabled() {
        return parts.mailbox.armed();
    }

    /**
     * Swipes read while the reader was disarmed, and so never delivered.
     *
     * @return how many since the reader opened
     */
    public long discardedSwipes() {
        return parts.polling.discardedSwipes();
    }

    /**
     * Swipes dropped because the listeners fell behind and the event queue was full (each run
     * of them also reported as a {@link SwipesDroppedException}).
     *
     * @return how many since the reader opened
     */
    public long droppedSwipes() {
        return parts.events.droppedSwipes();
    }

    /**
     * The events waiting for the listeners now.
     *
     * @return from 0 to about the event queue's capacity (status events are never dropped, so
     *         they may exceed it)
     */
    public int pendingEvents() {
        return parts.events.pendingEvents();
    }

    /**
     * The events that {@link #close()} did not deliver: discarded as
     * {@link ReaderOptions.Builder#queuedEventsOnClose} asked, or dropped when the close
     * time-out ran out.
     *
     * @return how many; 0 before close
     */
    public long undeliveredAtClose() {
        return parts.undeliveredAtClose();
    }

    /**
     * The reader's state as last polled: {@code CONNECTED}, {@code DISCONNECTED} or
     * {@code DEVICE_ERROR}.
     *
     * @return the state; {@code DISCONNECTED} once closed
     */
    public ReaderStatus status() {
        return parts.polling.status();
    }

    /**
     * Asks the reader how it stands: its states, its DUKPT form, how many swipes its key has
     * left (with a warning when they run low) and its version.
     *
     * @return the reader's health now
     * @throws IllegalStateException when the reader is closed
     * @throws TolvexException       when the reader does not answer within the command time-out
     */
    public ReaderHealth health() {
        return parts.commands.health();
    }

    /**
     * Asks the reader about itself: its product id and its reply to "version".
     *
     * @return what the reader reports
     * @throws IllegalStateException when the reader is closed
     * @throws TolvexException       when the reader does not answer within the command time-out
     */
    public DeviceInfo deviceInfo() {
        return parts.commands.deviceInfo();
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
        return parts.commands.send(command);
    }

    /**
     * Whether {@link #close()} has been called.
     *
     * @return true once closing began
     */
    public boolean isClosed() {
        return parts.closeRequested();
    }

    /**
     * Closes the reader, within the close time-out ({@link ReaderOptions.Builder#closeTimeout},
     * 3 s by default) whatever the listeners do. Commands still waiting fail at once with an
     * {@link IllegalStateException}, and waits for a swipe end; the reader's thread finishes the
     * library call it is in, closes the device and ends. Then the listener in progress is waited
     * for, and the events still queued are delivered or discarded as
     * {@link ReaderOptions.Builder#queuedEventsOnClose} says, until the time-out runs out.
     *
     * <p>When it runs out, close() returns all the same: the events still queued are dropped and
     * counted ({@link #undeliveredAtClose()}), and a listener still running (one that waits for
     * the very thread that calls close(), as an invoke-and-wait on the UI thread does) is left
     * to finish on its thread: it gets no event after that, the reader is closed under it, and
     * a new reader may be opened meanwhile. Rather than a listener that waits for the UI
     * thread, give the options the till's own executor (e.g. the UI toolkit's
     * {@code invokeLater}), so that listeners run on that thread and never wait for it.
     *
     * <p>Idempotent; safe from any thread, listeners included (a listener's close() discards the
     * queued events, since it cannot wait for itself).
     */
    @Override
    public void close() {
        parts.close();
    }
}

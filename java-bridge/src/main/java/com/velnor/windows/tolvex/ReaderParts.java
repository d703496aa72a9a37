package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.CloseOnce;
import com.velnor.windows.tolvex.internal.EventDispatcher;
import com.velnor.windows.tolvex.internal.NativeLibraries;
import com.velnor.windows.tolvex.internal.ProcessClaim;
import com.velnor.windows.tolvex.internal.ReaderThread;

/**
 * The parts of an open reader wired together, and the order they start and stop in: the process's
 * claim on the reader, the reader's thread and its polling, the sale's mailbox, the command round
 * trips and the listeners' dispatcher. {@link TolvexReader} is its public face.
 */
final class ReaderParts {
    final EventDispatcher events;
    final SaleMailbox mailbox;
    final ReaderPolling polling;
    final ReaderCommands commands;
    private final ReaderOptions options;
    private final ReaderThread thread;
    private final ProcessClaim claim;
    private final CloseOnce closing = new CloseOnce();
    private volatile long undeliveredAtClose;

    private ReaderParts(ReaderOptions options, ProcessClaim claim) {
        this.options = options;
        this.claim = claim;
        events = new EventDispatcher(options.executor().orElse(null), "tolvex-events",
                options.eventQueueCapacity(), options.settings().errorListener);
        mailbox = new SaleMailbox(
                options.keepDeliveredSwipes() || !options.settings().hasSwipeListener());
        polling = new ReaderPolling(options, events, mailbox);
        thread = new ReaderThread("tolvex-reader", options.pollInterval(), polling);
        commands = new ReaderCommands(thread, polling, events, mailbox, options.commandTimeout());
    }

    /**
     * Loads the native libraries if need be, claims the reader for this process, opens it on its
     * thread (which asks it for its DUKPT form) and starts delivering events; a reader that did not
     * open is closed again, its claim given back.
     */
    static ReaderParts open(ReaderOptions options) {
        NativeLibraries.load();
        ReaderParts reader = new ReaderParts(options, ProcessClaim.acquire());
        int status;
        try {
            status = reader.thread.start();
        } catch (RuntimeException e) {
            reader.close(false);
            throw e;
        }
        if (status != 0) {
            reader.close(false);
            throw new OpenFailedException(options.deviceName(), status);
        }
        reader.events.start();
        return reader;
    }

    boolean closeRequested() {
        return closing.requested();
    }

    long undeliveredAtClose() {
        return undeliveredAtClose;
    }

    /** Closes as the options say to treat the events still queued. */
    void close() {
        close(options.queuedEventsOnClose() == ReaderOptions.QueuedEventsOnClose.DELIVER);
    }

    // A reader that did not open tells its listeners nothing. A second close() returns once the
    // first is done, unless a listener calls it: the first may be waiting for that very listener.
    private void close(boolean deliverQueued) {
        closing.close(() -> {
            try {
                thread.stop();
                polling.closed();
                mailbox.close();
                undeliveredAtClose = events.finish(deliverQueued, options.closeTimeout());
            } finally {
                claim.close();
            }
        }, events::onDeliveryThread);
    }
}

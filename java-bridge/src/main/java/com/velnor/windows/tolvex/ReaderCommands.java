package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.EventDispatcher;
import com.velnor.windows.tolvex.internal.ModifiedUtf8;
import com.velnor.windows.tolvex.internal.ReaderThread;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.time.Duration;
import java.util.Objects;
import java.util.function.Supplier;

/**
 * The round trips of the till's threads to the reader's thread: each call runs there, between two
 * polls, and its caller waits for it at most the command time-out. Arming reads what the reader
 * holds first, so that a swipe from before is discarded rather than taken for the sale's.
 */
final class ReaderCommands {
    private final ReaderThread thread;
    private final ReaderPolling polling;
    private final EventDispatcher events;
    private final SaleMailbox mailbox;
    private final Duration timeout;

    ReaderCommands(ReaderThread thread, ReaderPolling polling, EventDispatcher events,
            SaleMailbox mailbox, Duration timeout) {
        this.thread = thread;
        this.polling = polling;
        this.events = events;
        this.mailbox = mailbox;
        this.timeout = timeout;
    }

    /**
     * Has the reader's thread read what the reader holds now (a swipe is then kept like any
     * other), waiting at most {@code wait} or the command time-out; false when the reader is
     * closed.
     */
    boolean readNow(Duration wait) {
        try {
            run(polling::pollStates, wait.compareTo(timeout) < 0 ? wait : timeout);
            return true;
        } catch (IllegalStateException closed) {
            return false;
        } catch (TolvexException late) {
            // The wait goes on: the next poll reads it.
            return true;
        }
    }

    /** Discards every swipe not yet taken, the one the reader holds now included. */
    void clearPendingSwipes() {
        run(polling::pollStates, timeout);
        events.discardSwipes();
        mailbox.clear();
    }

    /** Starts a sale clean, armed for every swipe or for one. */
    void arm(boolean forOneSwipe) {
        run(() -> {
            polling.pollStates();
            events.discardSwipes();
            mailbox.arm(forOneSwipe);
        }, timeout);
    }

    ReaderHealth health() {
        return call(polling::health);
    }

    DeviceInfo deviceInfo() {
        return call(() -> {
            String version = VelnorTolvex.TolvexJ_SendCommand("version", "version".length());
            return new DeviceInfo(Integer.parseInt(VelnorTolvex.TolvexJ_getProductID()),
                    version.startsWith("ERROR") ? "" : version);
        });
    }

    /** Sends the text as the JVM's modified UTF-8, all of it: its length is counted here. */
    String send(String command) {
        Objects.requireNonNull(command, "command");
        return call(() -> VelnorTolvex.TolvexJ_SendCommand(command,
                ModifiedUtf8.byteLength(command)));
    }

    private <T> T call(Supplier<T> call) {
        return thread.call(call, timeout);
    }

    private void run(Runnable call, Duration wait) {
        thread.call(() -> {
            call.run();
            return null;
        }, wait);
    }
}

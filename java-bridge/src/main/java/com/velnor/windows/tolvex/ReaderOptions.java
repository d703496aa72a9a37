package com.velnor.windows.tolvex;

import java.time.Duration;
import java.util.Optional;
import java.util.concurrent.Executor;

/**
 * How {@link TolvexReader#open(ReaderOptions)} opens the reader and where its events go. Built
 * with {@link #builder()}; every setting has a default.
 */
public final class ReaderOptions {
    /** How often the reader is asked for news unless told otherwise: 50 ms. */
    public static final Duration DEFAULT_POLL_INTERVAL = Duration.ofMillis(50);
    /** How long a command may take unless told otherwise: 5 s. */
    public static final Duration DEFAULT_COMMAND_TIMEOUT = Duration.ofSeconds(5);
    /** How many events may wait for the listeners unless told otherwise: 256. */
    public static final int DEFAULT_EVENT_QUEUE_CAPACITY = 256;
    /** How long {@link TolvexReader#close()} waits for the listeners unless told otherwise: 3 s. */
    public static final Duration DEFAULT_CLOSE_TIMEOUT = Duration.ofSeconds(3);
    /**
     * At how many swipes left on the reader's key {@link TolvexReader#health()} warns unless
     * told otherwise: 10,000 (weeks of a busy till, to have the key renewed in time).
     */
    public static final long DEFAULT_KEY_WARNING_THRESHOLD = 10_000;

    /** What {@link TolvexReader#close()} does with the events still waiting for the listeners. */
    public enum QueuedEventsOnClose {
        /** They are delivered before close() returns (the default). */
        DELIVER,
        /**
         * They are discarded: close() returns as soon as the listener in progress does (or its
         * close time-out runs out).
         */
        DISCARD
    }

    private final ReaderSettings settings;

    private ReaderOptions(ReaderSettings settings) {
        this.settings = settings;
    }

    /**
     * A builder with every default: the library's default device, polling every 50 ms, events
     * on a thread of the reader's own, no listeners.
     *
     * @return a new builder
     */
    public static Builder builder() {
        return new Builder();
    }

    /** {@return the device name handed to the reader library: "" for its default device} */
    public String deviceName() {
        return settings.deviceName;
    }

    /** {@return how often the reader is asked for its states} */
    public Duration pollInterval() {
        return settings.pollInterval;
    }

    /** {@return how long {@link TolvexReader#sendCommand(String)} waits for a reply} */
    public Duration commandTimeout() {
        return settings.commandTimeout;
    }

    /** {@return where listeners run: the executor, or empty for a thread of the reader's own} */
    public Optional<Executor> executor() {
        return Optional.ofNullable(settings.executor);
    }

    /** {@return how many events may wait for the listeners} */
    public int eventQueueCapacity() {
        return settings.eventQueueCapacity;
    }

    /** {@return what closing does with the events still waiting: deliver or discard} */
    public QueuedEventsOnClose queuedEventsOnClose() {
        return settings.queuedEventsOnClose;
    }

    /** {@return how long {@link TolvexReader#close()} waits for the listeners at most} */
    public Duration closeTimeout() {
        return settings.closeTimeout;
    }

    /**
     * {@return whether swipes the swipe listener was called for are also kept for
     * {@link TolvexReader#awaitPendingSwipe} and {@link TolvexReader#awaitSwipe}: false unless
     * asked}
     */
    public boolean keepDeliveredSwipes() {
        return settings.keepDeliveredSwipes;
    }

    /** {@return at how many swipes left on the reader's key {@link TolvexReader#health()} warns} */
    public long keyWarningThreshold() {
        return settings.keyWarningThreshold;
    }

    /**
     * {@return the DUKPT form the reader must be set to, or empty to take the one the reader
     * reports at open}
     */
    public Optional<DukptForm> dukptForm() {
        return Optional.ofNullable(settings.dukptForm);
    }

    /**
     * {@return the settings in words, without the listeners' or executor's insides: e.g.
     * {@code ReaderOptions[deviceName="", pollInterval=PT0.05S, ...]}; options hold no secret}
     */
    @Override
    public String toString() {
        return settings.toString();
    }

    /** The settings as built, listeners included, for the SDK's own parts to read. */
    ReaderSettings settings() {
        return settings;
    }

    /** Collects the settings; {@link #build()} makes the options. */
    public static final class Builder {
        private final ReaderSettings settings = new ReaderSettings();

        private Builder() {
        }

        /**
         * The device to open.
         *
         * @param deviceName the name the reader library knows it by; "" for its default
         * @return this builder
         */
        public Builder deviceName(String deviceName) {
            settings.deviceName(deviceName);
            return this;
        }

        /**
         * How often to ask the reader for news. A swipe waits at most this long before its
         * listener is called; a reader that swipes faster than this loses swipes: the reader
         * keeps one. An encrypting reader numbers its swipes (the key serial number's counter),
         * so a gap is reported as {@link LostSwipeException}; at the clear level, or when the
         * reader could not encrypt, nothing numbers them and a swipe overwritten between two
         * polls cannot be detected at all.
         *
         * @param pollInterval from 1 ms to one minute
         * @return this builder
         */
        public Builder pollInterval(Duration pollInterval) {
            settings.pollInterval(pollInterval);
            return this;
        }

        /**
         * How long to wait for the reply to a command.
         *
         * @param commandTimeout a positive duration
         * @return this builder
         */
        public Builder commandTimeout(Duration commandTimeout) {
            settings.commandTimeout(commandTimeout);
            return this;
        }

        /**
         * Where to run the listeners. Events reach them one at a time, in order, whatever the
         * executor; never on the thread that talks to the reader.
         *
         * @param executor e.g. a GUI toolkit's event-thread executor
         * @return this builder
         */
        public Builder executor(Executor executor) {
            settings.executor(executor);
            return this;
        }

        /**
         * How many events may wait for the listeners. When a slow listener lets the queue fill,
         * the oldest waiting swipes are dropped to make room, and each run of drops is reported
         * as one {@link SwipesDroppedException} error event naming how many; status events are
         * never dropped. {@link TolvexReader#pendingEvents()} and
         * {@link TolvexReader#droppedSwipes()} tell how it stands.
         *
         * @param capacity at least 1 (default 256)
         * @return this builder
         */
        public Builder eventQueueCapacity(int capacity) {
            settings.eventQueueCapacity(capacity);
            return this;
        }

        /**
         * What {@link TolvexReader#close()} does with the events still waiting for the
         * listeners once the listener in progress has returned: deliver them (the default), for
         * at most the {@link #closeTimeout close time-out}, or discard them. A close() called
         * from a listener discards them, since it cannot wait for itself.
         *
         * @param policy deliver or discard
         * @return this builder
         */
        public Builder queuedEventsOnClose(QueuedEventsOnClose policy) {
            settings.queuedEventsOnClose(policy);
            return this;
        }

        /**
         * How long {@link TolvexReader#close()} waits for the listeners: for the one in progress
         * and then, with {@link QueuedEventsOnClose#DELIVER}, for the queued events. When it
         * runs out, close() returns: the events still queued are dropped and counted
         * ({@link TolvexReader#undeliveredAtClose()}), and a listener still running is left to
         * finish on its thread, with no event after it.
         *
         * @param closeTimeout zero or more (default 3 s)
         * @return this builder
         */
        public Builder closeTimeout(Duration closeTimeout) {
            settings.closeTimeout(closeTimeout);
            return this;
        }

        /**
         * Whether swipes delivered to the swipe listener are also kept for
         * {@link TolvexReader#awaitPendingSwipe} and {@link TolvexReader#awaitSwipe}. Without a
         * swipe listener every swipe is kept (the latest 64); with one, the sale's swipe (the
         * first since arming) and one that a call waits for when it comes are kept, and any
         * other only until its listener call returns, unless this is set, so that a till that
         * handles swipes in its listener does not hold them all in memory.
         *
         * @param keep true to keep them (default false)
         * @return this builder
         */
        public Builder keepDeliveredSwipes(boolean keep) {
            settings.keepDeliveredSwipes(keep);
            return this;
        }

        /**
         * At how many swipes left on the reader's key {@link TolvexReader#health()} warns (a key
         * encrypts a fixed number of swipes: about a million in the TDES forms).
         *
         * @param swipesLeft zero or more (default 10,000)
         * @return this builder
         */
        public Builder keyWarningThreshold(long swipesLeft) {
            settings.keyWarningThreshold(swipesLeft);
            return this;
        }

        /**
         * The DUKPT form the reader must be set to. At open the SDK asks the reader for its form
         * and labels every swipe with the form the reader reports; a reader set to another form
         * than this one is refused at open with a {@link ReaderFormMismatchException} naming
         * both, instead of swipes a back end would decrypt to noise. Unset (the default), the
         * reader's own form is taken.
         *
         * @param form the form the till expects
         * @return this builder
         */
        public Builder dukptForm(DukptForm form) {
            settings.dukptForm(form);
            return this;
        }

        /**
         * The listener for swipes.
         *
         * @param listener called once per swipe
         * @return this builder
         */
        public Builder onSwipe(SwipeListener listener) {
            settings.swipeListener(listener);
            return this;
        }

        /**
         * The listener for the reader's state.
         *
         * @param listener called once per change
         * @return this builder
         */
        public Builder onStatus(StatusListener listener) {
            settings.statusListener(listener);
            return this;
        }

        /**
         * The listener for failures while the reader is open, including a listener's own
         * failure (an {@link Error} too, which never ends delivery) and dropped swipes.
         *
         * @param listener called once per failure
         * @return this builder
         */
        public Builder onError(ErrorListener listener) {
            settings.errorListener(listener);
            return this;
        }

        /**
         * The options as set.
         *
         * @return the options
         */
        public ReaderOptions build() {
            return new ReaderOptions(settings.copy());
        }
    }
}

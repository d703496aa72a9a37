package com.velnor.windows.tolvex;

import java.time.Duration;
import java.util.Objects;
import java.util.Optional;
import java.util.concurrent.Executor;

/**
 * How {@link TolvexReader#open(ReaderOptions)} opens the reader and where its events go. Built
 * with {@link #builder()}; every setting has a default.
 */
public final class ReaderOptions {
    /** How often the reader is asked for news unless told otherwise. */
    public static final Duration DEFAULT_POLL_INTERVAL = Duration.ofMillis(50);
    /** How long a command may take unless told otherwise. */
    public static final Duration DEFAULT_COMMAND_TIMEOUT = Duration.ofSeconds(5);

    private static final SwipeListener NO_SWIPE_LISTENER = swipe -> { };
    private static final StatusListener NO_STATUS_LISTENER = status -> { };
    private static final ErrorListener NO_ERROR_LISTENER = error -> { };

    private final String deviceName;
    private final Duration pollInterval;
    private final Duration commandTimeout;
    private final Executor executor;
    private final SwipeListener swipeListener;
    private final StatusListener statusListener;
    private final ErrorListener errorListener;

    private ReaderOptions(Builder builder) {
        deviceName = builder.deviceName;
        pollInterval = builder.pollInterval;
        commandTimeout = builder.commandTimeout;
        executor = builder.executor;
        swipeListener = builder.swipeListener;
        statusListener = builder.statusListener;
        errorListener = builder.errorListener;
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

    /**
     * The device name handed to the reader library.
     *
     * @return "" for the library's default device
     */
    public String deviceName() {
        return deviceName;
    }

    /**
     * How often the reader is asked for its states.
     *
     * @return the interval
     */
    public Duration pollInterval() {
        return pollInterval;
    }

    /**
     * How long {@link TolvexReader#sendCommand(String)} waits for a reply.
     *
     * @return the time-out
     */
    public Duration commandTimeout() {
        return commandTimeout;
    }

    /**
     * Where listeners run.
     *
     * @return the executor, or empty for a thread of the reader's own
     */
    public Optional<Executor> executor() {
        return Optional.ofNullable(executor);
    }

    SwipeListener swipeListener() {
        return swipeListener;
    }

    StatusListener statusListener() {
        return statusListener;
    }

    ErrorListener errorListener() {
        return errorListener;
    }

    /** Collects the settings; {@link #build()} makes the options. */
    public static final class Builder {
        private String deviceName = "";
        private Duration pollInterval = DEFAULT_POLL_INTERVAL;
        private Duration commandTimeout = DEFAULT_COMMAND_TIMEOUT;
        private Executor executor;
        private SwipeListener swipeListener = NO_SWIPE_LISTENER;
        private StatusListener statusListener = NO_STATUS_LISTENER;
        private ErrorListener errorListener = NO_ERROR_LISTENER;

        private Builder() {
        }

        /**
         * The device to open.
         *
         * @param deviceName the name the reader library knows it by; "" for its default
         * @return this builder
         */
        public Builder deviceName(String deviceName) {
            this.deviceName = Objects.requireNonNull(deviceName, "deviceName");
            return this;
        }

        /**
         * How often to ask the reader for news. A swipe waits at most this long before its
         * listener is called; a reader that swipes faster than this loses swipes (reported as
         * {@link LostSwipeException}).
         *
         * @param pollInterval from 1 ms to one minute
         * @return this builder
         */
        public Builder pollInterval(Duration pollInterval) {
            if (pollInterval.compareTo(Duration.ofMillis(1)) < 0
                    || pollInterval.compareTo(Duration.ofMinutes(1)) > 0) {
                throw new IllegalArgumentException("the poll interval must be from 1 ms to 1 min");
            }
            this.pollInterval = pollInterval;
            return this;
        }

        /**
         * How long to wait for the reply to a command.
         *
         * @param commandTimeout a positive duration
         * @return this builder
         */
        public Builder commandTimeout(Duration commandTimeout) {
            if (commandTimeout.isNegative() || commandTimeout.isZero()) {
                throw new IllegalArgumentException("the command time-out must be positive");
            }
            this.commandTimeout = commandTimeout;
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
            this.executor = Objects.requireNonNull(executor, "executor");
            return this;
        }

        /**
         * The listener for swipes.
         *
         * @param listener called once per swipe
         * @return this builder
         */
        public Builder onSwipe(SwipeListener listener) {
            this.swipeListener = Objects.requireNonNull(listener, "listener");
            return this;
        }

        /**
         * The listener for the reader's state.
         *
         * @param listener called once per change
         * @return this builder
         */
        public Builder onStatus(StatusListener listener) {
            this.statusListener = Objects.requireNonNull(listener, "listener");
            return this;
        }

        /**
         * The listener for failures while the reader is open.
         *
         * @param listener called once per failure
         * @return this builder
         */
        public Builder onError(ErrorListener listener) {
            this.errorListener = Objects.requireNonNull(listener, "listener");
            return this;
        }

        /**
         * The options as set.
         *
         * @return the options
         */
        public ReaderOptions build() {
            return new ReaderOptions(this);
        }
    }
}

package com.velnor.windows.tolvex;

import java.time.Duration;
import java.util.Objects;
import java.util.concurrent.Executor;

/**
 * The settings behind {@link ReaderOptions}: their defaults, the checks a value passes when it is
 * set, and their text. The builder fills one; the options keep a copy of it, never changed, which
 * the SDK's own parts read (the listeners among them).
 */
final class ReaderSettings {
    private static final SwipeListener NO_SWIPE_LISTENER = swipe -> { };
    private static final StatusListener NO_STATUS_LISTENER = status -> { };
    private static final ErrorListener NO_ERROR_LISTENER = error -> { };

    String deviceName = "";
    Duration pollInterval = ReaderOptions.DEFAULT_POLL_INTERVAL;
    Duration commandTimeout = ReaderOptions.DEFAULT_COMMAND_TIMEOUT;
    Executor executor;
    int eventQueueCapacity = ReaderOptions.DEFAULT_EVENT_QUEUE_CAPACITY;
    ReaderOptions.QueuedEventsOnClose queuedEventsOnClose =
            ReaderOptions.QueuedEventsOnClose.DELIVER;
    Duration closeTimeout = ReaderOptions.DEFAULT_CLOSE_TIMEOUT;
    boolean keepDeliveredSwipes;
    long keyWarningThreshold = ReaderOptions.DEFAULT_KEY_WARNING_THRESHOLD;
    DukptForm dukptForm;
    SwipeListener swipeListener = NO_SWIPE_LISTENER;
    StatusListener statusListener = NO_STATUS_LISTENER;
    ErrorListener errorListener = NO_ERROR_LISTENER;

    ReaderSettings copy() {
        ReaderSettings copy = new ReaderSettings();
        copy.deviceName = deviceName;
        copy.pollInterval = pollInterval;
        copy.commandTimeout = commandTimeout;
        copy.executor = executor;
        copy.eventQueueCapacity = eventQueueCapacity;
        copy.queuedEventsOnClose = queuedEventsOnClose;
        copy.closeTimeout = closeTimeout;
        copy.keepDeliveredSwipes = keepDeliveredSwipes;
        copy.keyWarningThreshold = keyWarningThreshold;
        copy.dukptForm = dukptForm;
        copy.swipeListener = swipeListener;
        copy.statusListener = statusListener;
        copy.errorListener = errorListener;
        return copy;
    }

    void deviceName(String name) {
        deviceName = Objects.requireNonNull(name, "deviceName");
    }

    void pollInterval(Duration interval) {
        if (interval.compareTo(Duration.ofMillis(1)) < 0
                || interval.compareTo(Duration.ofMinutes(1)) > 0) {
            throw new IllegalArgumentException("the poll interval must be from 1 ms to 1 min");
        }
        pollInterval = interval;
    }

    void commandTimeout(Duration timeout) {
        if (timeout.isNegative() || timeout.isZero()) {
            throw new IllegalArgumentException("the command time-out must be positive");
        }
        commandTimeout = timeout;
    }

    void executor(Executor where) {
        executor = Objects.requireNonNull(where, "executor");
    }

    void eventQueueCapacity(int capacity) {
        if (capacity < 1) {
            throw new IllegalArgumentException("the event queue capacity must be at least 1");
        }
        eventQueueCapacity = capacity;
    }

    void queuedEventsOnClose(ReaderOptions.QueuedEventsOnClose policy) {
        queuedEventsOnClose = Objects.requireNonNull(policy, "policy");
    }

    void closeTimeout(Duration timeout) {
        if (timeout.isNegative()) {
            throw new IllegalArgumentException("the close time-out cannot be negative");
        }
        closeTimeout = timeout;
    }

    void keepDeliveredSwipes(boolean keep) {
        keepDeliveredSwipes = keep;
    }

    void keyWarningThreshold(long swipesLeft) {
        if (swipesLeft < 0) {
            throw new IllegalArgumentException("the key warning threshold cannot be negative");
        }
        keyWarningThreshold = swipesLeft;
    }

    void dukptForm(DukptForm form) {
        dukptForm = Objects.requireNonNull(form, "form");
    }

    void swipeListener(SwipeListener listener) {
        swipeListener = Objects.requireNonNull(listener, "listener");
    }

    void statusListener(StatusListener listener) {
        statusListener = Objects.requireNonNull(listener, "listener");
    }

    void errorListener(ErrorListener listener) {
        errorListener = Objects.requireNonNull(listener, "listener");
    }

    boolean hasSwipeListener() {
        return swipeListener != NO_SWIPE_LISTENER;
    }

    // Without the listeners' or executor's insides: options hold no secret, but those may.
    @Override
    public String toString() {
        return "ReaderOptions[deviceName=\"" + deviceName + "\", pollInterval=" + pollInterval
                + ", commandTimeout=" + commandTimeout + ", closeTimeout=" + closeTimeout
                + ", executor=" + (executor == null ? "the reader's own thread"
                        : executor.getClass().getName())
                + ", eventQueueCapacity=" + eventQueueCapacity + ", queuedEventsOnClose="
                + queuedEventsOnClose + ", dukptForm="
                + (dukptForm == null ? "the reader's" : dukptForm.readerName())
                + ", keepDeliveredSwipes=" + keepDeliveredSwipes + ", keyWarningThreshold="
                + keyWarningThreshold + ", listeners=" + listenersSet() + "]";
    }

    private String listenersSet() {
        StringBuilder set = new StringBuilder("[");
        set.append(swipeListener != NO_SWIPE_LISTENER ? "swipe" : "");
        set.append(statusListener != NO_STATUS_LISTENER ? (set.length() > 1 ? ", " : "") + "status"
                : "");
        set.append(errorListener != NO_ERROR_LISTENER ? (set.length() > 1 ? ", " : "") + "error"
                : "");
        return set.append("]").toString();
    }
}

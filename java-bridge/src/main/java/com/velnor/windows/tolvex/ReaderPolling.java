package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.EventDispatcher;
import com.velnor.windows.tolvex.internal.ReaderFacts;
import com.velnor.windows.tolvex.internal.ReaderThread;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.time.Instant;
import java.util.Optional;
import java.util.concurrent.atomic.AtomicLong;

/**
 * What the reader's thread does with the device: opens it and learns its DUKPT form
 * ({@link ReaderForm}), polls its two states, reads and clears each swipe at once, has lost ones
 * found ({@link LostSwipes}), and tells a failed library call from a state. Everything here runs
 * on the reader's thread, but for the getters of volatile fields.
 */
final class ReaderPolling implements ReaderThread.Device {
    private static final int DISCONNECTED = ReaderFacts.DEVICE_DISCONNECTED;
    private static final int CONNECTED = ReaderFacts.DEVICE_CONNECTED;
    private static final int NOT_READY = ReaderFacts.CARD_DATA_NOT_READY;
    private static final int READY = ReaderFacts.CARD_DATA_READY;
    private static final int CARD_DATA_ERROR = ReaderFacts.CARD_DATA_ERROR;
    private static final int UNKNOWN = -1;

    private final ReaderOptions options;
    private final EventDispatcher events;
    private final SaleMailbox mailbox;
    private final AtomicLong discardedSwipes = new AtomicLong();
    private volatile ReaderStatus status = ReaderStatus.DISCONNECTED;

    // Owned by the reader's thread.
    private int lastDeviceState = UNKNOWN;
    private int lastCardDataState = UNKNOWN;
    private final LostSwipes lostSwipes = new LostSwipes();
    private String unclearedText;
    private boolean deviceQueryFailing;
    private boolean cardDataQueryFailing;
    private final ReaderForm form;

    ReaderPolling(ReaderOptions options, EventDispatcher events, SaleMailbox mailbox) {
        this.options = options;
        this.events = events;
        this.mailbox = mailbox;
        form = new ReaderForm(options.dukptForm());
    }

    @Override
    public int open() {
        int opened = VelnorTolvex.TolvexJ_openDevice(options.deviceName());
        if (opened != 0) {
            return opened;
        }
        try {
            // status() is right from the moment open() returns.
            pollDeviceState();
            form.learn(query(ReaderConfiguration.QUERY));
        } catch (RuntimeException refused) {
            VelnorTolvex.TolvexJ_closeDevice();
            throw refused;
        }
        return 0;
    }

    @Override
    public void poll() {
        pollStates();
    }

    @Override
    public void close() {
        int closed = VelnorTolvex.TolvexJ_closeDevice();
        if (closed != 0) {
            postError(new TolvexException("closing the reader failed", closed));
        }
    }

    @Override
    public void failed(Throwable failure) {
        postError(new TolvexException("the reader's thread failed", failure));
    }

    ReaderStatus status() {
        return status;
    }

    void closed() {
        status = ReaderStatus.DISCONNECTED;
    }

    long discardedSwipes() {
        return discardedSwipes.get();
    }

    /** Reads both states, and the swipe when one is ready. */
    void pollStates() {
        pollDeviceState();
        String readAlready = null;
        int cardDataState = VelnorTolvex.TolvexJ_getCardDataState();
        if (cardDataState == NOT_READY) {
            // The bridge reads NOT_READY for a failed query too: a swipe that the library holds all
            // the same tells the two apart, and is read rather than lost.
            String text = VelnorTolvex.TolvexJ_getCardData();
            if (!text.isEmpty() && !text.equals(unclearedText)) {
                cardDataState = VelnorTolvex.TolvexJ_getCardDataState();
                if (cardDataState == NOT_READY) {
                    reportCardDataQueryFailing();
                    cardDataState = READY;
                }
                readAlready = text;
            }
        } else {
            cardDataQueryFailing = false;
        }
        if (cardDataState == READY) {
            readSwipe(readAlready);
        } else if (cardDataState == CARD_DATA_ERROR && lastCardDataState != CARD_DATA_ERROR) {
            postStatus(ReaderStatus.CARD_DATA_ERROR);
            mailbox.readFailed();
        }
        lastCardDataState = cardDataState;
    }

    private void reportCardDataQueryFailing() {
        if (!cardDataQueryFailing) {
            cardDataQueryFailing = true;
            postError(new TolvexException("the reader's card-data state query failed: the bridge"
                    + " reported " + NOT_READY + " (no swipe) while the reader held a swipe, which"
                    + " was read all the same"));
        }
    }

    private void pollDeviceState() {
        int deviceState = VelnorTolvex.TolvexJ_getDeviceConnectedState();
        if (deviceState == DISCONNECTED && lastDeviceState != DISCONNECTED) {
            // The bridge reads DISCONNECTED for a failed query too; a reader that answers its
            // configuration query is there.
            if (queryConfiguration().isPresent()) {
                if (!deviceQueryFailing) {
                    deviceQueryFailing = true;
                    postError(new TolvexException("the reader's state query failed: the bridge"
                            + " reported " + DISCONNECTED + " (disconnected), yet the reader"
                            + " answers its configuration query; the reader is taken as"
                            + " connected"));
                }
                deviceState = CONNECTED;
            }
        } else if (deviceState != DISCONNECTED) {
            deviceQueryFailing = false;
        }
        if (deviceState != lastDeviceState) {
            lastDeviceState = deviceState;
            status = deviceState == CONNECTED ? ReaderStatus.CONNECTED
                    : deviceState == DISCONNECTED ? ReaderStatus.DISCONNECTED
                            : ReaderStatus.DEVICE_ERROR;
            mailbox.connection(status);
            postStatus(status);
        }
    }

    /** Asks the reader for its configuration, following its form. */
    private Optional<ReaderConfiguration> queryConfiguration() {
        return form.follow(query(ReaderConfiguration.QUERY), this::postError);
    }

    private static String query(String command) {
        // Commands of ours are ASCII: their length is their modified UTF-8 length.
        return VelnorTolvex.TolvexJ_SendCommand(command, command.length());
    }

    /**
     * Reads the waiting swipe and clears it right after, so that the next swipe finds room.
     *
     * @param readAlready the swipe's text when it was read already, else null
     */
    private void readSwipe(String readAlready) {
        String text = readAlready != null ? readAlready : VelnorTolvex.TolvexJ_getCardData();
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
            lostSwipes.readFailed();
            postError(new TolvexException("the reader had a swipe ready but gave no card data (the"
                    + " bridge gives an empty text and no status when the library fails to read"
                    + " it); the swipe is lost: ask the customer to swipe again"));
            mailbox.readFailed();
            return;
        }
        // The form the reader encrypts in now: a setting changed since open is followed.
        queryConfiguration();
        Swipe swipe;
        try {
            swipe = Swipe.parse(text, form.now(), receivedAt);
        } catch (MalformedCardDataException e) {
            postError(e);
            mailbox.readFailed();
            return;
        }
        swipe.ksn().flatMap(lostSwipes::before).ifPresent(this::postError);
        SaleMailbox.Entry entry = mailbox.admit(swipe);
        if (entry == null) {
            discardedSwipes.incrementAndGet();
            return;
        }
        SwipeListener listener = options.settings().swipeListener;
        events.post(EventDispatcher.Kind.SWIPE, () -> {
            try {
                listener.onSwipe(swipe);
            } finally {
                mailbox.delivered(entry);
            }
        });
        mailbox.publish(entry);
    }

    /** The reader's health, asked now. */
    ReaderHealth health() {
        pollStates();
        Optional<ReaderConfiguration> answer = queryConfiguration();
        String version = query("version");
        return HealthReport.of(status, lastCardDataState, answer, form.now(), version,
                options.keyWarningThreshold());
    }

    private void postStatus(ReaderStatus reported) {
        StatusListener listener = options.settings().statusListener;
        events.post(EventDispatcher.Kind.STATUS, () -> listener.onStatus(reported));
    }

    void postError(TolvexException error) {
        ErrorListener listener = options.settings().errorListener;
        events.post(EventDispatcher.Kind.ERROR, () -> listener.onError(error));
    }
}

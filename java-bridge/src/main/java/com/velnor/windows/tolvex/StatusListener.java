package com.velnor.windows.tolvex;

/**
 * Called when the reader's state changes: {@link ReaderStatus#CONNECTED} (also first, after
 * opening), {@link ReaderStatus#DISCONNECTED} (unplugged), {@link ReaderStatus#DEVICE_ERROR} (a
 * fault of the reader's own) and {@link ReaderStatus#CARD_DATA_ERROR} (a card passed the head but
 * could not be read: the till asks the customer to swipe again). A library call that fails is
 * never reported here as a state: it goes to the {@link ErrorListener}.
 */
@FunctionalInterface
public interface StatusListener {
    /**
     * Called once per change, on the reader's event executor, in order with the other events.
     *
     * @param status the new state
     */
    void onStatus(ReaderStatus status);
}

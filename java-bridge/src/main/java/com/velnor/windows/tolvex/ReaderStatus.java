package com.velnor.windows.tolvex;

/** What a status event reports about the reader. */
public enum ReaderStatus {
    /** The reader is plugged in and working (reported first after opening). */
    CONNECTED,
    /** The reader was unplugged. */
    DISCONNECTED,
    /** The reader reports a fault of its own. */
    DEVICE_ERROR,
    /** The reader could not read the last swipe; the customer should swipe again. */
    CARD_DATA_ERROR
}

package com.velnor.windows.tolvex;

/** The reader library would not open the device: unplugged, in use, or a wrong device name. */
public final class OpenFailedException extends TolvexException {
    private static final long serialVersionUID = 1L;

    /**
     * The open call for {@code deviceName} returned {@code status}.
     *
     * @param deviceName the device name handed to the library
     * @param status     the library's status
     */
    public OpenFailedException(String deviceName, int status) {
        super("the card reader \"" + deviceName + "\" did not open; check that it is plugged in"
                + " and not used by another program", status);
    }
}

package com.velnor.windows.tolvex.usb;

import com.velnor.windows.tolvex.NativeLoadException;
import com.velnor.windows.tolvex.internal.NativeLibraries;

/**
 * The card reader, driven through the native library TolvexJ (TolvexJ.dll on Windows,
 * libTolvexJ.so on Linux), which passes each call on to the reader's own library. The class loads
 * both libraries when first used. Programs of their own use
 * {@link com.velnor.windows.tolvex.TolvexReader}, which tells failures from states.
 *
 * <p>Every method is one call into the reader library. Failures come back only as values:
 * statuses straight from the library (0 meaning success), states that read 0 when the library
 * reports nothing, and texts holding whatever the library wrote. No method throws an exception
 * of its own; only one the JVM raises itself (such as running out of memory for a string) can
 * come out of a call.
 *
 * <p>Texts go to the library as the JVM's modified UTF-8 bytes. Texts coming back are taken up
 * to their first NUL byte, and every byte reaches the caller: valid (modified) UTF-8 is decoded
 * as such, a four-byte UTF-8 sequence becomes its surrogate pair, and any other byte becomes the
 * character of the same value (U+0080..U+00FF).
 *
 * <p>The methods are static; the library keeps no state, so calls from several threads go
 * straight to the reader library, which decides whether it allows them at once.
 */
public final class VelnorTolvex {
    /** The library's plain name, as {@link System#loadLibrary} takes it. */
    public static final String LIBRARY_NAME = "TolvexJ";

    static {
        // A class whose initialisation fails is dead for good; a load that fails here leaves the
        // class usable, so that NativeLibraries.load() can be called again once the cause is
        // fixed. Until then the native methods throw UnsatisfiedLinkError.
        try {
            NativeLibraries.load();
        } catch (NativeLoadException failure) {
            System.getLogger(VelnorTolvex.class.getName()).log(System.Logger.Level.ERROR,
                    failure.getMessage());
        }
    }

    private VelnorTolvex() {
    }

    /**
     * Opens the reader.
     *
     * @param deviceName the device name handed to the library; null opens with ""
     * @return the library's status, 0 when opened
     */
    public static native int TolvexJ_openDevice(String deviceName);

    /**
     * Closes the reader.
     *
     * @return the library's status, 0 when closed
     */
    public static native int TolvexJ_closeDevice();

    /**
     * Discards the card data the library holds.
     *
     * @return the library's status, 0 when discarded
     */
    public static native int TolvexJ_clearCardData();

    /**
     * The device state.
     *
     * @return 0 disconnected, 1 connected, 2 error (0 when the library says nothing)
     */
    public static native int TolvexJ_getDeviceConnectedState();

    /**
     * The card-data state.
     *
     * @return 0 not ready, 1 ready, 2 error (0 when the library says nothing)
     */
    public static native int TolvexJ_getCardDataState();

    /**
     * The last swipe's card data.
     *
     * @return its items separated by "|"; "" when the library gives none
     */
    public static native String TolvexJ_getCardData();

    /**
     * The product id.
     *
     * @return the id in decimal, e.g. "1234"; "0" when the library gives none
     */
    public static native String TolvexJ_getProductID();

    /**
     * Sends a command text to the reader and returns its reply ("" when it gives none).
     *
     * <p>{@code length} is the number of the command's bytes the reader gets, counted in the
     * JVM's modified UTF-8 (the same as UTF-8 unless the text holds U+0000 or characters beyond
     * U+FFFF). A length within the text reaches the library unaltered; a negative one is taken as
     * 0, one past the end of the text as the whole text, so the library never reads beyond it.
     *
     * @param command the command text; null sends nothing and returns ""
     * @param length  how many of the command's bytes to send
     * @return the reader's reply, "" when there is none
     */
    public static native String TolvexJ_SendCommand(String command, int length);
}

/**
 * TolvexJ: the Java SDK for the Tolvex card reader. {@link com.velnor.windows.tolvex} is the
 * SDK a till uses; {@link com.velnor.windows.tolvex.usb} holds the eight native methods of the
 * bridge library underneath it. What the SDK needs for itself stays in a package of its own that
 * this module does not export.
 */
module com.velnor.tolvex {
    exports com.velnor.windows.tolvex;
    exports com.velnor.windows.tolvex.usb;
}

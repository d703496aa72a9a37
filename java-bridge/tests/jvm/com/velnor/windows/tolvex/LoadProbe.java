package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.NativeLibraries;
import com.velnor.windows.tolvex.usb.VelnorTolvex;

/**
 * A program of its own for the loading tests, run in a fresh JVM: opens the reader and prints
 * the reader's version, or the loading failure. With "retry" it first fails on purpose (the
 * bridge's property names a missing file) through the bare bridge class, then clears the
 * property and goes on.
 */
public final class LoadProbe {
    private LoadProbe() {
    }

    public static void main(String[] args) {
        if (args.length > 0 && args[0].equals("retry")) {
            System.setProperty(NativeLibraries.BRIDGE_PATH_PROPERTY, "/nowhere/libTolvexJ.so");
            try {
                VelnorTolvex.TolvexJ_getProductID();
                System.out.println("loaded although the bridge is missing");
            } catch (UnsatisfiedLinkError e) {
                System.out.println("bare bridge class failed: UnsatisfiedLinkError");
            }
            System.clearProperty(NativeLibraries.BRIDGE_PATH_PROPERTY);
        }
        try (TolvexReader reader = TolvexReader.open()) {
            System.out.println("opened: " + reader.sendCommand("version") + ", product id "
                    + VelnorTolvex.TolvexJ_getProductID());
        } catch (NativeLoadException e) {
            System.out.println("NativeLoadException: " + e.getMessage());
        }
    }
}

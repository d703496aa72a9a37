package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.NativeLibraries;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;

/**
 * A program of its own for the loading tests, run in a fresh JVM: opens the reader and prints
 * the reader's version, or the loading failure. With "retry" it first fails on purpose (the
 * bridge's property names a missing file) through the bare bridge class, then clears the
 * property and goes on. With "two-loaders" two class loaders of the jars named by the properties
 * tolvexj.test.jar and tolvexj.test.sim.jar each try to open the reader, as an application server
 * that redeploys an application does.
 */
public final class LoadProbe {
    private LoadProbe() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length > 0 && args[0].equals("two-loaders")) {
            twoLoaders();
            return;
        }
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

    private static void twoLoaders() throws Exception {
        URL[] jars = {Path.of(System.getProperty("tolvexj.test.jar")).toUri().toURL(),
            Path.of(System.getProperty("tolvexj.test.sim.jar")).toUri().toURL()};
        try (URLClassLoader first = new URLClassLoader(jars, ClassLoader.getPlatformClassLoader());
                URLClassLoader second = new URLClassLoader(jars,
                        ClassLoader.getPlatformClassLoader())) {
            AutoCloseable firstReader = open(first);
            System.out.println("first opened: " + version(firstReader));
            try {
                open(second).close();
                System.out.println("second opened while the first was open");
            } catch (InvocationTargetException e) {
                System.out.println("second refused: " + e.getCause());
            }
            System.out.println("first still works: " + version(firstReader));
            firstReader.close();
            try (AutoCloseable secondReader = open(second)) {
                System.out.println("second opened once the first closed: "
                        + version(secondReader));
            }
        }
    }

    private static AutoCloseable open(ClassLoader loader) throws Exception {
        Method open = loader.loadClass(TolvexReader.class.getName()).getMethod("open");
        return (AutoCloseable) open.invoke(null);
    }

    private static Object version(AutoCloseable reader) throws Exception {
        return reader.getClass().getMethod("sendCommand", String.class).invoke(reader, "version");
    }
}

package com.velnor.windows.tolvex.bench;

import com.sun.jna.Library;
import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import com.sun.jna.ptr.IntByReference;

/**
 * The reader library called straight from Java through JNA, each method doing for its caller what
 * the matching bridge method does: the same library call with a zeroed state variable or buffer,
 * and the result turned into a Java value. Buffers and state variables are allocated once and
 * reused, as a careful JNA user would. Not thread-safe: one per thread.
 */
final class JnaReader {
    /** The library's functions as JNA maps them. */
    interface ReaderLibrary extends Library {
        int TolvexOpenDevice(String deviceName);

        int TolvexCloseDevice();

        int TolvexClearBuffer();

        int TolvexGetDeviceState(IntByReference state);

        int TolvexGetCardDataState(IntByReference state);

        int TolvexGetCardDataStr(Pointer buffer, String delimiter);

        int TolvexGetPID(IntByReference productId);

        int TolvexSendCommand(String command, int length, Pointer response, int responseSize);
    }

    /** JNA's direct mapping: native methods bound to the library, its fastest form. */
    private static final class DirectMapping implements ReaderLibrary {
        static {
            Native.register(DirectMapping.class, LIBRARY);
        }

        @Override
        public native int TolvexOpenDevice(String deviceName);

        @Override
        public native int TolvexCloseDevice();

        @Override
        public native int TolvexClearBuffer();

        @Override
        public native int TolvexGetDeviceState(IntByReference state);

        @Override
        public native int TolvexGetCardDataState(IntByReference state);

        @Override
        public native int TolvexGetCardDataStr(Pointer buffer, String delimiter);

        @Override
        public native int TolvexGetPID(IntByReference productId);

        @Override
        public native int TolvexSendCommand(String command, int length, Pointer response,
                int responseSize);
    }

    private static final String LIBRARY = "Tolvex";
    private static final int TEXT_BUFFER_SIZE = 4096;

    /** Through JNA's direct mapping. */
    static JnaReader directMapping() {
        return new JnaReader(new DirectMapping());
    }

    /** Through a JNA interface proxy, the form most JNA code uses. */
    static JnaReader interfaceMapping() {
        return new JnaReader(Native.load(LIBRARY, ReaderLibrary.class));
    }

    private final ReaderLibrary library;
    private final IntByReference value = new IntByReference();
    private final Memory text = new Memory(TEXT_BUFFER_SIZE);

    private JnaReader(ReaderLibrary library) {
        this.library = library;
    }

    int openDevice(String deviceName) {
        return library.TolvexOpenDevice(deviceName);
    }

    int closeDevice() {
        return library.TolvexCloseDevice();
    }

    int clearCardData() {
        return library.TolvexClearBuffer();
    }

    int getDeviceConnectedState() {
        value.setValue(0);
        library.TolvexGetDeviceState(value);
        return value.getValue();
    }

    int getCardDataState() {
        value.setValue(0);
        library.TolvexGetCardDataState(value);
        return value.getValue();
    }

    String getCardData() {
        text.clear();
        library.TolvexGetCardDataStr(text, "|");
        return text.getString(0);
    }

    String getProductID() {
        value.setValue(0);
        library.TolvexGetPID(value);
        return Integer.toString(value.getValue());
    }

    String sendCommand(String command, int length) {
        text.clear();
        library.TolvexSendCommand(command, length, text, TEXT_BUFFER_SIZE);
        return text.getString(0);
    }
}

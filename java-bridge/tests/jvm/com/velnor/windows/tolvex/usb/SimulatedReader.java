package com.velnor.windows.tolvex.usb;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;

/**
 * The simulated reader's own control functions, reached through a small JNI library of the
 * tests, so that the tests drive the reader without the bridge under test and can break even
 * its command channel.
 */
final class SimulatedReader {
    static {
        System.loadLibrary("tolvexj_sim_control");
    }

    private SimulatedReader() {
    }

    /** Runs a control command (e.g. "swipe", "fault TolvexGetPID fail 4"); it must succeed. */
    static void control(String command) {
        String reply = runControl(command);
        assertTrue(reply.startsWith("OK"), command + " -> " + reply);
    }

    /** The reader calls made since the last reset or journal clearing, e.g. "TolvexGetPID". */
    static List<String> journal() {
        String entries = journalEntries();
        return entries.isEmpty() ? List.of() : List.of(entries.split("\n"));
    }

    /** TolvexSimControl's reply to the command. */
    private static native String runControl(String command);

    /** The journal's entries, each ended by a line feed (the journal escapes its own). */
    private static native String journalEntries();
}

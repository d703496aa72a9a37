package com.velnor.windows.tolvex.testing;

import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.nio.charset.StandardCharsets;

/**
 * The simulated reader's control commands, sent through the reader's own command channel as
 * "sim COMMAND", for tests, soak runs and benchmarks that drive the simulator beside the code
 * under test.
 */
public final class SimulatorCommands {
    private SimulatorCommands() {
    }

    /**
     * Runs a control command (e.g. "swipe 2", "fault TolvexGetPID fail 4"); it must succeed.
     *
     * @param command the command without its "sim " prefix
     * @return the simulator's reply, starting with OK
     * @throws IllegalStateException when the simulator rejects it
     */
    public static String run(String command) {
        String line = "sim " + command;
        // Commands are ASCII, so their UTF-8 length is their modified UTF-8 length.
        String reply = VelnorTolvex.TolvexJ_SendCommand(line,
                line.getBytes(StandardCharsets.UTF_8).length);
        if (!reply.startsWith("OK")) {
            throw new IllegalStateException(line + " -> " + reply);
        }
        return reply;
    }
}

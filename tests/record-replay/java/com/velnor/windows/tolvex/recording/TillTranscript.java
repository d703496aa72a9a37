package com.velnor.windows.tolvex.recording;

import com.velnor.windows.tolvex.ReaderOptions;
import com.velnor.windows.tolvex.ReaderStatus;
import com.velnor.windows.tolvex.TolvexReader;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * A program on the SDK that does a till's day in brief against the simulated reader: the autopilot
 * swipes twice, the reader is unplugged and plugged in again, a fault is injected, commands are
 * sent. It prints its event transcript (statuses, swipes, errors, replies) at the end, for the
 * record-and-replay test to compare.
 */
public final class TillTranscript {
    private static final long BOUND_SECONDS = 30;

    private final List<String> events = new ArrayList<>();

    private TillTranscript() {
    }

    private synchronized void add(String event) {
        events.add(event);
        notifyAll();
    }

    private synchronized boolean await(String event, int count) throws InterruptedException {
        long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(BOUND_SECONDS);
        while (events.stream().filter(e -> e.startsWith(event)).count() < count) {
            long left = end - System.nanoTime();
            if (left <= 0) {
                return false;
            }
            TimeUnit.NANOSECONDS.timedWait(this, left);
        }
        return true;
    }

    public static void main(String[] args) throws InterruptedException {
        TillTranscript till = new TillTranscript();
        ReaderOptions options = ReaderOptions.builder()
                .onStatus(status -> till.add("status " + status))
                .onError(error -> till.add("error " + error.getMessage()))
                .onSwipe(swipe -> till.add("swipe " + swipe))
                .build();
        try (TolvexReader reader = TolvexReader.open(options)) {
            // Each step waits for the event the last one causes, so that the transcript's order
            // does not depend on timing.
            till.add("connected " + till.await("status " + ReaderStatus.CONNECTED, 1));
            till.add("reply " + reader.sendCommand("version"));
            till.add("reply " + reader.sendCommand("sim autopilot 200"));
            till.add("two swipes " + till.await("swipe ", 2));
            till.add("reply " + reader.sendCommand("sim autopilot off"));
            till.add("reply " + reader.sendCommand("sim disconnect"));
            till.add("unplugged " + till.await("status " + ReaderStatus.DISCONNECTED, 1));
            till.add("reply " + reader.sendCommand("sim connect"));
            till.add("plugged in " + till.await("status " + ReaderStatus.CONNECTED, 2));
            till.add("reply " + reader.sendCommand("sim fault TolvexGetCardDataStr fail 7"));
            till.add("reply " + reader.sendCommand("sim swipe 3"));
            till.add("failed swipe " + till.await("error ", 1));
            till.add("reply " + reader.sendCommand("sim faults-off"));
        }
        synchronized (till) {
            for (String event : till.events) {
                System.out.println(event);
            }
        }
    }
}

package com.velnor.windows.tolvex.soak;

import com.velnor.windows.tolvex.internal.SwipeItems.Item;
import com.velnor.windows.tolvex.testing.SimulatorCommands;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicLong;

/**
 * A million calls spread evenly over the eight bridge methods from several threads at once,
 * against the simulated reader. Every result is checked against what the reader can answer while
 * other threads open, close, clear and swipe; the JVM's resident memory is read once the calls
 * are warm and again at the end, and must not grow by more than a small allowance.
 *
 * <p>Usage: BridgeSoak [calls] [threads] [allowedGrowthKb]. A negative allowance leaves memory
 * unchecked, for runs under AddressSanitizer, whose allocator holds on to freed memory. Exits 0
 * when every call answered as it may and memory stayed within the allowance.
 */
public final class BridgeSoak {
    private static final int METHODS = 8;
    private static final long WARM_UP_SHARE = 10;
    private static final String NOT_CONNECTED =
            "ERROR: the reader is not connected, and a disconnected reader reads no card";
    /** The items that every swipe changes, even of the same card. */
    private static final Item[] PER_SWIPE_ITEMS = {Item.CARD_DATA, Item.TRACK1, Item.TRACK2, Item.TRACK3,
            Item.FLUXMARK, Item.DUKPT_KSN};

    private final Set<String> cardTexts = new HashSet<>();
    private final String productId;
    private final AtomicLong failures = new AtomicLong();

    private BridgeSoak() {
        SimulatorCommands.run("reset");
        SimulatorCommands.run("connect");
        // Each sample card's text, read while nothing else runs: the only texts a swipe gives,
        // but for the values every swipe changes.
        cardTexts.add("");
        for (int card = 1; card <= 3; ++card) {
            SimulatorCommands.run("swipe " + card);
            cardTexts.add(withoutPerSwipeValues(VelnorTolvex.TolvexJ_getCardData()));
        }
        productId = VelnorTolvex.TolvexJ_getProductID();
    }

    /** The text with the encrypted data and tracks, the Fluxmark and the key serial number left empty. */
    private static String withoutPerSwipeValues(String text) {
        String[] items = text.split("\\|", -1);
        if (items.length != Item.values().length) {
            return text;
        }
        for (Item perSwipe : PER_SWIPE_ITEMS) {
            items[perSwipe.ordinal()] = "";
        }
        return String.join("|", items);
    }

    private void expect(boolean holds, String call, Object result) {
        if (!holds && failures.incrementAndGet() <= 10) {
            System.out.println("unexpected result of " + call + ": " + result);
        }
    }

    private static boolean isState(int state) {
        return state >= 0 && state <= 2;
    }

    /** Call number `call` of a thread: the methods in turn, the swipes on other cards each time. */
    private void call(long call) {
        switch ((int) (call % METHODS)) {
            case 0 -> expect(VelnorTolvex.TolvexJ_openDevice("") == 0, "openDevice", "");
            case 1 -> expect(VelnorTolvex.TolvexJ_closeDevice() == 0, "closeDevice", "");
            case 2 -> expect(VelnorTolvex.TolvexJ_clearCardData() == 0, "clearCardData", "");
            case 3 -> {
                int state = VelnorTolvex.TolvexJ_getDeviceConnectedState();
                expect(isState(state), "getDeviceConnectedState", state);
            }
            case 4 -> {
                int state = VelnorTolvex.TolvexJ_getCardDataState();
                expect(isState(state), "getCardDataState", state);
            }
            case 5 -> {
                String text = VelnorTolvex.TolvexJ_getCardData();
                expect(cardTexts.contains(withoutPerSwipeValues(text)), "getCardData", text);
            }
            case 6 -> {
                String id = VelnorTolvex.TolvexJ_getProductID();
                expect(productId.equals(id), "getProductID", id);
            }
            default -> {
                String command = (call / METHODS) % 2 == 0 ? "version"
                        : "sim swipe " + (call / METHODS / 2 % 3 + 1);
                String reply = VelnorTolvex.TolvexJ_SendCommand(command, command.length());
                // Another thread may have closed the reader, and a closed reader reads no card.
                boolean replied = command.equals("version") ? reply.equals("TolvexSim 1.0")
                        : reply.equals("OK") || reply.equals(NOT_CONNECTED);
                expect(replied, "SendCommand(" + command + ")", reply);
            }
        }
    }

    /** Runs `calls` calls split over `threads` threads; the barrier marks the end of warm-up. */
    private void run(long calls, int threads, long allowedGrowthKb) throws Exception {
        long perThread = calls / threads;
        long warmUp = perThread / WARM_UP_SHARE;
        long[] residentKb = new long[2];
        CyclicBarrier warm = new CyclicBarrier(threads, () -> residentKb[0] = residentKb());
        List<Thread> workers = new ArrayList<>();
        List<Throwable> errors = new ArrayList<>();
        long started = System.nanoTime();
        for (int t = 0; t < threads; ++t) {
            long offset = t;
            Thread worker = new Thread(() -> {
                try {
                    for (long i = 0; i < perThread; ++i) {
                        if (i == warmUp) {
                            warm.await();
                        }
                        call(i + offset);
                    }
                } catch (Exception | Error e) {
                    synchronized (errors) {
                        errors.add(e);
                    }
                }
            });
            workers.add(worker);
            worker.start();
        }
        for (Thread worker : workers) {
            worker.join();
        }
        double seconds = (System.nanoTime() - started) / 1e9;
        residentKb[1] = residentKb();
        SimulatorCommands.run("reset");

        long growth = residentKb[1] - residentKb[0];
        System.out.printf("%d calls on %d threads in %.1f s (%.0f calls/s)%n", perThread * threads,
                threads, seconds, perThread * threads / seconds);
        System.out.printf("resident memory after warm-up: %d kB; at the end: %d kB; growth %d kB"
                + " (%s)%n", residentKb[0], residentKb[1], growth, allowedGrowthKb < 0
                        ? "not checked" : "allowed " + allowedGrowthKb + " kB");
        for (Throwable error : errors) {
            error.printStackTrace(System.out);
        }
        System.out.println(failures.get() + " unexpected results");
        boolean passed = errors.isEmpty() && failures.get() == 0
                && (allowedGrowthKb < 0 || growth <= allowedGrowthKb);
        System.out.println(passed ? "soak passed" : "soak FAILED");
        System.exit(passed ? 0 : 1);
    }

    private static long residentKb() {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
                if (line.startsWith("VmRSS:")) {
                    return Long.parseLong(line.replaceAll("[^0-9]", ""));
                }
            }
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
        throw new IllegalStateException("no VmRSS in /proc/self/status");
    }

    public static void main(String[] args) throws Exception {
        long calls = args.length > 0 ? Long.parseLong(args[0]) : 1_000_000;
        int threads = args.length > 1 ? Integer.parseInt(args[1]) : 4;
        long allowedGrowthKb = args.length > 2 ? Long.parseLong(args[2]) : 32 * 1024;
        new BridgeSoak().run(calls, threads, allowedGrowthKb);
    }
}

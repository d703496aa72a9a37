package com.velnor.windows.tolvex.bench;

import com.velnor.windows.tolvex.testing.SimulatorCommands;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.util.Arrays;
import java.util.List;
import java.util.function.Function;

/**
 * Per-call cost of each bridge method against the same call made through JNA (direct mapping and
 * an interface proxy), in one JVM, all reaching the one simulated reader loaded in the process.
 * Each loop is warmed up, then timed in rounds taken in turn (bridge, JNA direct, JNA interface,
 * bridge, ...); the median round is quoted. Prints a Markdown table. Figures only: nothing here
 * passes or fails.
 *
 * <p>Usage: BridgeVersusJna [rounds] [roundMillis]
 */
public final class BridgeVersusJna {
    /** Runs `calls` calls of one method in a loop of its own, so that each loop stays simple. */
    @FunctionalInterface
    interface Loop {
        long run(int calls);
    }

    /** One bridge method: its own loop, and the same loop through a JNA reader. */
    private record Case(String method, String setup, Loop bridge, Function<JnaReader, Loop> jna) {
    }

    private static final String VERSION = "version";
    private static volatile long sink;

    private static List<Case> cases() {
        return List.of(
                new Case("TolvexJ_openDevice", "connect", calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += VelnorTolvex.TolvexJ_openDevice("");
                    }
                    return sum;
                }, jna -> calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += jna.openDevice("");
                    }
                    return sum;
                }),
                new Case("TolvexJ_closeDevice", "connect", calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += VelnorTolvex.TolvexJ_closeDevice();
                    }
                    return sum;
                }, jna -> calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += jna.closeDevice();
                    }
                    return sum;
                }),
                new Case("TolvexJ_clearCardData", "swipe 1", calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += VelnorTolvex.TolvexJ_clearCardData();
                    }
                    return sum;
                }, jna -> calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += jna.clearCardData();
                    }
                    return sum;
                }),
                new Case("TolvexJ_getDeviceConnectedState", "connect", calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += VelnorTolvex.TolvexJ_getDeviceConnectedState();
                    }
                    return sum;
                }, jna -> calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += jna.getDeviceConnectedState();
                    }
                    return sum;
                }),
                new Case("TolvexJ_getCardDataState", "swipe 1", calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += VelnorTolvex.TolvexJ_getCardDataState();
                    }
                    return sum;
                }, jna -> calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += jna.getCardDataState();
                    }
                    return sum;
                }),
                new Case("TolvexJ_getCardData", "swipe 1", calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += VelnorTolvex.TolvexJ_getCardData().length();
                    }
                    return sum;
                }, jna -> calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += jna.getCardData().length();
                    }
                    return sum;
                }),
                new Case("TolvexJ_getProductID", "connect", calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += VelnorTolvex.TolvexJ_getProductID().length();
                    }
                    return sum;
                }, jna -> calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += jna.getProductID().length();
                    }
                    return sum;
                }),
                new Case("TolvexJ_SendCommand", "connect", calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += VelnorTolvex.TolvexJ_SendCommand(VERSION, VERSION.length()).length();
                    }
                    return sum;
                }, jna -> calls -> {
                    long sum = 0;
                    for (int i = 0; i < calls; ++i) {
                        sum += jna.sendCommand(VERSION, VERSION.length()).length();
                    }
                    return sum;
                }));
    }

    /** Nanoseconds per call of one round of `calls` calls. */
    private static double timeRound(Loop loop, int calls) {
        long started = System.nanoTime();
        sink += loop.run(calls);
        return (double) (System.nanoTime() - started) / calls;
    }

    /** How many calls make a round last about `roundMillis`, after warming the loop up. */
    private static int callsPerRound(Loop loop, long roundMillis) {
        int calls = 1000;
        long deadline = System.nanoTime() + 2 * roundMillis * 1_000_000;
        double nanosPerCall = timeRound(loop, calls);
        while (System.nanoTime() < deadline) {
            nanosPerCall = timeRound(loop, calls);
            calls = Math.min(Integer.MAX_VALUE / 2, calls * 2);
        }
        return (int) Math.max(1000, roundMillis * 1_000_000 / nanosPerCall);
    }

    private static double median(double[] values) {
        double[] sorted = values.clone();
        Arrays.sort(sorted);
        int middle = sorted.length / 2;
        return sorted.length % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

    /** Median nanoseconds per call of each loop, timed in turns so that drift hits them alike. */
    static double[] medians(List<Loop> loops, int rounds, long roundMillis) {
        int[] calls = new int[loops.size()];
        for (int i = 0; i < loops.size(); ++i) {
            calls[i] = callsPerRound(loops.get(i), roundMillis);
        }
        double[][] nanos = new double[loops.size()][rounds];
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < loops.size(); ++i) {
                nanos[i][round] = timeRound(loops.get(i), calls[i]);
            }
        }
        return Arrays.stream(nanos).mapToDouble(BridgeVersusJna::median).toArray();
    }

    public static void main(String[] args) {
        int rounds = args.length > 0 ? Integer.parseInt(args[0]) : 11;
        long roundMillis = args.length > 1 ? Long.parseLong(args[1]) : 100;
        JnaReader direct = JnaReader.directMapping();
        JnaReader proxy = JnaReader.interfaceMapping();

        // Every route must reach the same simulated reader, or the comparison means nothing.
        SimulatorCommands.run("reset");
        SimulatorCommands.run("pid 4321");
        if (!direct.getProductID().equals("4321") || !proxy.getProductID().equals("4321")) {
            throw new IllegalStateException("JNA reached another copy of the reader library");
        }
        SimulatorCommands.run("reset");

        System.out.printf("Per-call cost in ns, median of %d rounds of about %d ms each; the"
                + " ratios are JNA's cost over the bridge's%n%n", rounds, roundMillis);
        System.out.println("| bridge method | bridge (JNI) | JNA direct | JNA interface"
                + " | direct / bridge | interface / bridge |");
        System.out.println("|---|---:|---:|---:|---:|---:|");
        for (Case c : cases()) {
            // A disconnected reader reads no card.
            SimulatorCommands.run("connect");
            SimulatorCommands.run(c.setup());
            double[] cost = medians(List.of(c.bridge(), c.jna().apply(direct),
                    c.jna().apply(proxy)), rounds, roundMillis);
            System.out.printf("| `%s` | %.0f | %.0f | %.0f | %.1fx | %.1fx |%n", c.method(),
                    cost[0], cost[1], cost[2], cost[1] / cost[0], cost[2] / cost[0]);
        }
        SimulatorCommands.run("reset");
    }
}

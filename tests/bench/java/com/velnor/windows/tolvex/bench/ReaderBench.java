package com.velnor.windows.tolvex.bench;

import com.sun.management.OperatingSystemMXBean;
import com.velnor.windows.tolvex.ReaderOptions;
import com.velnor.windows.tolvex.TolvexReader;
import com.velnor.windows.tolvex.testing.SimulatorCommands;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.time.Duration;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The reader object's figures against the simulated reader: how long a swipe takes to reach its
 * listener at the default poll interval and at 5 ms, what an open, idle reader costs in CPU, how
 * many swipes a slow listener takes from a flood (and how many the bounded queue drops), and
 * what getCardData costs beside the library call and NewStringUTF alone. Prints Markdown tables. Figures only: nothing here
 * passes or fails.
 *
 * <p>Usage: ReaderBench [swipes] [idleSeconds]
 */
public final class ReaderBench {
    private static final long SLOW_LISTENER_MILLIS = 20;
    private static final long FAST_SWIPE_MILLIS = 5;
    private static volatile long sink;

    private ReaderBench() {
    }

    /** Swipes at random moments of the poll cycle; returns each swipe's delay in ms, sorted. */
    private static double[] swipeToListenerMillis(int swipes, Duration poll)
            throws InterruptedException {
        LinkedBlockingQueue<Long> heard = new LinkedBlockingQueue<>();
        double[] delays = new double[swipes];
        TolvexReader reader = TolvexReader.open(ReaderOptions.builder().pollInterval(poll)
                .onSwipe(swipe -> heard.add(System.nanoTime())).build());
        try {
            for (int i = 0; i < swipes; ++i) {
                Thread.sleep(ThreadLocalRandom.current().nextLong(Math.max(1, poll.toMillis())));
                long swiped = System.nanoTime();
                SimulatorCommands.run("swipe 1");
                Long at = heard.poll(10, TimeUnit.SECONDS);
                if (at == null) {
                    throw new IllegalStateException("swipe " + i + " never reached the listener");
                }
                delays[i] = (at - swiped) / 1e6;
            }
        } finally {
            reader.close();
        }
        Arrays.sort(delays);
        return delays;
    }

    /**
     * A listener that takes SLOW_LISTENER_MILLIS per swipe against swipes every
     * FAST_SWIPE_MILLIS, with the default queue: swipes delivered per second, and how many were
     * dropped, while the swipes come and until the queue has drained (swipes the reader
     * overwrote before a poll are neither).
     */
    private static double[] slowListenerThroughput(int swipes) throws InterruptedException {
        AtomicLong delivered = new AtomicLong();
        TolvexReader reader = TolvexReader.open(ReaderOptions.builder()
                .pollInterval(Duration.ofMillis(1)).onSwipe(swipe -> {
                    try {
                        Thread.sleep(SLOW_LISTENER_MILLIS);
                    } catch (InterruptedException e) {
                        Thread.currentThread().interrupt();
                    }
                    delivered.incrementAndGet();
                }).build());
        try {
            long start = System.nanoTime();
            for (int i = 0; i < swipes; ++i) {
                SimulatorCommands.run("swipe " + (i % 5 + 1));
                Thread.sleep(FAST_SWIPE_MILLIS);
            }
            // Drained: nothing queued, and the call in progress has had time to end.
            while (reader.pendingEvents() > 0) {
                Thread.sleep(SLOW_LISTENER_MILLIS);
            }
            Thread.sleep(2 * SLOW_LISTENER_MILLIS);
            double seconds = (System.nanoTime() - start) / 1e9;
            return new double[] {delivered.get(), reader.droppedSwipes(), delivered.get() / seconds,
                seconds};
        } finally {
            reader.close();
        }
    }

    private static void printLatency(int swipes, Duration poll) throws InterruptedException {
        double[] delays = swipeToListenerMillis(swipes, poll);
        System.out.printf("Swipe to listener, %d swipes at random moments, poll interval %d ms%s%n%n",
                swipes, poll.toMillis(),
                poll.equals(ReaderOptions.DEFAULT_POLL_INTERVAL) ? " (the default)" : "");
        System.out.println("| median | 99th percentile | longest |");
        System.out.println("|---:|---:|---:|");
        System.out.printf("| %.1f ms | %.1f ms | %.1f ms |%n%n", percentile(delays, 0.5),
                percentile(delays, 0.99), delays[delays.length - 1]);
    }

    private static double percentile(double[] sorted, double share) {
        return sorted[(int) Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)];
    }

    /** CPU used while a reader is open and idle, as percent of one core: process and reader thread. */
    private static double[] idleCpuPercent(long seconds) throws InterruptedException {
        OperatingSystemMXBean os = ManagementFactory.getPlatformMXBean(OperatingSystemMXBean.class);
        ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        TolvexReader reader = TolvexReader.open();
        try {
            Thread.sleep(1000);
            long readerThread = Thread.getAllStackTraces().keySet().stream()
                    .filter(thread -> thread.getName().equals("tolvex-reader")).findFirst()
                    .orElseThrow().getId();
            long processStart = os.getProcessCpuTime();
            long threadStart = threads.getThreadCpuTime(readerThread);
            long wallStart = System.nanoTime();
            Thread.sleep(seconds * 1000);
            double wall = System.nanoTime() - wallStart;
            return new double[] {(os.getProcessCpuTime() - processStart) / wall * 100,
                (threads.getThreadCpuTime(readerThread) - threadStart) / wall * 100};
        } finally {
            reader.close();
        }
    }

    public static void main(String[] args) throws InterruptedException {
        int swipes = args.length > 0 ? Integer.parseInt(args[0]) : 300;
        long idleSeconds = args.length > 1 ? Long.parseLong(args[1]) : 10;
        SimulatorCommands.run("reset");

        printLatency(swipes, ReaderOptions.DEFAULT_POLL_INTERVAL);
        printLatency(swipes, Duration.ofMillis(5));

        double[] idle = idleCpuPercent(idleSeconds);
        System.out.printf("An open, idle reader over %d s (percent of one core)%n%n", idleSeconds);
        System.out.println("| whole JVM | reader thread |");
        System.out.println("|---:|---:|");
        System.out.printf("| %.3f %% | %.3f %% |%n%n", idle[0], idle[1]);

        int flood = ReaderOptions.DEFAULT_EVENT_QUEUE_CAPACITY * 2;
        double[] throughput = slowListenerThroughput(flood);
        System.out.printf("A listener taking %d ms per swipe, %d swipes one every %d ms, default"
                + " queue (%d events)%n%n", SLOW_LISTENER_MILLIS, flood, FAST_SWIPE_MILLIS,
                ReaderOptions.DEFAULT_EVENT_QUEUE_CAPACITY);
        System.out.println("| delivered | dropped (reported) | delivered per second | seconds |");
        System.out.println("|---:|---:|---:|---:|");
        System.out.printf("| %.0f | %.0f | %.1f | %.1f |%n%n", throughput[0], throughput[1],
                throughput[2], throughput[3]);

        SimulatorCommands.run("reset");
        SimulatorCommands.run("connect");
        SimulatorCommands.run("swipe 1");
        if (!CardDataBaseline.cardDataWithoutConversion().equals(VelnorTolvex.TolvexJ_getCardData())) {
            throw new IllegalStateException("the baseline reads other card data than the bridge");
        }
        double[] cost = BridgeVersusJna.medians(List.of(calls -> {
            long sum = 0;
            for (int i = 0; i < calls; ++i) {
                sum += VelnorTolvex.TolvexJ_getCardData().length();
            }
            return sum;
        }, calls -> {
            long sum = 0;
            for (int i = 0; i < calls; ++i) {
                sum += CardDataBaseline.cardDataWithoutConversion().length();
            }
            return sum;
        }), 11, 100);
        sink += (long) cost[0];
        System.out.printf("getCardData of card 1 (%d characters), ns per call, median of 11 rounds%n%n",
                VelnorTolvex.TolvexJ_getCardData().length());
        System.out.println("| `TolvexJ_getCardData` | library call + `NewStringUTF` | ratio |");
        System.out.println("|---:|---:|---:|");
        System.out.printf("| %.0f | %.0f | %.2fx |%n", cost[0], cost[1], cost[0] / cost[1]);
        SimulatorCommands.run("reset");
    }
}

package com.velnor.windows.tolvex.examples;

import com.velnor.windows.tolvex.OpenFailedException;
import com.velnor.windows.tolvex.ReaderOptions;
import com.velnor.windows.tolvex.TolvexReader;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Opens the card reader, prints each swipe (masked) and each change of the reader's state as
 * its listeners hear of them, and closes the reader.
 *
 * <pre>
 * java -cp tolvexj.jar:tolvex-sim.jar:tolvexj-examples.jar \
 *     com.velnor.windows.tolvex.examples.SwipePrinter [--swipes N] [--timeout SECONDS]
 * </pre>
 *
 * Stops after N swipes (default: never) or once SECONDS have passed (default: never); exits 0
 * when it saw every swipe it was asked for, 1 when the reader would not open, 2 on time-out.
 */
public final class SwipePrinter {
    private SwipePrinter() {
    }

    public static void main(String[] args) throws InterruptedException {
        long swipesWanted = Long.MAX_VALUE;
        long timeoutSeconds = Long.MAX_VALUE;
        for (int i = 0; i < args.length; i++) {
            if (args[i].equals("--swipes") && i + 1 < args.length) {
                swipesWanted = Long.parseLong(args[++i]);
            } else if (args[i].equals("--timeout") && i + 1 < args.length) {
                timeoutSeconds = Long.parseLong(args[++i]);
            } else {
                System.err.println("usage: SwipePrinter [--swipes N] [--timeout SECONDS]");
                System.exit(64);
            }
        }

        AtomicLong swipesSeen = new AtomicLong();
        CountDownLatch allSeen = new CountDownLatch(1);
        long wanted = swipesWanted;
        ReaderOptions options = ReaderOptions.builder()
                .onStatus(status -> System.out.println("Reader: " + status))
                .onError(error -> System.out.println("Error: " + error.getMessage()))
                .onSwipe(swipe -> {
                    long seen = swipesSeen.incrementAndGet();
                    System.out.println("Swipe " + seen + ": " + swipe);
                    if (seen >= wanted) {
                        allSeen.countDown();
                    }
                })
                .build();
        boolean finished;
        try (TolvexReader reader = TolvexReader.open(options)) {
            System.out.println("Reader open, " + reader.sendCommand("version") + ". Swipe a card.");
            finished = allSeen.await(timeoutSeconds, TimeUnit.SECONDS);
        } catch (OpenFailedException e) {
            System.err.println(e.getMessage());
            System.exit(1);
            return;
        }
        if (!finished) {
            System.err.println("Timed out after " + swipesSeen.get() + " swipe(s)");
            System.exit(2);
        }
    }
}

package com.velnor.windows.tolvex.examples;

import com.velnor.windows.tolvex.usb.VelnorTolvex;

/**
 * Opens the card reader, waits for swipes by polling its card-data state, prints each swipe's
 * card data and closes the reader.
 *
 * <pre>
 * java -Djava.library.path=DIR -cp tolvexj.jar:tolvexj-examples.jar \
 *     com.velnor.windows.tolvex.examples.SwipePrinter [--swipes N] [--timeout SECONDS]
 * </pre>
 *
 * Stops after N swipes (default: never) or once SECONDS have passed (default: never); exits 0
 * when it saw every swipe it was asked for, 1 when the reader would not open, 2 on time-out.
 */
public final class SwipePrinter {
    private static final int CARD_DATA_READY = 1;
    private static final long POLL_INTERVAL_MILLIS = 100;

    private SwipePrinter() {
    }

    public static void main(String[] args) throws InterruptedException {
        long swipesWanted = Long.MAX_VALUE;
        long timeoutMillis = Long.MAX_VALUE;
        for (int i = 0; i < args.length; i++) {
            if (args[i].equals("--swipes") && i + 1 < args.length) {
                swipesWanted = Long.parseLong(args[++i]);
            } else if (args[i].equals("--timeout") && i + 1 < args.length) {
                timeoutMillis = Long.parseLong(args[++i]) * 1000;
            } else {
                System.err.println("usage: SwipePrinter [--swipes N] [--timeout SECONDS]");
                System.exit(64);
            }
        }

        int status = VelnorTolvex.TolvexJ_openDevice("");
        if (status != 0) {
            System.err.println("The reader did not open: status " + status);
            System.exit(1);
        }
        System.out.println("Reader open, product id " + VelnorTolvex.TolvexJ_getProductID()
                + ". Swipe a card.");

        long swipesSeen = 0;
        long started = System.nanoTime();
        while (swipesSeen < swipesWanted
                && (System.nanoTime() - started) / 1_000_000 < timeoutMillis) {
            if (VelnorTolvex.TolvexJ_getCardDataState() == CARD_DATA_READY) {
                swipesSeen++;
                System.out.println("Swipe " + swipesSeen + ": " + VelnorTolvex.TolvexJ_getCardData());
                // Until the data is cleared the state stays ready and the next swipe goes unseen.
                VelnorTolvex.TolvexJ_clearCardData();
            } else {
                Thread.sleep(POLL_INTERVAL_MILLIS);
            }
        }

        VelnorTolvex.TolvexJ_closeDevice();
        if (swipesSeen < swipesWanted) {
            System.err.println("Timed out after " + swipesSeen + " swipe(s)");
            System.exit(2);
        }
    }
}

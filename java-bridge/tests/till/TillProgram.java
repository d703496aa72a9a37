import com.velnor.windows.tolvex.ReaderOptions;
import com.velnor.windows.tolvex.Swipe;
import com.velnor.windows.tolvex.TolvexReader;
import java.time.Duration;
import java.time.Instant;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * A till as an integrator writes one, run from the two jars alone against the simulated
 * reader's autopilot: every swipe must reach the listener, in order, with no gap in the key
 * serial numbers and no error, while the listener does a till's work for each; then a sale takes
 * only the swipe made after it began.
 */
public class TillProgram {
    private static final int SWIPES = 25;

    public static void main(String[] args) throws InterruptedException {
        List<Swipe> swipes = new CopyOnWriteArrayList<>();
        List<Exception> errors = new CopyOnWriteArrayList<>();
        CountDownLatch allSwiped = new CountDownLatch(SWIPES);
        ReaderOptions options = ReaderOptions.builder()
                .onSwipe(swipe -> {
                    swipes.add(swipe);
                    ringUp();
                    allSwiped.countDown();
                })
                .onError(errors::add)
                .build();
        try (TolvexReader reader = TolvexReader.open(options)) {
            if (!allSwiped.await(60, TimeUnit.SECONDS)) {
                fail("only " + swipes.size() + " of " + SWIPES + " swipes arrived");
            }
            reader.disableSwipes();
            reader.clearPendingSwipes();
            reader.enableSwipes();
            Instant saleBegins = Instant.now();
            Swipe sale = reader.awaitSwipe(Duration.ofSeconds(10)).orElse(null);
            if (sale == null || sale.receivedAt().isBefore(saleBegins)) {
                fail("the sale got no swipe made after it began");
            }
        }
        long first = swipes.get(0).ksn().orElseThrow().counter();
        for (int i = 0; i < SWIPES; i++) {
            long counter = swipes.get(i).ksn().orElseThrow().counter();
            if (counter != first + i) {
                fail("swipe " + (i + 1) + " has counter " + counter + ", expected " + (first + i));
            }
        }
        if (!errors.isEmpty()) {
            fail("errors: " + errors);
        }
        System.out.println("All " + SWIPES + " swipes delivered in order, and the sale's swipe.");
    }

    // What a till does with a swipe before the next: look up the card's range, update the screen.
    private static void ringUp() {
        try {
            Thread.sleep(50);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static void fail(String why) {
        System.out.println("FAILED: " + why);
        System.exit(1);
    }
}

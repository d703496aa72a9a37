import com.velnor.windows.tolvex.DukptForm;
import com.velnor.windows.tolvex.ReaderHealth;
import com.velnor.windows.tolvex.ReaderOptions;
import com.velnor.windows.tolvex.Swipe;
import com.velnor.windows.tolvex.SwipeNotReadException;
import com.velnor.windows.tolvex.TolvexReader;
import java.time.Duration;
import java.time.Instant;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * A till as an integrator writes one, run from the two jars alone against the simulated
 * reader's autopilot, in the DUKPT form its argument names (the reader set to it): every swipe
 * must reach the listener, in order, with no gap in the key serial numbers and no error, while
 * the listener does a till's work for each; then 30 sales, each armed for one swipe, take each
 * its own swipe, made after it began, labelled with the reader's form.
 */
public class TillProgram {
    private static final int SWIPES = 25;
    private static final int SALES = 30;

    public static void main(String[] args) throws InterruptedException {
        DukptForm form = DukptForm.valueOf(args.length > 0 ? args[0] : "TDES_DATA_KEY");
        List<Swipe> swipes = new CopyOnWriteArrayList<>();
        List<Exception> errors = new CopyOnWriteArrayList<>();
        CountDownLatch allSwiped = new CountDownLatch(SWIPES);
        ReaderOptions options = ReaderOptions.builder()
                .dukptForm(form)
                // The sales await the swipes the listener also handles.
                .keepDeliveredSwipes(true)
                .onSwipe(swipe -> {
                    if (allSwiped.getCount() > 0) {
                        swipes.add(swipe);
                        ringUp();
                        allSwiped.countDown();
                    }
                })
                .onError(errors::add)
                .build();
        try (TolvexReader reader = TolvexReader.open(options)) {
            if (!allSwiped.await(60, TimeUnit.SECONDS)) {
                fail("only " + swipes.size() + " of " + SWIPES + " swipes arrived");
            }
            long lastCounter = -1;
            for (int sale = 1; sale <= SALES; sale++) {
                Instant saleBegins = Instant.now();
                reader.enableOneSwipe();
                Swipe swipe = sell(reader, sale);
                reader.disableSwipes();
                long counter = swipe.ksn().orElseThrow().counter();
                if (swipe.receivedAt().isBefore(saleBegins) || counter <= lastCounter
                        || !swipe.dukptForm().equals(Optional.of(form))) {
                    fail("sale " + sale + " got " + swipe + " received at " + swipe.receivedAt()
                            + ", after counter " + lastCounter + " and the sale's start at "
                            + saleBegins);
                }
                lastCounter = counter;
            }
            ReaderHealth health = reader.health();
            if (health.dukptForm() != form || health.swipesLeft() <= 0 || !health.warnings()
                    .equals(List.of())) {
                fail("the reader's health: " + health);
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
        System.out.println("All " + SWIPES + " swipes delivered in order, and the sale's swipe in"
                + " each of " + SALES + " sales, in " + form.readerName() + ".");
    }

    private static Swipe sell(TolvexReader reader, int sale) throws InterruptedException {
        try {
            Optional<Swipe> swipe = reader.awaitSwipe(Duration.ofSeconds(10));
            if (swipe.isEmpty()) {
                fail("sale " + sale + " got no swipe");
            }
            return swipe.orElseThrow();
        } catch (SwipeNotReadException e) {
            fail("sale " + sale + " ended: " + e.getMessage());
            throw e;
        }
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

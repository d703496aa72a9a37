import com.velnor.windows.tolvex.ReaderHealth;
import com.velnor.windows.tolvex.ReaderOptions;
import com.velnor.windows.tolvex.Swipe;
import com.velnor.windows.tolvex.SwipeNotReadException;
import com.velnor.windows.tolvex.TolvexReader;
import java.time.Duration;
import java.util.Optional;

public class Sale {
    public static void main(String[] args) throws InterruptedException {
        ReaderOptions options = ReaderOptions.builder()
                .onError(error -> System.out.println("Reader problem: " + error.getMessage()))
                .build();
        try (TolvexReader reader = TolvexReader.open(options)) {
            ReaderHealth health = reader.health();
            System.out.println("Reader " + health.version() + ", " + health.dukptForm().readerName()
                    + ", key good for " + health.swipesLeft() + " swipes");
            health.warnings().forEach(warning -> System.out.println("Warning: " + warning));
            for (int sale = 1; sale <= 3; sale++) {
                Optional<Swipe> swipe = takeSwipe(reader);
                if (swipe.isEmpty()) {
                    System.out.println("Sale " + sale + ": no card, pay another way");
                    break;
                }
                System.out.println("Sale " + sale + ": card " + swipe.get().maskedPan());
            }
        }
    }

    // One customer's swipe: armed for one swipe, so that the next customer's is not taken.
    private static Optional<Swipe> takeSwipe(TolvexReader reader) throws InterruptedException {
        for (int attempt = 1; attempt <= 3; attempt++) {
            reader.enableOneSwipe();
            try {
                return reader.awaitSwipe(Duration.ofSeconds(30));
            } catch (SwipeNotReadException e) {
                System.out.println(e.getMessage());
                if (e.reason() != SwipeNotReadException.Reason.CARD_NOT_READ) {
                    return Optional.empty();
                }
            } finally {
                reader.disableSwipes();
            }
        }
        return Optional.empty();
    }
}

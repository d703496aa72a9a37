import com.velnor.windows.tolvex.ReaderOptions;
import com.velnor.windows.tolvex.TolvexReader;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

public class FirstSwipe {
    public static void main(String[] args) throws InterruptedException {
        CountDownLatch swiped = new CountDownLatch(1);
        ReaderOptions options = ReaderOptions.builder()
                .onStatus(status -> System.out.println("Reader " + status))
                .onSwipe(swipe -> {
                    System.out.println("Card " + swipe.maskedPan() + ", " + swipe.cardholderName());
                    swiped.countDown();
                })
                .build();
        try (TolvexReader reader = TolvexReader.open(options)) {
            System.out.println("Swipe a card within a minute.");
            swiped.await(1, TimeUnit.MINUTES);
        }
    }
}

package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.ReaderFacts;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;

/** A {@link ReaderHealth} from what the reader answered, with the warnings it calls for. */
final class HealthReport {
    private HealthReport() {
    }

    static ReaderHealth of(ReaderStatus connection, int cardDataState,
            Optional<ReaderConfiguration> answer, DukptForm form, String versionReply,
            long warningThreshold) {
        List<String> warnings = new ArrayList<>();
        if (connection != ReaderStatus.CONNECTED) {
            warnings.add(connection == ReaderStatus.DEVICE_ERROR
                    ? "the reader reports a fault of its own" : "the reader is not connected");
        }
        long swipesLeft = answer.map(ReaderConfiguration::swipesLeft).orElse(0L);
        boolean low = answer.isPresent() && swipesLeft <= warningThreshold;
        if (answer.isEmpty()) {
            warnings.add("the reader did not answer its configuration query");
        } else if (!answer.get().keyUsable()) {
            warnings.add("the reader holds no usable key (none loaded, or its counter is used"
                    + " up): it sends masked data only, which cannot be paid with; have its key"
                    + " loaded");
        } else if (low) {
            warnings.add("the reader's key has " + swipesLeft + " swipe(s) left: have it renewed"
                    + " before it runs out, when the reader sends masked data only");
        }
        boolean encrypting = answer.map(ReaderConfiguration::encrypting).orElse(true);
        if (!encrypting) {
            warnings.add("the reader sends clear card data: never use it for real cards");
        }
        ReaderHealth.CardDataState cardData = switch (cardDataState) {
            case ReaderFacts.CARD_DATA_READY -> ReaderHealth.CardDataState.READY;
            case ReaderFacts.CARD_DATA_ERROR -> ReaderHealth.CardDataState.ERROR;
            default -> ReaderHealth.CardDataState.NOT_READY;
        };
        return new ReaderHealth(connection, cardData,
                answer.map(ReaderConfiguration::form).orElse(form),
                answer.flatMap(ReaderConfiguration::ksn), swipesLeft, low, encrypting,
                versionReply.startsWith("ERROR") ? "" : versionReply, warnings);
    }
}

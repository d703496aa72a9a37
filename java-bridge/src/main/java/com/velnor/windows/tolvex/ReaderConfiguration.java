package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.ReaderFacts;
import java.util.HashMap;
import java.util.Map;
import java.util.Optional;

/**
 * The reader's answer to its configuration query {@value #QUERY}: the DUKPT form it encrypts in,
 * the key serial number of its last swipe, whether its key is usable, and its security level,
 * e.g. {@code dukpt-form=tdes-data-key ksn=FFFF9876543210E00003 key=usable security=encrypting}.
 * A reader that is not connected answers an error instead.
 */
record ReaderConfiguration(DukptForm form, Optional<Ksn> ksn, boolean keyUsable,
        boolean encrypting) {
    /** The query, as the reader's command channel takes it. */
    static final String QUERY = ReaderFacts.CONFIG_QUERY;

    /** The configuration in the reply, or empty when the reply is none (an error, say). */
    static Optional<ReaderConfiguration> parse(String reply) {
        Map<String, String> settings = new HashMap<>();
        for (String word : reply.trim().split(" +")) {
            int equals = word.indexOf('=');
            if (equals > 0) {
                settings.put(word.substring(0, equals), word.substring(equals + 1));
            }
        }
        Optional<DukptForm> form =
                DukptForm.named(settings.getOrDefault(ReaderFacts.CONFIG_DUKPT_FORM, ""));
        if (form.isEmpty()) {
            return Optional.empty();
        }
        Optional<Ksn> ksn;
        try {
            ksn = Optional.ofNullable(settings.get(ReaderFacts.CONFIG_KSN)).map(Ksn::new);
        } catch (IllegalArgumentException e) {
            ksn = Optional.empty();
        }
        return Optional.of(new ReaderConfiguration(form.get(), ksn,
                ReaderFacts.KEY_USABLE.equals(settings.get(ReaderFacts.CONFIG_KEY)),
                !ReaderFacts.SECURITY_CLEAR.equals(settings.get(ReaderFacts.CONFIG_SECURITY))));
    }

    /** How many more swipes the key can encrypt. */
    long swipesLeft() {
        return keyUsable ? ksn.map(Ksn::countersLeft).orElse(0L) : 0;
    }

    /** The reply, shortened for a message: a reply is never card data, but may be long. */
    static String shown(String reply) {
        return reply.length() > 80 ? reply.substring(0, 80) + "..." : reply;
    }
}

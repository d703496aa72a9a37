package com.velnor.windows.tolvex;

import java.util.Optional;
import java.util.function.Consumer;

/**
 * The DUKPT form the reader encrypts in, from its replies to the configuration query: learnt at
 * open, where a form other than the options' is refused, and followed when the reader's setting
 * changes later, reported when it then differs from the options'. Used on the reader's thread.
 */
final class ReaderForm {
    private final Optional<DukptForm> expected;
    private DukptForm form;

    ReaderForm(Optional<DukptForm> expected) {
        this.expected = expected;
    }

    /**
     * Learns the form from the reply at open.
     *
     * @throws TolvexException             when the reply does not tell it
     * @throws ReaderFormMismatchException when it is not the options' form
     */
    void learn(String reply) {
        form = ReaderConfiguration.parse(reply).orElseThrow(() ->
                new TolvexException("the card reader did not tell its DUKPT form: its reply"
                        + " to the configuration query \"" + ReaderConfiguration.QUERY
                        + "\" was \"" + ReaderConfiguration.shown(reply) + "\", so its swipes"
                        + " could not be labelled; the reader was closed again")).form();
        if (expected.isPresent() && expected.get() != form) {
            throw new ReaderFormMismatchException(form, expected.get());
        }
    }

    /**
     * Follows a later reply: a form that changed is taken, and reported when the options name
     * another.
     *
     * @return the reader's configuration, unless the reply does not tell it
     */
    Optional<ReaderConfiguration> follow(String reply, Consumer<TolvexException> report) {
        Optional<ReaderConfiguration> answer = ReaderConfiguration.parse(reply);
        answer.ifPresent(now -> {
            if (form != null && now.form() != form && expected.isPresent()
                    && now.form() != expected.get()) {
                report.accept(new ReaderFormMismatchException(now.form(), expected.get()));
            }
            form = now.form();
        });
        return answer;
    }

    /** The form as last learnt or followed. */
    DukptForm now() {
        return form;
    }
}

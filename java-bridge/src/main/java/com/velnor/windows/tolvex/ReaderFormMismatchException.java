package com.velnor.windows.tolvex;

/**
 * The reader encrypts in another DUKPT form than the one {@link ReaderOptions.Builder#dukptForm}
 * names. Thrown by {@link TolvexReader#open(ReaderOptions)}, which then leaves the reader closed:
 * swipes labelled with the wrong form would decrypt to noise at the back end, with no error
 * there. Reported as an error event when the reader's setting changes while it is open.
 */
public final class ReaderFormMismatchException extends TolvexException {
    private static final long serialVersionUID = 1L;

    /** The form the reader reports. */
    private final DukptForm readerForm;
    /** The form the options name. */
    private final DukptForm optionsForm;

    /**
     * The reader says {@code readerForm}, the options {@code optionsForm}.
     *
     * @param readerForm  the form the reader reports
     * @param optionsForm the form the options name
     */
    public ReaderFormMismatchException(DukptForm readerForm, DukptForm optionsForm) {
        super("the card reader encrypts in the DUKPT form " + readerForm.readerName() + " ("
                + readerForm + "), but the reader options name " + optionsForm.readerName()
                + " (" + optionsForm + "): set the options'"
                + " dukptForm to " + readerForm.readerName() + " (or leave it unset to take the"
                + " reader's), or set the reader to " + optionsForm.readerName());
        this.readerForm = readerForm;
        this.optionsForm = optionsForm;
    }

    /**
     * The form the reader reports.
     *
     * @return the reader's form
     */
    public DukptForm readerForm() {
        return readerForm;
    }

    /**
     * The form the options name.
     *
     * @return the options' form
     */
    public DukptForm optionsForm() {
        return optionsForm;
    }
}

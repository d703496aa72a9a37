package com.velnor.windows.tolvex;

import java.util.List;

/**
 * A native library could not be loaded: the bridge (TolvexJ) or the card reader's own library
 * (Tolvex). The message names the library, every place tried and what to do; the loading is
 * tried again by the next call that needs it, so a program can fix the cause and retry.
 */
public final class NativeLoadException extends TolvexException {
    private static final long serialVersionUID = 1L;

    /** The library's file name. */
    private final String library;
    /** Every place looked at. */
    private final List<String> placesTried;

    /**
     * A library that could not be loaded.
     *
     * @param library     the library's file name, e.g. libTolvex.so
     * @param placesTried every place looked at, each with what was found there
     * @param advice      what to do about it
     * @param cause       the last loading failure, or null
     */
    public NativeLoadException(String library, List<String> placesTried, String advice,
            Throwable cause) {
        super("cannot load " + library + "; tried:" + lines(placesTried) + "\n" + advice, cause);
        this.library = library;
        this.placesTried = List.copyOf(placesTried);
    }

    private static String lines(List<String> placesTried) {
        StringBuilder text = new StringBuilder();
        for (String place : placesTried) {
            text.append("\n  - ").append(place);
        }
        return text.toString();
    }

    /**
     * The file name of the library that could not be loaded.
     *
     * @return e.g. {@code libTolvexJ.so} or {@code Tolvex.dll}
     */
    public String library() {
        return library;
    }

    /**
     * Every place looked at, in order, each with what was found there.
     *
     * @return an unmodifiable list
     */
    public List<String> placesTried() {
        return placesTried;
    }
}

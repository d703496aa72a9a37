package com.velnor.windows.tolvex.internal;

/** Lengths of texts as the JVM hands them to native code: modified UTF-8. */
public final class ModifiedUtf8 {
    private ModifiedUtf8() {
    }

    /**
     * The number of bytes {@code text} takes in modified UTF-8: U+0000 and U+0080..U+07FF take
     * two, U+0800..U+FFFF three, each half of a surrogate pair three.
     *
     * @param text any text
     * @return its length in bytes
     */
    public static int byteLength(String text) {
        int bytes = 0;
        for (int index = 0; index < text.length(); index++) {
            char unit = text.charAt(index);
            bytes += unit != 0 && unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
        return bytes;
    }
}

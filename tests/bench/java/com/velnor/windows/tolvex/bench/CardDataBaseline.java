package com.velnor.windows.tolvex.bench;

/**
 * What getCardData would cost with no conversion of its own: the same library call into a
 * zeroed buffer, and NewStringUTF straight on its bytes (right for ASCII card data only).
 */
final class CardDataBaseline {
    static {
        System.loadLibrary("tolvexj_bench_baseline");
    }

    private CardDataBaseline() {
    }

    /** The library's delimited card data, made a string by NewStringUTF as it is. */
    static native String cardDataWithoutConversion();
}

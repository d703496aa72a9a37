// The native half of the benchmark's CardDataBaseline: getCardData's library call and
// NewStringUTF, without the bridge's conversion in between.
#include "com_velnor_windows_tolvex_bench_CardDataBaseline.h"

#include "Tolvex.h"

JNIEXPORT jstring JNICALL
Java_com_velnor_windows_tolvex_bench_CardDataBaseline_cardDataWithoutConversion(JNIEnv *env, jclass)
{
    char cardText[TOLVEX_CARD_TEXT_SIZE] = {};
    TolvexGetCardDataStr(cardText, "|");
    return env->NewStringUTF(cardText);
}

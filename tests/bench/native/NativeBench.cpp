// Native costs: building one report block, and the reader library's own calls that the bridge
// and the demo make (so the bridge's figures can be read against what the library itself takes).
// Figures only: nothing here passes or fails.
#include "CardReport.h"
#include "ModifiedUtf8.h"
#include "TolvexSim.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void Sim(const char *command)
{
    char reply[256] = {};
    if (TolvexSimControl(command, reply, sizeof reply) != 0) {
        std::fprintf(stderr, "%s -> %s\n", command, reply);
        std::abort();
    }
}

// What the library hands the demo for one swipe: the record and the "\r\n"-delimited text.
struct Swipe
{
    TolvexCardData record{};
    char text[TOLVEX_CARD_TEXT_SIZE] = {};
};

Swipe ReadSwipe(const char *swipeCommand, const char *delimiter)
{
    Sim("reset");
    Sim("connect");
    Sim(swipeCommand);
    Swipe swipe;
    if (TolvexGetCardData(&swipe.record) != 0 || TolvexGetCardDataStr(swipe.text, delimiter) != 0)
        std::abort();
    return swipe;
}

// One block from a swipe already read: sample card 1, or a card whose every field is full.
void BM_FormatCardReport(benchmark::State &state, const char *swipeCommand)
{
    const Swipe swipe = ReadSwipe(swipeCommand, "\r\n");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string block = FormatCardReport(&swipe.record, swipe.text);
        bytes = block.size();
        benchmark::DoNotOptimize(block.data());
    }
    state.SetLabel(std::to_string(bytes) + "-byte block");
}
BENCHMARK_CAPTURE(BM_FormatCardReport, sample_card, "swipe 1");
BENCHMARK_CAPTURE(BM_FormatCardReport, every_field_full, "fill-card");

// The demo's whole read of a swipe: both library calls into zeroed buffers, then the block.
void BM_ReadAndFormatCardReport(benchmark::State &state)
{
    ReadSwipe("swipe 1", "\r\n");
    for (auto _ : state) {
        TolvexCardData record{};
        char text[TOLVEX_CARD_TEXT_SIZE] = {};
        TolvexGetCardData(&record);
        TolvexGetCardDataStr(text, "\r\n");
        const std::string block = FormatCardReport(&record, text);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_ReadAndFormatCardReport);

// The bridge's conversion of sample card 1's "|"-delimited text for NewStringUTF.
void BM_ToModifiedUtf8(benchmark::State &state)
{
    const Swipe swipe = ReadSwipe("swipe 1", "|");
    const std::string_view bytes(swipe.text, std::strlen(swipe.text));
    char converted[ModifiedUtf8Capacity(TOLVEX_CARD_TEXT_SIZE)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ToModifiedUtf8(bytes, converted));
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(bytes.size()) + " bytes of text");
}
BENCHMARK(BM_ToModifiedUtf8);

// The simulated library's own cost for each call a bridge method makes, with the same arguments.
template <class Call> void BM_Library(benchmark::State &state, const char *setup, Call call)
{
    Sim("reset");
    Sim("connect");
    Sim(setup);
    for (auto _ : state)
        benchmark::DoNotOptimize(call());
}
BENCHMARK_CAPTURE(BM_Library, TolvexOpenDevice, "connect", [] { return TolvexOpenDevice(""); });
BENCHMARK_CAPTURE(BM_Library, TolvexCloseDevice, "connect", [] { return TolvexCloseDevice(); });
BENCHMARK_CAPTURE(BM_Library, TolvexClearBuffer, "swipe 1", [] { return TolvexClearBuffer(); });
BENCHMARK_CAPTURE(BM_Library, TolvexGetDeviceState, "connect", [] {
    DeviceState deviceState = 0;
    TolvexGetDeviceState(&deviceState);
    return deviceState;
});
BENCHMARK_CAPTURE(BM_Library, TolvexGetCardDataState, "swipe 1", [] {
    CardDataState cardDataState = 0;
    TolvexGetCardDataState(&cardDataState);
    return cardDataState;
});
BENCHMARK_CAPTURE(BM_Library, TolvexGetCardDataStr, "swipe 1", [] {
    char text[TOLVEX_CARD_TEXT_SIZE] = {};
    TolvexGetCardDataStr(text, "|");
    return text[0];
});
BENCHMARK_CAPTURE(BM_Library, TolvexGetPID, "connect", [] {
    int32_t productId = 0;
    TolvexGetPID(&productId);
    return productId;
});
BENCHMARK_CAPTURE(BM_Library, TolvexSendCommand, "connect", [] {
    char response[TOLVEX_CARD_TEXT_SIZE] = {};
    TolvexSendCommand("version", 7, response, sizeof response);
    return response[0];
});

} // namespace

BENCHMARK_MAIN();

// Figures of the real TolvexDemo.exe under Wine, printed as Markdown tables; nothing passes or
// fails. Driven from this process through window messages and the simulator's control pipe.
//
// Append cost: the pane is filled to a given size, then the demo is made to append one swipe's
// block on its own thread: "sim swipe 1" typed into its command line and Send clicked, with
// notifications on the caller, so that the click returns only once the library call, the
// notification, the report and the append are done. The same click with "version" does all of
// that but the notification, report and append; the difference is the cost of one swipe's
// report and append, of which only the append grows with the pane. The pane is filled from here
// in pieces of at most 256 KB added at its end (Wine does not deliver a WM_SETTEXT of 1 MB or more
// from another process), with the control's typing limit lifted first, since added text obeys
// it; the demo's own append replaces the whole text, which no limit stops. After each timed
// swipe its block is cut off again.
//
// Swipe-to-pane latency: notifications on the simulator's own thread, as a real reader library
// delivers them, in event mode. Each swipe is started through the control pipe, and the pane's
// length is then read again and again (WM_GETTEXTLENGTH) until the block is in; the latency runs
// from just before the swipe command is written to the pipe to the first read that shows the
// whole block. It therefore also holds one pipe round trip (measured alone and shown) and up to
// one read's delay.
//
// Pane updates alone: what the edit control itself takes for one change of its text, sent from
// here (so each figure also holds one message round trip, shown first): a one-byte WM_SETTEXT
// with the dialog shown and hidden, and a 2 KB block added at the end of a 1 MB pane without
// rewriting the rest (EM_REPLACESEL), the append the demo does not use.
#include "DemoProcess.h"
#include "Harness.h"
#include "resource.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int SAMPLE_CARDS = 3;
constexpr int LATENCY_SWIPES = 300;

double NowMicroseconds()
{
    static const double ticksPerMicrosecond = [] {
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1e6;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / ticksPerMicrosecond;
}

// The value below which `share` of the samples lie (nearest rank).
double Percentile(std::vector<double> samples, double share)
{
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(share * static_cast<double>(samples.size()) + 0.5);
    return samples[std::min(samples.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double Median(const std::vector<double> &samples)
{
    return Percentile(samples, 0.5);
}

std::string SizeName(std::size_t bytes)
{
    return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MB"
                                : std::to_string(bytes / 1024) + " KB";
}

// A message to the demo with a bound long enough for the slowest append measured (a multi-megabyte
// pane takes seconds under Wine), where the harness allows 10 s.
LRESULT SendPatiently(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    REQUIRE(::SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 300000, &result) != 0);
    return static_cast<LRESULT>(result);
}

// Cuts the pane back to its first `size` bytes, or fills it up to `size` bytes with a message the
// demo writes.
void SetPaneSize(HWND pane, std::size_t size)
{
    constexpr std::size_t PIECE = 256 * 1024;
    const std::string line = "Device State=CONNECTED\r\n";
    auto length = static_cast<std::size_t>(SendPatiently(pane, WM_GETTEXTLENGTH));
    if (length > size) {
        SendPatiently(pane, EM_SETSEL, size, length);
        SendPatiently(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    while (length < size) {
        std::string piece;
        while (piece.size() < std::min(PIECE, size - length))
            piece += line;
        piece.resize(std::min(PIECE, size - length));
        SendPatiently(pane, EM_SETSEL, length, length);
        SendPatiently(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
        length += piece.size();
    }
    REQUIRE(SendPatiently(pane, WM_GETTEXTLENGTH) == static_cast<LRESULT>(size));
}

// Microseconds one click of Send takes with `command` in the command line.
double TimeSend(const DemoProcess &demo, const char *command)
{
    demo.SetText(IDC_EDIT_COMMAND, command);
    const double started = NowMicroseconds();
    SendPatiently(demo.Control(IDC_BUTTON_SEND), BM_CLICK);
    return NowMicroseconds() - started;
}

// Median microseconds of `rounds` sends of one message, each after `prepare`.
template <class Prepare>
double MedianSend(int rounds, Prepare prepare, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::vector<double> samples;
    for (int round = 0; round < rounds; ++round) {
        prepare();
        const double started = NowMicroseconds();
        SendPatiently(window, message, wParam, lParam);
        samples.push_back(NowMicroseconds() - started);
    }
    return Median(samples);
}

void PrintPaneUpdateCost()
{
    constexpr int ROUNDS = 11;
    constexpr std::size_t LARGE_PANE = 1048576;
    DemoProcess demo("caller");
    const HWND pane = demo.Control(IDC_EDIT_OUTPUT);
    SendPatiently(pane, EM_LIMITTEXT, 0);
    const auto nothing = [] {};
    const auto oneByte = reinterpret_cast<LPARAM>("x");
    std::string block;
    while (block.size() < 2048)
        block += "Masked Track1:%B4111********1111^TEST/CARD ONE^3012*******?\r\n";

    std::printf("#### One pane update by itself (sent from another process)\n\n");
    std::printf("Median of %d, microseconds.\n\n| message | cost |\n|---|---:|\n", ROUNDS);
    std::printf("| WM_GETTEXTLENGTH (a message round trip) | %.0f |\n",
                MedianSend(ROUNDS, nothing, pane, WM_GETTEXTLENGTH, 0, 0));
    std::printf("| WM_SETTEXT of one byte, dialog shown | %.0f |\n",
                MedianSend(ROUNDS, nothing, pane, WM_SETTEXT, 0, oneByte));
    const auto caretAtEndOfLargePane = [&] {
        SetPaneSize(pane, LARGE_PANE);
        SendPatiently(pane, EM_SETSEL, LARGE_PANE, LARGE_PANE);
    };
    std::printf("| EM_REPLACESEL of %zu bytes at the end of a 1 MB pane, dialog shown | %.0f |\n",
                block.size(),
                MedianSend(ROUNDS, caretAtEndOfLargePane, pane, EM_REPLACESEL, FALSE,
                           reinterpret_cast<LPARAM>(block.c_str())));
    ::ShowWindow(demo.Dialog(), SW_HIDE);
    std::printf("| WM_SETTEXT of one byte, dialog hidden | %.0f |\n\n",
                MedianSend(ROUNDS, nothing, pane, WM_SETTEXT, 0, oneByte));
}

void PrintAppendCost()
{
    const std::size_t sizes[] = {1024, 4096, 16384, 65536, 262144, 1048576, 4194304};
    DemoProcess demo("caller");
    REQUIRE(demo.IsChecked(IDC_CHECK_USE_EVENTS));
    const HWND pane = demo.Control(IDC_EDIT_OUTPUT);
    SendPatiently(pane, EM_LIMITTEXT, 0);
    SendPatiently(pane, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));

    std::printf("#### One swipe's report and append as the pane grows (event mode)\n\n");
    std::printf("Median of the rounds, microseconds per click of Send; *append* is *swipe* minus"
                " *no append*.\n\n");
    std::printf("| pane before | rounds | swipe: report and append | no append | append |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    for (const std::size_t size : sizes) {
        const int rounds = size >= 1048576 ? 5 : 21;
        std::vector<double> swipe;
        std::vector<double> baseline;
        for (int round = 0; round < rounds; ++round) {
            SetPaneSize(pane, size);
            swipe.push_back(TimeSend(demo, "sim swipe 1"));
            // The block is in the pane by the time the click returns.
            CHECK(SendPatiently(pane, WM_GETTEXTLENGTH) > static_cast<LRESULT>(size));
            SetPaneSize(pane, size);
            baseline.push_back(TimeSend(demo, "version"));
            CHECK_TEXT("TolvexSim 1.0", demo.Text(demo.Control(IDC_EDIT_COMMAND)));
        }
        std::printf("| %s | %d | %.0f | %.0f | %.0f |\n", SizeName(size).c_str(), rounds, Median(swipe),
                    Median(baseline), Median(swipe) - Median(baseline));
    }
    std::printf("\n");
}

// The pane's length once nothing more arrives: notifications come from the simulator's thread.
LRESULT SettledLength(const DemoProcess &demo)
{
    LRESULT length = -1;
    for (;;) {
        ::Sleep(30);
        const LRESULT now = demo.Send(demo.Control(IDC_EDIT_OUTPUT), WM_GETTEXTLENGTH);
        if (now == length)
            return length;
        length = now;
    }
}

// Clears the pane and waits for Clear's own card-data notification to have been shown.
LRESULT ClearAndSettle(const DemoProcess &demo)
{
    demo.Click(IDC_BUTTON_CLEAR);
    return SettledLength(demo);
}

void PrintSwipeLatency()
{
    DemoProcess demo("thread");
    REQUIRE(demo.IsChecked(IDC_CHECK_USE_EVENTS));
    const HWND pane = demo.Control(IDC_EDIT_OUTPUT);

    // How much each sample card's ready line and block add to the pane.
    std::vector<LRESULT> growth;
    for (int card = 1; card <= SAMPLE_CARDS; ++card) {
        const LRESULT before = ClearAndSettle(demo);
        REQUIRE(demo.Sim("swipe " + std::to_string(card)) == "OK");
        growth.push_back(SettledLength(demo) - before);
        REQUIRE(growth.back() > 0);
    }

    std::vector<double> latency;
    std::vector<double> pipeRoundTrip;
    int reads = 0;
    for (int swipe = 0; swipe < LATENCY_SWIPES; ++swipe) {
        const int card = swipe % SAMPLE_CARDS;
        const LRESULT before = ClearAndSettle(demo);
        const double roundTripStarted = NowMicroseconds();
        demo.Sim("journal-count");
        pipeRoundTrip.push_back(NowMicroseconds() - roundTripStarted);

        const double started = NowMicroseconds();
        REQUIRE(demo.Sim("swipe " + std::to_string(card + 1)) == "OK");
        while (demo.Send(pane, WM_GETTEXTLENGTH) < before + growth[card]) {
            ++reads;
            REQUIRE(NowMicroseconds() - started < 10e6);
        }
        latency.push_back(NowMicroseconds() - started);
    }

    std::printf("#### Swipe to pane (event mode, notifications on the simulator's thread)\n\n");
    std::printf("%d swipes; microseconds from the swipe command to the whole block in the pane"
                " (%.1f length reads per swipe on average).\n\n",
                LATENCY_SWIPES, static_cast<double>(reads) / LATENCY_SWIPES);
    std::printf("| | median | 99th percentile | largest |\n|---|---:|---:|---:|\n");
    std::printf("| swipe to pane | %.0f | %.0f | %.0f |\n", Median(latency), Percentile(latency, 0.99),
                Percentile(latency, 1.0));
    std::printf("| of which, at most: one pipe round trip | %.0f | %.0f | %.0f |\n\n", Median(pipeRoundTrip),
                Percentile(pipeRoundTrip, 0.99), Percentile(pipeRoundTrip, 1.0));
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The figures go to stdout; only a failed check of the set-up is reported besides them.
    const int failed = RunTests({{"append cost", &PrintAppendCost},
                                 {"pane update", &PrintPaneUpdateCost},
                                 {"swipe to pane", &PrintSwipeLatency}});
    return failed == 0 ? 0 : 1;
}

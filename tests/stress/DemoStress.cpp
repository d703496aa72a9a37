// Stress of TolvexDemo.exe under Wine: the simulator's own thread fires a storm of state changes
// and swipes, some while holding its lock, while this program clicks Clear, switches Use Events
// back and forth and sends commands. Afterwards the demo must still answer, every block in the
// pane must be whole right after its ready line, every piece of the pane must be one of the
// demo's own messages, and its memory must be back near where it started once the pane is
// cleared. Bounded in rounds and time; it stops by itself.
#include "DemoProcess.h"
#include "Harness.h"
#include "resource.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Thousands of state changes and hundreds of swipes in all, fired in bursts, one at the start of
// each round, so that the clicks of every round meet a storm under way (one storm of that size
// would be over within the first click). A storm holds the simulator's lock for every other
// pair of notifications; every other round, hold-lock makes it hold the lock for all of them.
constexpr int ROUNDS = 40;
constexpr const char *STORM_BURST = "storm 150 15";
constexpr int SAMPLE_CARDS = 5;
// What the demo may keep beyond its starting memory once the pane is cleared: the heap it grew
// for a pane of a few hundred kilobytes, not a growth per swipe.
constexpr long long MEMORY_ALLOWANCE_KB = 8 * 1024;

const std::string READY = "Card Data State=READY\r\n";
const std::string TEXT_PART_LABEL = "TolvexGetCardDataStr:\r\n";

// Every message the monitor writes besides the ready line, in either mode.
const std::array<std::string, 7> STATE_MESSAGES = {
    "Card Data State=NOT READY\r\n",  "Card Data Status=NOT READY\r\n", "Card Data Status=ERROR\r\n",
    "Device State=DISCONNECTED\r\n",  "Device State=CONNECTED\r\n",     "Device State=ERROR\r\n",
    "Device State=NOT CONNECTED\r\n",
};

// A sample card's block as the demo shows it when nothing else happens: its record rows and its
// delimited-text part.
struct KnownBlock
{
    std::string recordRows;
    std::string textPart;
};

std::unique_ptr<DemoProcess> demo;
std::vector<KnownBlock> knownBlocks;

struct Memory
{
    long long workingSetKb;
    long long privateKb;
};

Memory DemoMemory()
{
    DWORD processId = 0;
    ::GetWindowThreadProcessId(demo->Dialog(), &processId);
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    REQUIRE(process != nullptr);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    const BOOL read = ::GetProcessMemoryInfo(process, &counters, sizeof counters);
    ::CloseHandle(process);
    REQUIRE(read);
    return {static_cast<long long>(counters.WorkingSetSize / 1024),
            static_cast<long long>(counters.PagefileUsage / 1024)};
}

// Reads the pane until two reads a moment apart agree: text that notification threads queued
// has then reached it.
std::string SettledPane()
{
    std::string pane = demo->PaneText();
    for (;;) {
        ::Sleep(200);
        std::string again = demo->PaneText();
        if (again == pane)
            return pane;
        pane = std::move(again);
    }
}

// Empties the pane. Clear also clears the reader's buffer, which may report the card data not
// ready (on this thread's click, so before the click returns); a second Clear then finds
// nothing to report.
void ClearPane()
{
    demo->Click(IDC_BUTTON_CLEAR);
    demo->Click(IDC_BUTTON_CLEAR);
    CHECK_TEXT("", SettledPane());
}

// The pane with the values that differ from swipe to swipe of one card blanked: the encrypted
// card data and tracks, the key serial number and the Fluxmark, each a run of 20 or more hex digits that
// fills its line, after its label in the record rows or alone in the delimited text. A torn run
// no longer fills its line and stays as it is.
std::string WithoutPerSwipeValues(const std::string &pane)
{
    std::string blanked;
    blanked.reserve(pane.size());
    std::size_t at = 0;
    while (at < pane.size()) {
        std::size_t end = pane.find("\r\n", at);
        end = end == std::string::npos ? pane.size() : end;
        std::size_t value = at;
        for (const char *label : {"CardData:", "Track1:", "Track2:", "Track3:", "DUKPTKSN:", "Fluxmark:"}) {
            if (pane.compare(at, std::strlen(label), label) == 0)
                value = at + std::strlen(label);
        }
        const bool hexRun =
            end - value >= 20 && std::all_of(pane.begin() + static_cast<std::ptrdiff_t>(value),
                                             pane.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
                                                 return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
                                             });
        blanked.append(pane, at, hexRun ? value - at : end - at);
        if (hexRun)
            blanked += '#';
        blanked.append(pane, end, std::min<std::size_t>(2, pane.size() - end));
        at = end + 2;
    }
    return blanked;
}

bool StartsWith(const std::string &text, std::size_t at, const std::string &piece)
{
    return text.compare(at, piece.size(), piece) == 0;
}

// How a swipe's block after its ready line may look: whole, or with a part that a Clear made the
// library refuse (the demo then leaves that part out), but never cut inside a part.
std::size_t MatchBlock(const std::string &pane, std::size_t at)
{
    std::size_t longest = 0;
    for (const KnownBlock &block : knownBlocks) {
        const bool rows = StartsWith(pane, at, block.recordRows);
        const std::size_t afterRows = rows ? at + block.recordRows.size() : at;
        const bool text = StartsWith(pane, afterRows, block.textPart);
        const std::size_t end = text ? afterRows + block.textPart.size() : afterRows;
        longest = std::max(longest, end - at);
    }
    return longest;
}

// Counts of what the pane is made of.
struct PaneContents
{
    int stateMessages = 0;
    int blocks = 0;
    bool whole = true;
};

// Walks the pane piece by piece: each piece must be a state message, or a ready line with the
// block that follows it. Reports where it meets anything else.
PaneContents ParsePane(const std::string &pane)
{
    PaneContents contents;
    std::size_t at = 0;
    while (at < pane.size()) {
        if (StartsWith(pane, at, READY)) {
            at += READY.size();
            at += MatchBlock(pane, at);
            ++contents.blocks;
            continue;
        }
        bool matched = false;
        for (const std::string &message : STATE_MESSAGES) {
            if (StartsWith(pane, at, message)) {
                at += message.size();
                ++contents.stateMessages;
                matched = true;
                break;
            }
        }
        if (!matched) {
            contents.whole = false;
            std::printf("    the pane holds an unknown or torn piece at byte %zu of %zu: \"%s\"\n", at,
                        pane.size(), Visible(pane.substr(at, 120)).c_str());
            return contents;
        }
    }
    return contents;
}

void test_each_sample_card_gives_one_whole_block()
{
    demo = std::make_unique<DemoProcess>("caller");
    REQUIRE(demo->IsChecked(IDC_CHECK_USE_EVENTS));
    ClearPane();
    for (int card = 1; card <= SAMPLE_CARDS; ++card) {
        CHECK_TEXT("OK", demo->Sim("swipe " + std::to_string(card)));
        const std::string pane = WithoutPerSwipeValues(SettledPane());
        const std::size_t textPart = pane.find(TEXT_PART_LABEL);
        REQUIRE(StartsWith(pane, 0, READY + "TolvexGetCardData:\r\n"));
        REQUIRE(textPart != std::string::npos);
        knownBlocks.push_back({pane.substr(READY.size(), textPart - READY.size()), pane.substr(textPart)});
        ClearPane();
    }
    CHECK_NUMBER(SAMPLE_CARDS, static_cast<long long>(knownBlocks.size()));
}

void test_storm_while_the_user_clicks_and_sends()
{
    REQUIRE(knownBlocks.size() == SAMPLE_CARDS);
    const Memory before = DemoMemory();
    Memory peak = before;
    int wholePanes = 0;
    for (int round = 1; round <= ROUNDS; ++round) {
        // Every message must be answered within the harness's bound: a hang fails the test.
        CHECK_TEXT("OK", demo->Sim(round % 2 == 0 ? "hold-lock on" : "hold-lock off"));
        CHECK_TEXT("OK", demo->Sim(STORM_BURST));
        // Every fourth round the pane is kept, so that it grows between Clears.
        if (round % 4 != 0)
            demo->Click(IDC_BUTTON_CLEAR);
        demo->SetText(IDC_EDIT_COMMAND, "version");
        demo->Click(IDC_BUTTON_SEND);
        CHECK_TEXT("TolvexSim 1.0", demo->Text(demo->Control(IDC_EDIT_COMMAND)));
        // A moment in poll mode: the poll timer may tick in it.
        demo->Click(IDC_CHECK_USE_EVENTS);
        wholePanes += ParsePane(WithoutPerSwipeValues(demo->PaneText())).whole ? 1 : 0;
        demo->Click(IDC_CHECK_USE_EVENTS);
        const Memory now = DemoMemory();
        peak.workingSetKb = std::max(peak.workingSetKb, now.workingSetKb);
        peak.privateKb = std::max(peak.privateKb, now.privateKb);
    }
    CHECK_NUMBER(ROUNDS, wholePanes);
    CHECK_TEXT("OK", demo->Sim("flush"));

    // Afterwards: still answering, in event mode, with a whole pane.
    CHECK(demo->IsChecked(IDC_CHECK_USE_EVENTS));
    demo->SetText(IDC_EDIT_COMMAND, "version");
    demo->Click(IDC_BUTTON_SEND);
    CHECK_TEXT("TolvexSim 1.0", demo->Text(demo->Control(IDC_EDIT_COMMAND)));
    const PaneContents last = ParsePane(WithoutPerSwipeValues(SettledPane()));
    CHECK(last.whole);

    ClearPane();
    const Memory after = DemoMemory();
    std::printf("  %d rounds, each a burst of %s (every other one with hold-lock on) with Clear,"
                " Send and Use Events off and on; last pane: %d blocks and %d state messages\n",
                ROUNDS, STORM_BURST, last.blocks, last.stateMessages);
    std::printf("  demo memory (working set / private, kB): before %lld / %lld, peak %lld / %lld,"
                " after Clear %lld / %lld\n",
                before.workingSetKb, before.privateKb, peak.workingSetKb, peak.privateKb, after.workingSetKb,
                after.privateKb);
    CHECK(after.workingSetKb <= before.workingSetKb + MEMORY_ALLOWANCE_KB);
    CHECK(after.privateKb <= before.privateKb + MEMORY_ALLOWANCE_KB);
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int failed = RunTests({
        {"each sample card gives one whole block", &test_each_sample_card_gives_one_whole_block},
        {"storm while the user clicks and sends", &test_storm_while_the_user_clicks_and_sends},
    });
    demo.reset();
    return failed == 0 ? 0 : 1;
}

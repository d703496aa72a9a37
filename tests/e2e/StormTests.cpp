// End-to-end tests, group "storm": notifications from the simulator's own thread.

#include "E2eSupport.h"
#include "ReportRows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
bool OpenMessageWhole(const std::string &pane)
{
    // The connection is reported on the simulator's thread, before or after the open message.
    return pane == OPENED_AFTER_CONNECTED || pane == "Device Open SuccessfullyDevice State=CONNECTED\r\n";
}

void test_open_and_connected_each_whole_in_either_order()
{
    const std::string pane = demo->WaitForPaneWhere(&OpenMessageWhole);
    CHECK(OpenMessageWhole(pane));
    if (!OpenMessageWhole(pane))
        std::printf("    pane: \"%s\"\n", Visible(pane).c_str());
}

// How each line of a block's record part starts, from the report's own rows: "" for the empty
// line after the card data.
std::vector<std::string> RecordLineStarts()
{
    std::vector<std::string> starts = {"TolvexGetCardData:"};
    for (const ReportRow &row : ReportRows()) {
        starts.emplace_back(tolvex::InfoOf(row.items.front()).label);
        if (row.shown == ReportRow::Shown::ThenEmptyLine)
            starts.emplace_back();
    }
    return starts;
}

// Checks that each ready line and its report block reached the pane as one piece: every part of
// a block stands right after its ready line, whole. A block may lack its parts when the buffer
// was cleared between the notification and the library calls that read it (a failed call leaves
// its part out). Returns the number of ready lines followed by the record rows.
std::size_t CheckReadyLinesKeepTheirBlocks(const std::string &pane)
{
    static const std::vector<std::string> recordRows = RecordLineStarts();
    const std::string ready = "Card Data State=READY\r\n";
    const std::string textSection = "TolvexGetCardDataStr:\r\n";
    std::size_t withRecord = 0;
    std::size_t withText = 0;
    for (std::size_t at = pane.find(ready); at != std::string::npos; at = pane.find(ready, at + 1)) {
        std::size_t lineStart = at + ready.size();
        if (pane.compare(lineStart, 20, "TolvexGetCardData:\r\n") == 0) {
            for (const std::string &label : recordRows) {
                const std::size_t lineEnd = pane.find("\r\n", lineStart);
                const std::string line = pane.substr(
                    lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
                if (label.empty() ? !line.empty() : line.rfind(label, 0) != 0) {
                    CheckText(label, line, "line of a block", __LINE__);
                    return withRecord;
                }
                lineStart = lineEnd + 2;
            }
            ++withRecord;
        }
        if (pane.compare(lineStart, textSection.size(), textSection) == 0)
            ++withText;
    }
    // No part of a block stands anywhere else.
    CHECK_NUMBER(static_cast<long long>(withRecord),
                 static_cast<long long>(Occurrences(pane, "TolvexGetCardData:\r\n")));
    CHECK_NUMBER(static_cast<long long>(withText), static_cast<long long>(Occurrences(pane, textSection)));
    return withRecord;
}

void test_storm_while_the_user_clicks()
{
    struct Case
    {
        const char *holdLock;
        const char *storm;
    };
    // With the lock held for every notification, the first Clear waits in the library until
    // the storm is over, while notifications keep coming; with it held for some only, clicks
    // and notifications interleave.
    const Case cases[] = {{"hold-lock on", "storm 5000 200"}, {"hold-lock off", "storm 20000 400"}};
    for (const Case &c : cases) {
        std::printf("  case: %s, %s\n", c.holdLock, c.storm);
        SIM(c.holdLock);
        SIM(c.storm);
        for (int round = 0; round < 20; ++round) {
            // Each message must be answered within the bound: a deadlock stops the test here.
            demo->Click(IDC_BUTTON_CLEAR);
            demo->Click(IDC_CHECK_USE_EVENTS);
            demo->PaneText();
            demo->Click(IDC_CHECK_USE_EVENTS);
            CheckReadyLinesKeepTheirBlocks(demo->PaneText());
        }
        // Without further clicks nothing waits in the library, so the storm runs to its end.
        SIM("flush");
        CHECK(demo->IsChecked(IDC_CHECK_USE_EVENTS));
        CheckReadyLinesKeepTheirBlocks(demo->PaneText());
    }
}

bool StormFullyShown(const std::string &pane)
{
    return Occurrences(pane, "Card Data State=READY\r\n") == 60 &&
           Occurrences(pane, "Device State=DISCONNECTED\r\n") +
                   Occurrences(pane, "Device State=CONNECTED\r\n") ==
               300;
}

void test_storm_loses_nothing()
{
    // No card has been swiped yet, so the Clear brings no notification.
    demo->Click(IDC_BUTTON_CLEAR);
    CHECK_TEXT("", demo->PaneText());
    SIM("storm 300 60");
    SIM("flush");
    const std::string pane = demo->WaitForPaneWhere(&StormFullyShown);
    // Far beyond an edit control's default limit, which binds only what a user types.
    CHECK(pane.size() > 65535);
    CHECK_NUMBER(60, static_cast<long long>(Occurrences(pane, "Card Data State=READY\r\n")));
    CHECK_NUMBER(60, static_cast<long long>(CheckReadyLinesKeepTheirBlocks(pane)));
    CHECK_NUMBER(60, static_cast<long long>(Occurrences(pane, "TolvexGetCardDataStr:\r\n")));
    // The device goes down and up by turns, and the pane tells every turn in order.
    std::string turns;
    for (std::size_t at = pane.find("Device State="); at != std::string::npos;
         at = pane.find("Device State=", at + 1))
        turns += pane.compare(at, 27, "Device State=DISCONNECTED\r\n") == 0 ? 'D' : 'C';
    std::string expectedTurns;
    for (int i = 0; i < 300; ++i)
        expectedTurns += i % 2 == 0 ? 'D' : 'C';
    CHECK_TEXT(expectedTurns, turns);
}

void test_exit_while_notifications_keep_coming()
{
    // The storm goes on after the dialog has ended; the notifications then find no dialog.
    SIM("storm 1000000 100000");
    demo->Click(IDOK);
    CHECK(demo->WaitForExit());
    CHECK_NUMBER(0, demo->ExitCode());
}
} // namespace

std::vector<TestCase> StormTests()
{
    return {
        TEST(test_open_and_connected_each_whole_in_either_order),
        TEST(test_storm_while_the_user_clicks),
        TEST(test_storm_loses_nothing),
        TEST(test_exit_while_notifications_keep_coming),
    };
}

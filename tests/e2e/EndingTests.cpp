// End-to-end tests, group "ending": how the dialog ends, with a run of the demo each.

#include "E2eSupport.h"

#include <cstdio>

namespace {
// The About box keeps the program running after the main dialog has ended (the main dialog's
// modal loop stops only once the About box has closed), so that the simulator's journal and the
// pane can still be read.
HWND OpenAboutBox()
{
    demo->Post(WM_SYSCOMMAND, IDM_ABOUTBOX);
    return demo->WaitForWindow("About TolvexDemo");
}

// The simulator's journal in a file, read once the demo has exited.
const SimSettings JOURNAL_IN_A_FILE{"", true};

void test_enter_and_escape_in_the_command_edit_end_the_dialog_without_a_reader_call()
{
    struct Case
    {
        const char *name;
        WPARAM key;
    };
    const Case cases[] = {{"Enter", VK_RETURN}, {"Escape", VK_ESCAPE}};
    for (const Case &c : cases) {
        std::printf("  case: %s\n", c.name);
        demo = std::make_unique<DemoProcess>("caller", JOURNAL_IN_A_FILE);
        demo->SetText(IDC_EDIT_COMMAND, "version");
        demo->PressKey(IDC_EDIT_COMMAND, c.key);
        REQUIRE(demo->WaitForExit());
        CHECK_NUMBER(0, demo->ExitCode());
        // Nothing sent, the device not closed: the run's calls are those of the start alone.
        CHECK_TEXT(Lines(OPENING_CALLS), Lines(CallsOf(demo->JournalFile())));
    }
}

void test_ok_and_cancel_end_the_dialog_without_closing_the_device()
{
    // What Enter, Escape and the Exit button each send to the dialog.
    const WPARAM commands[] = {IDOK, IDCANCEL};
    for (const WPARAM command : commands) {
        std::printf("  case: %s\n", command == IDOK ? "IDOK" : "IDCANCEL");
        demo = std::make_unique<DemoProcess>("caller");
        const HWND about = OpenAboutBox();
        REQUIRE(about != nullptr);
        SIM("journal-clear");
        demo->Send(demo->Dialog(), WM_COMMAND, MAKEWPARAM(command, BN_CLICKED));
        CHECK(!::IsWindowVisible(demo->Dialog()));
        CHECK_TEXT("", Lines(CallsOf(demo->Journal())));
        CHECK_TEXT(OPENED_AFTER_CONNECTED, demo->PaneText());
        demo->Send(::GetDlgItem(about, IDOK), BM_CLICK);
        CHECK(demo->WaitForExit());
        CHECK_NUMBER(0, demo->ExitCode());
    }
}

void test_close_closes_the_device_then_ends_the_dialog()
{
    struct Case
    {
        const char *name;
        UINT message;
        WPARAM wParam;
    };
    const Case cases[] = {{"WM_CLOSE", WM_CLOSE, 0}, {"system menu Close", WM_SYSCOMMAND, SC_CLOSE}};
    for (const Case &c : cases) {
        std::printf("  case: %s\n", c.name);
        demo = std::make_unique<DemoProcess>("caller", JOURNAL_IN_A_FILE);
        const std::string dialogThread = demo->Journal().front().thread;
        CHECK_PANE(OPENED_AFTER_CONNECTED);
        SIM("journal-clear");
        // Posted before the About command, handled before it: the default processing of the
        // close posts its Cancel after it, and the About box's loop delivers that Cancel.
        demo->Post(c.message, c.wParam);
        const HWND about = OpenAboutBox();
        REQUIRE(about != nullptr);
        CHECK(!::IsWindowVisible(demo->Dialog()));
        const std::vector<JournalledCall> journal = demo->Journal();
        CHECK_TEXT(Lines({"TolvexCloseDevice"}), Lines(CallsOf(journal)));
        REQUIRE(journal.size() == 1);
        CHECK_TEXT(dialogThread, journal[0].thread);
        // The library reported the closed device while the dialog still stood.
        CHECK_TEXT(OPENED_AFTER_CONNECTED + "Device State=DISCONNECTED\r\n", demo->PaneText());
        demo->Send(::GetDlgItem(about, IDOK), BM_CLICK);
        REQUIRE(demo->WaitForExit());
        CHECK_NUMBER(0, demo->ExitCode());
        // Closing the device was the run's last reader call.
        CHECK_TEXT(Lines(OPENING_CALLS) + Lines({"TolvexCloseDevice"}), Lines(CallsOf(demo->JournalFile())));
    }
}
} // namespace

std::vector<TestCase> EndingTests()
{
    return {
        TEST(test_enter_and_escape_in_the_command_edit_end_the_dialog_without_a_reader_call),
        TEST(test_ok_and_cancel_end_the_dialog_without_closing_the_device),
        TEST(test_close_closes_the_device_then_ends_the_dialog),
    };
}

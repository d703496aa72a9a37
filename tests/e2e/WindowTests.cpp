// End-to-end tests, group "window": the window, the open, event mode, Send and Clear.

#include "E2eSupport.h"

#include <cstdio>

namespace {
// Drives one running demo through its window and its simulator, then compares the controls, the
// pane text and the journal of library calls with exact expected values. The tests share that demo
// and its state, so each starts from what the one before left behind. The first ones look at the
// window, the journal and the pane as the open left them; the later ones add swipes, state
// changes, Send and Clear, and take the pane's text as it grows. None of them switches event mode
// off, and the swipe and tick tests count on that.
void test_main_window_caption_and_style()
{
    const HWND dialog = demo->Dialog();
    CHECK_TEXT("TolvexDemo", demo->Text(dialog));
    const DWORD style = static_cast<DWORD>(::GetWindowLongA(dialog, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongA(dialog, GWL_EXSTYLE));
    const DWORD required = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    CHECK_NUMBER(required, style & required);
    // DS_CENTER must be absent even though the window has to be centred, so the position checked
    // further down cannot come from that style.
    CHECK_NUMBER(0, style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | DS_CENTER));
    CHECK_NUMBER(WS_EX_APPWINDOW, exStyle & WS_EX_APPWINDOW);
}

// Button kinds are numbers in the low style bits, not separate flags, so they are compared under
// BS_TYPEMASK. BS_PUSHBUTTON is 0, and a plain bit test for it would pass for every kind of
// button.
void test_main_window_controls_in_tab_order()
{
    const DWORD tabStop = WS_VISIBLE | WS_TABSTOP;
    const DWORD pane = ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL;
    CheckControls(
        demo->Dialog(), 455, 273,
        {
            {IDOK, "Button", "Exit", 389, 233, 50, 14, true, tabStop, 0, BS_TYPEMASK, BS_DEFPUSHBUTTON,
             false},
            {IDC_EDIT_COMMAND, "Edit", "", 7, 230, 195, 16, true, tabStop | ES_AUTOHSCROLL,
             ES_MULTILINE | ES_READONLY, 0, 0, true},
            {IDC_BUTTON_SEND, "Button", "Send", 207, 233, 50, 14, true, tabStop, 0, BS_TYPEMASK,
             BS_PUSHBUTTON, false},
            {IDC_EDIT_OUTPUT, "Edit", nullptr, 7, 7, 441, 221, true, tabStop | pane, WS_HSCROLL, 0, 0, true},
            {IDC_BUTTON_CLEAR, "Button", "Clear", 333, 233, 50, 14, true, tabStop, 0, BS_TYPEMASK,
             BS_PUSHBUTTON, false},
            {IDC_CHECK_USE_EVENTS, "Button", "Use Events", 268, 236, 71, 10, true, tabStop, 0, BS_TYPEMASK,
             BS_AUTOCHECKBOX, false},
        });
}

// Focus belongs to the thread that owns the window, so it is asked of the dialog's thread;
// GetFocus would tell only of this program's own thread.
void test_focus_starts_on_exit()
{
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the size is set first.
    info.cbSize = sizeof info;
    REQUIRE(::GetGUIThreadInfo(demo->DialogThreadId(), &info));
    CHECK(info.hwndFocus == demo->Control(IDOK));
}

void test_main_window_centred_on_screen()
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(demo->Dialog(), MONITOR_DEFAULTTONEAREST), &monitor);
    // The work area leaves out the taskbar, so the expected centre can differ from that of the
    // full screen.
    CheckCentredOver(demo->Dialog(), monitor.rcWork);
}

// Expects the journal to hold the opening calls and nothing else, so it has to run before any test
// that clears the journal or causes another library call.
void test_registers_both_notifications_then_opens()
{
    const std::vector<JournalledCall> journal = demo->Journal();
    CHECK_TEXT(Lines(OPENING_CALLS), Lines(CallsOf(journal)));
    // Guards the three indexes below; the two comparisons after it then prove that all three calls
    // came from one thread.
    REQUIRE(journal.size() == 3);
    CHECK_TEXT(journal[0].thread, journal[1].thread);
    CHECK_TEXT(journal[0].thread, journal[2].thread);
}

void test_connected_reported_inside_open_comes_before_open_message()
{
    CHECK_PANE(OPENED_AFTER_CONNECTED);
}

// The open message ends without a line break, so the swipe's ready line is expected directly
// behind it. The byte 41 comes back as the text "A".
void test_next_message_continues_the_open_line()
{
    SIM("items-hex 41");
    CHECK_PANE(OPENED_AFTER_CONNECTED + ReadyZeroRecordSwipe("A"));
}

void test_event_mode_sequences()
{
    struct Step
    {
        const char *simCommand;
        const char *appended;
    };
    const Step steps[] = {
        {"disconnect", "Device State=DISCONNECTED\r\n"},
        {"device-error", "Device State=ERROR\r\n"},
        {"connect", "Device State=CONNECTED\r\n"},
        {"card-error", ""}, // state 2 is not reported in event mode; the next step shows nothing came
        {"card-not-ready", "Card Data State=NOT READY\r\n"},
    };
    // The previous test's swipe is still in the library's buffer, so this Clear brings a NOT READY
    // message, which becomes the start of the expected text.
    demo->Click(IDC_BUTTON_CLEAR);
    std::string expected = demo->WaitForPane("Card Data State=NOT READY\r\n");
    CHECK_TEXT("Card Data State=NOT READY\r\n", expected);
    for (const Step &step : steps) {
        SIM(step.simCommand);
        expected += step.appended;
        // The whole pane is compared each time, so a message that came late or twice in one step
        // shows up as a difference in a later one.
        CHECK_PANE(expected);
    }

    // A swipe: ready, then the block, whose text ends without a line break, so the next
    // message continues its line. Event mode reads the card but leaves the library's buffer.
    SIM("journal-clear");
    // Two items, 31 and 32, show as "1" and "2" with the "\r\n" between them that the demo passes
    // as delimiter. The journal check below also proves that no TolvexClearBuffer call followed.
    SIM("items-hex 31 32");
    expected += ReadyZeroRecordSwipe("1\r\n2");
    CHECK_PANE(expected);
    CHECK_TEXT(Lines({"TolvexGetCardData", "TolvexGetCardDataStr(\"\\r\\n\")"}),
               Lines(CallsOf(demo->Journal())));
    SIM("card-not-ready");
    expected += "Card Data State=NOT READY\r\n";
    CHECK_PANE(expected);
}

void test_ticks_in_event_mode_call_nothing()
{
    SIM("journal-clear");
    ::Sleep(2500); // at least two ticks of the one-second timer
    // A call that never comes cannot be waited for, hence the fixed sleep before the journal is
    // read.
    CHECK_TEXT("", Lines(CallsOf(demo->Journal())));
}

// Each case sets up the simulator, sends one command and checks the edit, the journal and the
// unchanged pane. In the overfill case the error text is 26 bytes and 234 '#' make up the 260,
// leaving no room for a NUL. The 300-byte command goes out as 259 bytes, one less than the
// 260-byte buffer.
void test_send()
{
    struct Case
    {
        const char *name;
        std::vector<std::string> simSetup;
        std::string command;
        std::string commandEditAfter;
        std::vector<std::string> calls;
    };
    const std::string longCommand(300, 'c');
    const Case cases[] = {
        {"empty command: no call", {}, "", "", {}},
        {"reply replaces the command",
         {},
         "version",
         "TolvexSim 1.0",
         {"TolvexSendCommand(\"version\",7,260)"}},
        {"failed call shows nothing",
         {"fault TolvexSendCommand fail 3"},
         "version",
         "version",
         {"TolvexSendCommand(\"version\",7,260)"}},
        {"reply ends at its NUL",
         {"reply-hex 4F4B00585858"},
         "hello",
         "OK",
         {"TolvexSendCommand(\"hello\",5,260)"}},
        {"reply filling all 260 bytes",
         {"overfill on"},
         "x",
         "ERROR: unknown command 'x'" + std::string(260 - 26, '#'),
         {"TolvexSendCommand(\"x\",1,260)"}},
        {"long command cut to 259",
         {},
         longCommand,
         // The simulator names at most 40 bytes of a word it rejects; the journal shows that all
         // 259 bytes were sent.
         "ERROR: unknown command '" + std::string(40, 'c') + "'...",
         {"TolvexSendCommand(\"" + std::string(80, 'c') + "\"...,259,260)"}},
    };
    for (const Case &c : cases) {
        std::printf("  case: %s\n", c.name);
        for (const std::string &setup : c.simSetup)
            SIM(setup);
        const std::string paneBefore = demo->PaneText();
        demo->SetText(IDC_EDIT_COMMAND, c.command);
        // Cleared after the setup and just before the click, so that the journal lists only what
        // Send called.
        SIM("journal-clear");
        demo->Click(IDC_BUTTON_SEND);
        CHECK_TEXT(c.commandEditAfter, demo->Text(demo->Control(IDC_EDIT_COMMAND)));
        CHECK_TEXT(Lines(c.calls), Lines(CallsOf(demo->Journal())));
        CHECK_TEXT(paneBefore, demo->PaneText());
        // The three resets follow every case, since a fault, reply or overfill left on would
        // change the next case's answer.
        SIM("faults-off");
        SIM("reply-clear");
        SIM("overfill off");
    }
}

void test_simulator_command_typed_in_the_command_box()
{
    // The reader's command channel runs the swipe on the dialog's own thread, inside Send: its
    // block is in the pane as soon as the click has been handled.
    const std::string paneBefore = demo->PaneText();
    demo->SetText(IDC_EDIT_COMMAND, "sim items-hex 43");
    demo->Click(IDC_BUTTON_SEND);
    CHECK_TEXT("OK", demo->Text(demo->Control(IDC_EDIT_COMMAND)));
    CHECK_TEXT(paneBefore + ReadyZeroRecordSwipe("C"), demo->PaneText());
}

// With the library call failing, no NOT READY message follows, so the pane must be completely
// empty; the journal shows the call was still attempted.
void test_clear_empties_the_pane_even_when_the_library_fails()
{
    SIM("fault TolvexClearBuffer fail 5");
    SIM("journal-clear");
    demo->Click(IDC_BUTTON_CLEAR);
    CHECK_TEXT("", demo->PaneText());
    CHECK_TEXT(Lines({"TolvexClearBuffer"}), Lines(CallsOf(demo->Journal())));
    SIM("faults-off");
}

void test_clear_then_the_library_reports_the_emptied_buffer()
{
    SIM("items-hex 44");
    // Holds only because the previous test left the pane empty.
    CHECK_PANE(ReadyZeroRecordSwipe("D"));
    // The library tells of the emptied buffer on the dialog's thread, inside the Clear.
    demo->Click(IDC_BUTTON_CLEAR);
    // The message arrives during the Clear and must survive it, so the demo has to empty the pane
    // before it calls the library.
    CHECK_TEXT("Card Data State=NOT READY\r\n", demo->PaneText());
}
} // namespace

std::vector<TestCase> WindowTests()
{
    // Keep this order: the opening tests need an untouched journal and pane, and the last test
    // needs the empty pane left by the one before it.
    return {
        TEST(test_main_window_caption_and_style),
        TEST(test_main_window_controls_in_tab_order),
        TEST(test_focus_starts_on_exit),
        TEST(test_main_window_centred_on_screen),
        TEST(test_registers_both_notifications_then_opens),
        TEST(test_connected_reported_inside_open_comes_before_open_message),
        TEST(test_next_message_continues_the_open_line),
        TEST(test_event_mode_sequences),
        TEST(test_ticks_in_event_mode_call_nothing),
        TEST(test_send),
        TEST(test_simulator_command_typed_in_the_command_box),
        TEST(test_clear_empties_the_pane_even_when_the_library_fails),
        TEST(test_clear_then_the_library_reports_the_emptied_buffer),
    };
}

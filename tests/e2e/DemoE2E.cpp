// End-to-end tests of TolvexDemo.exe: each group starts the real program against the simulated
// reader, drives it through window messages and the simulator's control pipe, and reads back
// the output pane. Usage: TolvexDemoE2E <group>, or TolvexDemoE2E print-pane|close for a
// running demo (scripts/run-demo.sh).

#include "DemoProcess.h"
#include "ExpectedText.h"
#include "Harness.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <memory>

namespace
{
// The dialog's identifiers as the program's resources give them.
constexpr int EXIT_BUTTON = 1;
constexpr int COMMAND_EDIT = 1001;
constexpr int SEND_BUTTON = 1002;
constexpr int CLEAR_BUTTON = 1004;
constexpr int USE_EVENTS_BOX = 1005;
constexpr WPARAM ABOUT_COMMAND = 0x0010;

const std::string OPENED_AFTER_CONNECTED = "Device State=CONNECTED\r\nDevice Open Successfully";

// The one demo of the group running now; each group starts its own.
std::unique_ptr<DemoProcess> demo;

#define CHECK_PANE(expected) CheckText((expected), demo->WaitForPane(expected), "pane", __LINE__)

std::string Lines(const std::vector<std::string> &lines)
{
    std::string joined;
    for (const std::string &line : lines)
        joined += line + "\n";
    return joined;
}

std::size_t Occurrences(const std::string &text, const std::string &piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

void SimOk(const std::string &command, int line)
{
    CheckText("OK", demo->Sim(command), command.c_str(), line);
}
#define SIM(command) SimOk((command), __LINE__)

// ---- window layout ----

struct ExpectedControl
{
    int id;
    const char *className;
    const char *text; // null: not looked at
    int x, y, width, height; // dialog units
    bool sizeFromTemplate;   // false for an icon, which takes the icon's size
    DWORD styleRequired;
    DWORD styleForbidden;
    DWORD typeMask; // the low style bits that say what kind of button or static it is
    DWORD type;
    bool bordered;
};

// The base units that map the dialog's client area, `width` x `height` dialog units, to its
// pixels; zero when none does.
SIZE BaseUnits(HWND dialog, int width, int height)
{
    RECT client;
    ::GetClientRect(dialog, &client);
    SIZE units{0, 0};
    for (int base = 1; base < 64; ++base)
    {
        if (::MulDiv(width, base, 4) == client.right)
            units.cx = base;
        if (::MulDiv(height, base, 8) == client.bottom)
            units.cy = base;
    }
    return units;
}

void CheckControls(HWND dialog, int dialogWidth, int dialogHeight, const std::vector<ExpectedControl> &expected)
{
    const SIZE units = BaseUnits(dialog, dialogWidth, dialogHeight);
    REQUIRE(units.cx != 0 && units.cy != 0);
    std::vector<HWND> children; // in Z order, which is the tab order
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    CHECK_NUMBER(static_cast<long long>(expected.size()), static_cast<long long>(children.size()));
    for (std::size_t i = 0; i < expected.size() && i < children.size(); ++i)
    {
        const ExpectedControl &want = expected[i];
        const HWND child = children[i];
        CHECK_NUMBER(want.id, static_cast<short>(::GetDlgCtrlID(child)));
        char className[32] = {};
        ::GetClassNameA(child, className, sizeof className);
        CHECK(_stricmp(want.className, className) == 0);
        if (want.text != nullptr)
            CHECK_TEXT(want.text, demo->Text(child));
        const DWORD style = static_cast<DWORD>(::GetWindowLongA(child, GWL_STYLE));
        const DWORD exStyle = static_cast<DWORD>(::GetWindowLongA(child, GWL_EXSTYLE));
        CHECK_NUMBER(want.styleRequired, style & want.styleRequired);
        CHECK_NUMBER(0, style & want.styleForbidden);
        CHECK_NUMBER(want.type, style & want.typeMask);
        CHECK_NUMBER(want.bordered, (style & WS_BORDER) != 0 || (exStyle & WS_EX_CLIENTEDGE) != 0);

        RECT rect;
        ::GetWindowRect(child, &rect);
        ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT *>(&rect), 2);
        CHECK_NUMBER(::MulDiv(want.x, units.cx, 4), rect.left);
        CHECK_NUMBER(::MulDiv(want.y, units.cy, 8), rect.top);
        if (want.sizeFromTemplate)
        {
            CHECK_NUMBER(::MulDiv(want.width, units.cx, 4), rect.right - rect.left);
            CHECK_NUMBER(::MulDiv(want.height, units.cy, 8), rect.bottom - rect.top);
        }
    }
}

POINT Centre(const RECT &rect)
{
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void CheckCentredOver(HWND window, const RECT &area)
{
    RECT rect;
    ::GetWindowRect(window, &rect);
    const POINT centre = Centre(rect);
    const POINT areaCentre = Centre(area);
    CHECK(std::abs(centre.x - areaCentre.x) <= 1);
    CHECK(std::abs(centre.y - areaCentre.y) <= 1);
}

// ---- group "window": the window, the open, event mode, Send and Clear ----

void test_main_window_caption_and_style()
{
    const HWND dialog = demo->Dialog();
    CHECK_TEXT("TolvexDemo", demo->Text(dialog));
    const DWORD style = static_cast<DWORD>(::GetWindowLongA(dialog, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongA(dialog, GWL_EXSTYLE));
    const DWORD required = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    CHECK_NUMBER(required, style & required);
    CHECK_NUMBER(0, style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | DS_CENTER));
    CHECK_NUMBER(WS_EX_APPWINDOW, exStyle & WS_EX_APPWINDOW);
}

void test_main_window_controls_in_tab_order()
{
    const DWORD tabStop = WS_VISIBLE | WS_TABSTOP;
    const DWORD pane = ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL;
    CheckControls(demo->Dialog(), 455, 273,
                  {
                      {1, "Button", "Exit", 389, 233, 50, 14, true, tabStop, 0, BS_TYPEMASK, BS_DEFPUSHBUTTON, false},
                      {1001, "Edit", "", 7, 230, 195, 16, true, tabStop | ES_AUTOHSCROLL, ES_MULTILINE | ES_READONLY, 0, 0, true},
                      {1002, "Button", "Send", 207, 233, 50, 14, true, tabStop, 0, BS_TYPEMASK, BS_PUSHBUTTON, false},
                      {1003, "Edit", nullptr, 7, 7, 441, 221, true, tabStop | pane, WS_HSCROLL, 0, 0, true},
                      {1004, "Button", "Clear", 333, 233, 50, 14, true, tabStop, 0, BS_TYPEMASK, BS_PUSHBUTTON, false},
                      {1005, "Button", "Use Events", 268, 236, 71, 10, true, tabStop, 0, BS_TYPEMASK, BS_AUTOCHECKBOX, false},
                  });
}

void test_focus_starts_on_exit()
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    REQUIRE(::GetGUIThreadInfo(demo->DialogThreadId(), &info));
    CHECK(info.hwndFocus == demo->Control(EXIT_BUTTON));
}

void test_main_window_centred_on_screen()
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(demo->Dialog(), MONITOR_DEFAULTTONEAREST), &monitor);
    CheckCentredOver(demo->Dialog(), monitor.rcWork);
}

void test_registers_both_notifications_then_opens()
{
    const std::vector<JournalEntry> journal = demo->Journal();
    CHECK_TEXT(Lines({"TolvexCardDataStateChangedNotify(fn)", "TolvexDeviceStateChangedNotify(fn)",
                      "TolvexOpenDevice(\"\")"}),
               Lines(CallsOf(journal)));
    REQUIRE(journal.size() == 3);
    CHECK_TEXT(journal[0].thread, journal[1].thread);
    CHECK_TEXT(journal[0].thread, journal[2].thread);
}

void test_connected_reported_inside_open_comes_before_open_message()
{
    CHECK_PANE(OPENED_AFTER_CONNECTED);
}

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
    demo->Click(CLEAR_BUTTON);
    std::string expected = demo->WaitForPane("Card Data State=NOT READY\r\n");
    CHECK_TEXT("Card Data State=NOT READY\r\n", expected);
    for (const Step &step : steps)
    {
        SIM(step.simCommand);
        expected += step.appended;
        CHECK_PANE(expected);
    }

    // A swipe: ready, then the block, whose text ends without a line break, so the next
    // message continues its line. Event mode reads the card but leaves the library's buffer.
    SIM("journal-clear");
    SIM("items-hex 31 32");
    expected += ReadyZeroRecordSwipe("1\r\n2");
    CHECK_PANE(expected);
    CHECK_TEXT(Lines({"TolvexGetCardData", "TolvexGetCardDataStr(\"\\r\\n\")"}), Lines(CallsOf(demo->Journal())));
    SIM("card-not-ready");
    expected += "Card Data State=NOT READY\r\n";
    CHECK_PANE(expected);
}

void test_ticks_in_event_mode_call_nothing()
{
    SIM("journal-clear");
    ::Sleep(2500); // at least two ticks of the one-second timer
    CHECK_TEXT("", Lines(CallsOf(demo->Journal())));
}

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
        {"reply replaces the command", {}, "version", "TolvexSim 1.0", {"TolvexSendCommand(\"version\",7,260)"}},
        {"failed call shows nothing", {"fault TolvexSendCommand fail 3"}, "version", "version",
         {"TolvexSendCommand(\"version\",7,260)"}},
        {"reply ends at its NUL", {"reply-hex 4F4B00585858"}, "hello", "OK", {"TolvexSendCommand(\"hello\",5,260)"}},
        {"reply filling all 260 bytes", {"overfill on"}, "x",
         "ERROR: unknown command 'x'" + std::string(260 - 26, '#'), {"TolvexSendCommand(\"x\",1,260)"}},
        {"long command cut to 259", {}, longCommand,
         ("ERROR: unknown command '" + std::string(259, 'c') + "'").substr(0, 259),
         {"TolvexSendCommand(\"" + std::string(80, 'c') + "\"...,259,260)"}},
    };
    for (const Case &c : cases)
    {
        std::printf("  case: %s\n", c.name);
        for (const std::string &setup : c.simSetup)
            SIM(setup);
        const std::string paneBefore = demo->PaneText();
        demo->SetText(COMMAND_EDIT, c.command);
        SIM("journal-clear");
        demo->Click(SEND_BUTTON);
        CHECK_TEXT(c.commandEditAfter, demo->Text(demo->Control(COMMAND_EDIT)));
        CHECK_TEXT(Lines(c.calls), Lines(CallsOf(demo->Journal())));
        CHECK_TEXT(paneBefore, demo->PaneText());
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
    demo->SetText(COMMAND_EDIT, "sim items-hex 43");
    demo->Click(SEND_BUTTON);
    CHECK_TEXT("OK", demo->Text(demo->Control(COMMAND_EDIT)));
    CHECK_TEXT(paneBefore + ReadyZeroRecordSwipe("C"), demo->PaneText());
}

void test_clear_empties_the_pane_even_when_the_library_fails()
{
    SIM("fault TolvexClearBuffer fail 5");
    SIM("journal-clear");
    demo->Click(CLEAR_BUTTON);
    CHECK_TEXT("", demo->PaneText());
    CHECK_TEXT(Lines({"TolvexClearBuffer"}), Lines(CallsOf(demo->Journal())));
    SIM("faults-off");
}

void test_clear_then_the_library_reports_the_emptied_buffer()
{
    SIM("items-hex 44");
    CHECK_PANE(ReadyZeroRecordSwipe("D"));
    // The library tells of the emptied buffer on the dialog's thread, inside the Clear.
    demo->Click(CLEAR_BUTTON);
    CHECK_TEXT("Card Data State=NOT READY\r\n", demo->PaneText());
}

// ---- group "polling": poll mode, and the About box while the pane keeps being written ----

void test_first_tick_after_unchecking_reports_both_states()
{
    CHECK_PANE(OPENED_AFTER_CONNECTED);
    demo->Click(CLEAR_BUTTON);
    CHECK_TEXT("", demo->PaneText());
    demo->Click(USE_EVENTS_BOX);
    CHECK(!demo->IsChecked(USE_EVENTS_BOX));
    CHECK_PANE("Card Data Status=NOT READY\r\nDevice State=CONNECTED\r\n");
}

void test_poll_mode_sequences()
{
    struct Step
    {
        const char *simCommand;
        std::string appended;
    };
    const Step steps[] = {
        // One tick shows the card and clears the library's buffer; the next sees it empty.
        {"items-hex 41", ReadyZeroRecordSwipe("A") + "Card Data Status=NOT READY\r\n"},
        {"card-error", "Card Data Status=ERROR\r\n"},
        {"device-error", "Device State=NOT CONNECTED\r\n"},
        // 2 to 0 is a change, and both read as not connected.
        {"disconnect", "Device State=NOT CONNECTED\r\n"},
        {"connect", "Device State=CONNECTED\r\n"},
        {"card-not-ready", "Card Data Status=NOT READY\r\n"},
    };
    std::string expected = demo->PaneText();
    for (const Step &step : steps)
    {
        SIM(step.simCommand);
        expected += step.appended;
        CHECK_PANE(expected);
    }
}

void test_poll_tick_reads_card_clears_buffer_then_reads_device()
{
    const std::string dialogThread = demo->Journal().front().thread;
    SIM("journal-clear");
    SIM("items-hex 42");
    const std::string paneBefore = demo->PaneText();
    CHECK_PANE(paneBefore + ReadyZeroRecordSwipe("B") + "Card Data Status=NOT READY\r\n");
    const std::vector<JournalEntry> journal = demo->Journal();
    const std::string calls = Lines(CallsOf(journal));
    // The notification of the swipe reached no one (the box is unchecked): every call is a tick's.
    CHECK(calls.find(Lines({"TolvexGetCardDataState", "TolvexGetCardData", "TolvexGetCardDataStr(\"\\r\\n\")",
                            "TolvexClearBuffer", "TolvexGetDeviceState"})) != std::string::npos);
    for (const JournalEntry &entry : journal)
        CHECK_TEXT(dialogThread, entry.thread);
}

void test_notification_right_after_unchecking_is_not_shown()
{
    demo->Click(USE_EVENTS_BOX);
    CHECK(demo->IsChecked(USE_EVENTS_BOX));
    ::Sleep(1500); // a tick reads the box checked
    // Unchecked again, and no tick has read the box since: the notification thread must still
    // see it unchecked. Only the next tick shows the card.
    demo->Click(USE_EVENTS_BOX);
    const std::string paneBefore = demo->PaneText();
    SIM("items-hex 47");
    CHECK_PANE(paneBefore + ReadyZeroRecordSwipe("G") + "Card Data Status=NOT READY\r\n");
}

void CloseAboutBox(HWND about)
{
    demo->Send(::GetDlgItem(about, IDOK), BM_CLICK);
    CHECK(demo->WaitUntilGone(about));
    CHECK(::IsWindowEnabled(demo->Dialog()));
}

void test_about_box_while_poll_ticks_write()
{
    // The low four bits of a system command are the system's own; the About item still matches.
    demo->Post(WM_SYSCOMMAND, ABOUT_COMMAND | 0x3);
    const HWND about = demo->WaitForWindow("About TolvexDemo");
    REQUIRE(about != nullptr);
    CHECK(::GetWindow(about, GW_OWNER) == demo->Dialog());
    CHECK(!::IsWindowEnabled(demo->Dialog()));
    RECT mainRect;
    ::GetWindowRect(demo->Dialog(), &mainRect);
    CheckCentredOver(about, mainRect);
    const DWORD group = WS_VISIBLE | WS_GROUP;
    CheckControls(about, 235, 55,
                  {
                      {-1, "Static", nullptr, 11, 17, 20, 20, false, WS_VISIBLE, WS_TABSTOP | WS_GROUP, SS_TYPEMASK, SS_ICON, false},
                      {-1, "Static", "TolvexDemo Version 1.0", 40, 10, 119, 8, true, group | SS_NOPREFIX, WS_TABSTOP, SS_TYPEMASK, SS_LEFT, false},
                      {-1, "Static", "Card reader test program", 40, 25, 119, 8, true, group, WS_TABSTOP | SS_NOPREFIX, SS_TYPEMASK, SS_LEFT, false},
                      {1, "Button", "OK", 178, 7, 50, 14, true, group | WS_TABSTOP, 0, BS_TYPEMASK, BS_DEFPUSHBUTTON, false},
                  });

    const std::string paneBefore = demo->PaneText();
    SIM("items-hex 45");
    CHECK_PANE(paneBefore + ReadyZeroRecordSwipe("E") + "Card Data Status=NOT READY\r\n");
    CloseAboutBox(about);
}

void test_about_box_while_notifications_write()
{
    demo->Click(USE_EVENTS_BOX);
    CHECK(demo->IsChecked(USE_EVENTS_BOX));
    demo->Post(WM_SYSCOMMAND, ABOUT_COMMAND);
    const HWND about = demo->WaitForWindow("About TolvexDemo");
    REQUIRE(about != nullptr);
    const std::string paneBefore = demo->PaneText();
    SIM("items-hex 46");
    SIM("disconnect");
    CHECK_PANE(paneBefore + ReadyZeroRecordSwipe("F") + "Device State=DISCONNECTED\r\n");
    CloseAboutBox(about);
}

// ---- group "storm": notifications from the simulator's own thread ----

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

// Checks that each ready line and its report block reached the pane as one piece: every part of
// a block stands right after its ready line, whole. A block may lack its parts when the buffer
// was cleared between the notification and the library calls that read it (a failed call leaves
// its part out). Returns the number of ready lines followed by the record rows.
std::size_t CheckReadyLinesKeepTheirBlocks(const std::string &pane)
{
    static const char *const recordRows[] = {
        "TolvexGetCardData:", "ReaderID:", "CardSwipeStatus:", "CardData:", "", "CardDataMasked:",
        "TK1DcdStatus=", "DeviceSerial:", "EncodeType=", "DUKPTKSN:", "FirstName:", "LastName:", "Year:",
        "Month:", "PAN:", "DUKPTSessionID:", "Track1Len=", "MaskedTrack1Len=", "Track1:", "Track2:", "Track3:",
        "Masked Track1:", "Masked Track2:", "Masked Track3:", "Fluxmark:", "FluxmarkLength:", "FluxmarkStatus="};
    const std::string ready = "Card Data State=READY\r\n";
    const std::string textSection = "TolvexGetCardDataStr:\r\n";
    std::size_t withRecord = 0;
    std::size_t withText = 0;
    for (std::size_t at = pane.find(ready); at != std::string::npos; at = pane.find(ready, at + 1))
    {
        std::size_t lineStart = at + ready.size();
        if (pane.compare(lineStart, 20, "TolvexGetCardData:\r\n") == 0)
        {
            for (const char *label : recordRows)
            {
                const std::size_t lineEnd = pane.find("\r\n", lineStart);
                const std::string line = pane.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
                if (*label == '\0' ? !line.empty() : line.rfind(label, 0) != 0)
                {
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
    CHECK_NUMBER(static_cast<long long>(withRecord), static_cast<long long>(Occurrences(pane, "TolvexGetCardData:\r\n")));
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
    for (const Case &c : cases)
    {
        std::printf("  case: %s, %s\n", c.holdLock, c.storm);
        SIM(c.holdLock);
        SIM(c.storm);
        for (int round = 0; round < 20; ++round)
        {
            // Each message must be answered within the bound: a deadlock stops the test here.
            demo->Click(CLEAR_BUTTON);
            demo->Click(USE_EVENTS_BOX);
            demo->PaneText();
            demo->Click(USE_EVENTS_BOX);
            CheckReadyLinesKeepTheirBlocks(demo->PaneText());
        }
        // Without further clicks nothing waits in the library, so the storm runs to its end.
        SIM("flush");
        CHECK(demo->IsChecked(USE_EVENTS_BOX));
        CheckReadyLinesKeepTheirBlocks(demo->PaneText());
    }
}

bool StormFullyShown(const std::string &pane)
{
    return Occurrences(pane, "Card Data State=READY\r\n") == 60 &&
           Occurrences(pane, "Device State=DISCONNECTED\r\n") + Occurrences(pane, "Device State=CONNECTED\r\n") == 300;
}

void test_storm_loses_nothing()
{
    // No card has been swiped yet, so the Clear brings no notification.
    demo->Click(CLEAR_BUTTON);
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
    for (std::size_t at = pane.find("Device State="); at != std::string::npos; at = pane.find("Device State=", at + 1))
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
    demo->Click(EXIT_BUTTON);
    CHECK(demo->WaitForExit());
    CHECK_NUMBER(0, demo->ExitCode());
}

// ---- group "ending": how the dialog ends, one run each ----

void test_enter_in_the_command_edit_ends_the_dialog()
{
    demo = std::make_unique<DemoProcess>("caller");
    demo->SetText(COMMAND_EDIT, "version");
    demo->PressKey(COMMAND_EDIT, VK_RETURN);
    CHECK(demo->WaitForExit());
    CHECK_NUMBER(0, demo->ExitCode());
}

void test_escape_ends_the_dialog()
{
    demo = std::make_unique<DemoProcess>("caller");
    demo->PressKey(COMMAND_EDIT, VK_ESCAPE);
    CHECK(demo->WaitForExit());
    CHECK_NUMBER(0, demo->ExitCode());
}

// The About box keeps the program running after the main dialog has ended (the main dialog's
// modal loop stops only once the About box has closed), so that the simulator's journal and the
// pane can still be read.
HWND OpenAboutBox()
{
    demo->Post(WM_SYSCOMMAND, ABOUT_COMMAND);
    return demo->WaitForWindow("About TolvexDemo");
}

void test_ok_and_cancel_end_the_dialog_without_closing_the_device()
{
    // What Enter, Escape and the Exit button each send to the dialog.
    const WPARAM commands[] = {IDOK, IDCANCEL};
    for (const WPARAM command : commands)
    {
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
    for (const Case &c : cases)
    {
        std::printf("  case: %s\n", c.name);
        demo = std::make_unique<DemoProcess>("caller");
        const std::string dialogThread = demo->Journal().front().thread;
        CHECK_PANE(OPENED_AFTER_CONNECTED);
        SIM("journal-clear");
        // Posted before the About command, handled before it: the default processing of the
        // close posts its Cancel after it, and the About box's loop delivers that Cancel.
        demo->Post(c.message, c.wParam);
        const HWND about = OpenAboutBox();
        REQUIRE(about != nullptr);
        CHECK(!::IsWindowVisible(demo->Dialog()));
        const std::vector<JournalEntry> journal = demo->Journal();
        CHECK_TEXT(Lines({"TolvexCloseDevice"}), Lines(CallsOf(journal)));
        REQUIRE(journal.size() == 1);
        CHECK_TEXT(dialogThread, journal[0].thread);
        // The library reported the closed device while the dialog still stood.
        CHECK_TEXT(OPENED_AFTER_CONNECTED + "Device State=DISCONNECTED\r\n", demo->PaneText());
        demo->Send(::GetDlgItem(about, IDOK), BM_CLICK);
        CHECK(demo->WaitForExit());
        CHECK_NUMBER(0, demo->ExitCode());
    }
}

// ---- group "resources": what TolvexDemo.exe carries, read without running it ----

std::string DemoProgram()
{
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path);
    return program.substr(0, program.find_last_of("\\/") + 1) + "TolvexDemo.exe";
}

// The program's resources, loaded as data.
struct DemoResources
{
    DemoResources() : module(::LoadLibraryExA(DemoProgram().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~DemoResources() { ::FreeLibrary(module); }
    DemoResources(const DemoResources &) = delete;
    DemoResources &operator=(const DemoResources &) = delete;

    std::string Bytes(const char *name, const char *type) const
    {
        const HRSRC found = ::FindResourceA(module, name, type);
        REQUIRE(found != nullptr);
        const auto *data = static_cast<const char *>(::LockResource(::LoadResource(module, found)));
        return std::string(data, ::SizeofResource(module, found));
    }

    HMODULE module;
};

void test_version_block()
{
    const std::string program = DemoProgram();
    DWORD ignored = 0;
    std::vector<char> block(::GetFileVersionInfoSizeA(program.c_str(), &ignored));
    REQUIRE(!block.empty() && ::GetFileVersionInfoA(program.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT size = 0;
    REQUIRE(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &size));
    CHECK_NUMBER(0x00010000, fixed->dwFileVersionMS);
    CHECK_NUMBER(0x00000001, fixed->dwFileVersionLS);
    CHECK_NUMBER(0x00010000, fixed->dwProductVersionMS);
    CHECK_NUMBER(0x00000001, fixed->dwProductVersionLS);

    WORD *translation = nullptr;
    REQUIRE(::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &size));
    REQUIRE(size == 4);
    CHECK_NUMBER(0x0409, translation[0]);
    CHECK_NUMBER(1200, translation[1]);

    const char *const strings[][2] = {
        {"FileDescription", "TolvexDemo MFC Application"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "TolvexDemo"},
        {"OriginalFilename", "TolvexDemo.EXE"},
        {"ProductName", "TolvexDemo Application"},
        {"ProductVersion", "1, 0, 0, 1"},
    };
    for (const auto &entry : strings)
    {
        char *value = nullptr;
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + entry[0];
        const bool found = ::VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &size);
        CHECK_TEXT(entry[1], found ? std::string(value) : "(none)");
    }
}

void test_manifest_runs_as_invoker_and_dpi_aware()
{
    const std::string manifest = DemoResources().Bytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    CHECK(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>") != std::string::npos);
    CHECK(manifest.find(">true</dpiAware>") != std::string::npos);
}

void test_icon_has_32_and_16_pixel_images_of_16_colours()
{
    // The icon group: a header of three WORDs, then one 14-byte entry per image.
    const std::string group = DemoResources().Bytes(MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14));
    REQUIRE(group.size() == 6 + 2 * 14);
    std::string images;
    for (std::size_t entry = 6; entry < group.size(); entry += 14)
    {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(group[entry + at]); };
        images += std::to_string(byte(0)) + "x" + std::to_string(byte(1)) + ", " + std::to_string(byte(2)) +
                  " colours, " + std::to_string(byte(6)) + " bits\n";
    }
    CHECK_TEXT("32x32, 16 colours, 4 bits\n16x16, 16 colours, 4 bits\n", images);
}

void test_about_item_text()
{
    char text[64] = {};
    ::LoadStringA(DemoResources().module, 101, text, sizeof text);
    CHECK_TEXT("&About TolvexDemo...", text);
}

// The main dialog's template is an extended one whose font entry reads 8 point "MS Sans Serif",
// weight 0, not italic, default character set; the About box's is a plain one.
void test_dialog_templates()
{
    const DemoResources resources;
    const std::string about = resources.Bytes(MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(5));
    REQUIRE(about.size() > 4);
    CHECK(about.compare(0, 4, "\x01\x00\xFF\xFF", 4) != 0);

    const std::string main = resources.Bytes(MAKEINTRESOURCEA(102), MAKEINTRESOURCEA(5));
    REQUIRE(main.size() > 26);
    CHECK(main.compare(0, 4, "\x01\x00\xFF\xFF", 4) == 0);
    // After the 26-byte header: menu, class and caption, each a UTF-16 string, then the font.
    std::size_t at = 26;
    const auto skipWideString = [&] {
        while (at + 1 < main.size() && (main[at] != 0 || main[at + 1] != 0))
            at += 2;
        at += 2;
    };
    CHECK_NUMBER(0, main[at] | main[at + 1]); // no menu
    at += 2;
    CHECK_NUMBER(0, main[at] | main[at + 1]); // the dialog class
    at += 2;
    skipWideString(); // the caption
    REQUIRE(at + 6 < main.size());
    const auto word = [&](std::size_t offset) {
        return static_cast<unsigned char>(main[offset]) | static_cast<unsigned char>(main[offset + 1]) << 8;
    };
    CHECK_NUMBER(8, word(at));
    CHECK_NUMBER(0, word(at + 2));
    CHECK_NUMBER(0, main[at + 4]);
    CHECK_NUMBER(DEFAULT_CHARSET, main[at + 5]);
    std::string face;
    for (std::size_t i = at + 6; i + 1 < main.size() && word(i) != 0; i += 2)
        face += static_cast<char>(word(i));
    CHECK_TEXT("MS Sans Serif", face);
}

// ---- groups ----

void StartDemo(const char *notifyMode)
{
    demo = std::make_unique<DemoProcess>(notifyMode);
}

struct Group
{
    const char *name;
    const char *notifyMode; // null: each test starts its own runs
    std::vector<TestCase> tests;
};

#define TEST(name) TestCase{#name, &name}

const Group groups[] = {
    {"window",
     "caller",
     {TEST(test_main_window_caption_and_style), TEST(test_main_window_controls_in_tab_order),
      TEST(test_focus_starts_on_exit), TEST(test_main_window_centred_on_screen),
      TEST(test_registers_both_notifications_then_opens),
      TEST(test_connected_reported_inside_open_comes_before_open_message),
      TEST(test_next_message_continues_the_open_line), TEST(test_event_mode_sequences),
      TEST(test_ticks_in_event_mode_call_nothing), TEST(test_send), TEST(test_simulator_command_typed_in_the_command_box),
      TEST(test_clear_empties_the_pane_even_when_the_library_fails),
      TEST(test_clear_then_the_library_reports_the_emptied_buffer)}},
    {"polling",
     "caller",
     {TEST(test_first_tick_after_unchecking_reports_both_states), TEST(test_poll_mode_sequences),
      TEST(test_poll_tick_reads_card_clears_buffer_then_reads_device),
      TEST(test_notification_right_after_unchecking_is_not_shown), TEST(test_about_box_while_poll_ticks_write),
      TEST(test_about_box_while_notifications_write)}},
    {"storm",
     "thread",
     {TEST(test_open_and_connected_each_whole_in_either_order),
      TEST(test_storm_loses_nothing), TEST(test_storm_while_the_user_clicks),
      TEST(test_exit_while_notifications_keep_coming)}},
    {"resources",
     nullptr,
     {TEST(test_version_block), TEST(test_manifest_runs_as_invoker_and_dpi_aware),
      TEST(test_icon_has_32_and_16_pixel_images_of_16_colours), TEST(test_about_item_text),
      TEST(test_dialog_templates)}},
    {"ending",
     nullptr,
     {TEST(test_enter_in_the_command_edit_ends_the_dialog), TEST(test_escape_ends_the_dialog),
      TEST(test_ok_and_cancel_end_the_dialog_without_closing_the_device),
      TEST(test_close_closes_the_device_then_ends_the_dialog)}},
};

int RunGroup(const Group &group)
{
    int failed = 0;
    try
    {
        if (group.notifyMode != nullptr)
            StartDemo(group.notifyMode);
        failed = RunTests(group.tests);
    }
    catch (const TestAborted &)
    {
        std::printf("the demo did not start\n");
        failed = 1;
    }
    demo.reset();
    return failed;
}

// ---- helper modes for scripts/run-demo.sh ----

HWND FindRunningDemo()
{
    return ::FindWindowA("#32770", "TolvexDemo");
}

int PrintPane()
{
    const HWND dialog = FindRunningDemo();
    if (dialog == nullptr)
    {
        std::fprintf(stderr, "no TolvexDemo window\n");
        return 1;
    }
    const HWND pane = ::GetDlgItem(dialog, 1003);
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutA(pane, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &length))
        return 1;
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutA(pane, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                               10000, &copied))
        return 1;
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(text.data(), 1, copied, stdout);
    std::fputs("\r\n", stdout);
    return 0;
}

int CloseDemo()
{
    const HWND dialog = FindRunningDemo();
    if (dialog == nullptr)
        return 1;
    ::PostMessageA(dialog, WM_CLOSE, 0, 0);
    for (int waited = 0; ::IsWindow(dialog) && waited < 10000; waited += 50)
        ::Sleep(50);
    return ::IsWindow(dialog) ? 1 : 0;
}
} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "print-pane")
        return PrintPane();
    if (mode == "close")
        return CloseDemo();
    for (const Group &group : groups)
    {
        if (mode == group.name)
            return RunGroup(group) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: TolvexDemoE2E window|polling|storm|resources|ending|print-pane|close\n");
    return 2;
}

// End-to-end tests, group "polling": poll mode, and the About box while the pane keeps being written.

#include "E2eSupport.h"

namespace {
void CloseAboutBox(HWND about)
{
    demo->Send(::GetDlgItem(about, IDOK), BM_CLICK);
    CHECK(demo->WaitUntilGone(about));
    CHECK(::IsWindowEnabled(demo->Dialog()));
}

void test_first_tick_after_unchecking_reports_both_states()
{
    CHECK_PANE(OPENED_AFTER_CONNECTED);
    demo->Click(IDC_BUTTON_CLEAR);
    CHECK_TEXT("", demo->PaneText());
    demo->Click(IDC_CHECK_USE_EVENTS);
    CHECK(!demo->IsChecked(IDC_CHECK_USE_EVENTS));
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
    for (const Step &step : steps) {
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
    const std::vector<JournalledCall> journal = demo->Journal();
    const std::string calls = Lines(CallsOf(journal));
    // The notification of the swipe reached no one (the box is unchecked): every call is a tick's.
    CHECK(calls.find(Lines({"TolvexGetCardDataState", "TolvexGetCardData", "TolvexGetCardDataStr(\"\\r\\n\")",
                            "TolvexClearBuffer", "TolvexGetDeviceState"})) != std::string::npos);
    for (const JournalledCall &entry : journal)
        CHECK_TEXT(dialogThread, entry.thread);
}

void test_notification_right_after_unchecking_is_not_shown()
{
    demo->Click(IDC_CHECK_USE_EVENTS);
    CHECK(demo->IsChecked(IDC_CHECK_USE_EVENTS));
    ::Sleep(1500); // a tick reads the box checked
    // Unchecked again, and no tick has read the box since: the notification thread must still
    // see it unchecked. Only the next tick shows the card.
    demo->Click(IDC_CHECK_USE_EVENTS);
    const std::string paneBefore = demo->PaneText();
    SIM("items-hex 47");
    CHECK_PANE(paneBefore + ReadyZeroRecordSwipe("G") + "Card Data Status=NOT READY\r\n");
}

void test_about_box_while_poll_ticks_write()
{
    // The low four bits of a system command are the system's own; the About item still matches.
    demo->Post(WM_SYSCOMMAND, IDM_ABOUTBOX | 0x3);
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
                      {IDC_STATIC, "Static", nullptr, 11, 17, 20, 20, false, WS_VISIBLE,
                       WS_TABSTOP | WS_GROUP, SS_TYPEMASK, SS_ICON, false},
                      {IDC_STATIC, "Static", "TolvexDemo Version 1.0", 40, 10, 119, 8, true,
                       group | SS_NOPREFIX, WS_TABSTOP, SS_TYPEMASK, SS_LEFT, false},
                      {IDC_STATIC, "Static", "Card reader test program", 40, 25, 119, 8, true, group,
                       WS_TABSTOP | SS_NOPREFIX, SS_TYPEMASK, SS_LEFT, false},
                      {IDOK, "Button", "OK", 178, 7, 50, 14, true, group | WS_TABSTOP, 0, BS_TYPEMASK,
                       BS_DEFPUSHBUTTON, false},
                  });

    const std::string paneBefore = demo->PaneText();
    SIM("items-hex 45");
    CHECK_PANE(paneBefore + ReadyZeroRecordSwipe("E") + "Card Data Status=NOT READY\r\n");
    CloseAboutBox(about);
}

void test_about_box_while_notifications_write()
{
    demo->Click(IDC_CHECK_USE_EVENTS);
    CHECK(demo->IsChecked(IDC_CHECK_USE_EVENTS));
    demo->Post(WM_SYSCOMMAND, IDM_ABOUTBOX);
    const HWND about = demo->WaitForWindow("About TolvexDemo");
    REQUIRE(about != nullptr);
    const std::string paneBefore = demo->PaneText();
    SIM("items-hex 46");
    SIM("disconnect");
    CHECK_PANE(paneBefore + ReadyZeroRecordSwipe("F") + "Device State=DISCONNECTED\r\n");
    CloseAboutBox(about);
}
} // namespace

std::vector<TestCase> PollingTests()
{
    return {
        TEST(test_first_tick_after_unchecking_reports_both_states),
        TEST(test_poll_mode_sequences),
        TEST(test_poll_tick_reads_card_clears_buffer_then_reads_device),
        TEST(test_notification_right_after_unchecking_is_not_shown),
        TEST(test_about_box_while_poll_ticks_write),
        TEST(test_about_box_while_notifications_write),
    };
}

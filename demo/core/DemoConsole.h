// The main dialog's logic, apart from its window: the output pane's append operation, the card
// data report and the reader state monitor. The dialog class derives from DemoConsole and
// supplies the two seams below; native tests supply them with plain strings and flags.
#pragma once

#include "Tolvex.h"

#include <atomic>
#include <cstdint>
#include <string>

// Identifier of the dialog's one-second poll timer.
constexpr uintptr_t POLL_TIMER_ID = 10;

class DemoConsole
{
public:
    DemoConsole();
    DemoConsole(const DemoConsole &) = delete;
    DemoConsole &operator=(const DemoConsole &) = delete;
    virtual ~DemoConsole();

    // Adds text to the pane of the dialog that g_pMainDlg points to; null counts as empty.
    void AppendLog(const char *text);
    // Reads the last swipe from the library in both forms and appends the report block once.
    void ShowCardData();
    // The poll step of the dialog's timer handler; the caller then passes the timer message on
    // to default processing, whatever this did.
    void PollStep(uintptr_t timerId);

    // Library notifications, reached through g_pMainDlg by the free functions below.
    void CardDataStateChanged(CardDataState state);
    void DeviceStateChanged(DeviceState state);

    int32_t m_lastDeviceState = -1;
    int32_t m_lastCardDataState = -1;

protected:
    // Stops notifications from reaching this object: clears g_pMainDlg and waits until no
    // notification is still using it. The window class calls it first thing in its destructor,
    // before any of its own members go. Never call it from inside a notification.
    void DetachFromNotifications();

    // Whether "Use Events" is checked. Called on whatever thread a notification arrives on; it
    // must not wait for the dialog's thread.
    virtual bool IsUseEventsChecked() = 0;
    // Appends text to the pane as one whole piece, in call order. Called on whatever thread a
    // notification arrives on; it must not wait for the dialog's thread.
    virtual void AppendToPane(const std::string &text) = 0;
};

// The one main dialog while it exists, null before and after.
extern std::atomic<DemoConsole *> g_pMainDlg;

// Registered with the reader library; they find the dialog through g_pMainDlg.
void TOLVEX_CALL OnCardDataStateChanged(CardDataState state);
void TOLVEX_CALL OnDeviceStateChanged(DeviceState state);

// Builds the report block from what the two library calls return (exposed for tests,
// fuzzing and benchmarks). A null record or text means that call failed.
std::string FormatCardReport(const TolvexCardData *record, const char *delimitedText);

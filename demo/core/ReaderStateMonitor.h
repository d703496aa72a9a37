// The reader state monitor: reports the reader's connection and card-data states, line by line,
// as the library's notifications tell them ("Use Events" checked) or as the dialog's one-second
// timer polls them (unchecked), and shows each ready swipe's report block.
#pragma once

#include "PaneSink.h"
#include "Tolvex.h"
#include "UseEventsMirror.h"

#include <cstdint>

// Identifier of the dialog's one-second poll timer.
constexpr uintptr_t POLL_TIMER_ID = 10;

class ReaderStateMonitor
{
public:
    // `pane` takes every message, from whichever thread it is written on; `useEvents` chooses
    // the mode at every moment.
    ReaderStateMonitor(PaneSink &pane, UseEventsMirror &useEvents);
    ReaderStateMonitor(const ReaderStateMonitor &) = delete;
    ReaderStateMonitor &operator=(const ReaderStateMonitor &) = delete;

    // Reads the last swipe from the library in both forms and appends the report block once.
    void ShowCardData();
    // The poll step of the dialog's timer handler, on the dialog's thread. The two remembered
    // states are the dialog's, which only this reads and writes; the caller then passes the timer
    // message on to default processing, whatever this did.
    void PollStep(uintptr_t timerId, int32_t &lastCardDataState, int32_t &lastDeviceState);

    // The library's notifications, on whatever thread the library calls them.
    void CardDataStateChanged(CardDataState state);
    void DeviceStateChanged(DeviceState state);

private:
    PaneSink &m_pane;
    UseEventsMirror &m_useEvents;
};

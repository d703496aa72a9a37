/*
 * Turns the reader's states into pane messages over two paths, of which the "Use Events" box,
 * asked at the start of each notification and poll step, lets only one write. Notifications write
 * the state they are given, while the poll step asks the library and writes only what differs from
 * the caller's remembered states. Both paths show a ready swipe through the same card report.
 */
#include "ReaderStateMonitor.h"

#include "CardReport.h"

#include <string>

namespace {

const std::string READY_MESSAGE = "Card Data State=READY\r\n";

const char *EventDeviceMessage(DeviceState state)
{
    switch (state) {
    case TOLVEX_DEVICE_DISCONNECTED:
        return "Device State=DISCONNECTED\r\n";
    case TOLVEX_DEVICE_CONNECTED:
        return "Device State=CONNECTED\r\n";
    case TOLVEX_DEVICE_ERROR:
        return "Device State=ERROR\r\n";
    default:
        return nullptr;
    }
}

const char *PolledCardDataMessage(CardDataState state)
{
    // An unknown state such as -1 reads as NOT READY here, whereas event mode writes nothing for
    // it.
    return state == TOLVEX_CARD_DATA_ERROR ? "Card Data Status=ERROR\r\n" : "Card Data Status=NOT READY\r\n";
}

const char *PolledDeviceMessage(DeviceState state)
{
    return state == TOLVEX_DEVICE_CONNECTED ? "Device State=CONNECTED\r\n" : "Device State=NOT CONNECTED\r\n";
}

} // namespace

ReaderStateMonitor::ReaderStateMonitor(PaneSink &pane, UseEventsMirror &useEvents)
    : m_pane(pane), m_useEvents(useEvents)
{}

void ReaderStateMonitor::ShowCardData()
{
    m_pane.Append(ReadCardReport());
}

void ReaderStateMonitor::CardDataStateChanged(CardDataState state)
{
    if (!m_useEvents.IsChecked())
        return;
    if (state == TOLVEX_CARD_DATA_NOT_READY)
        m_pane.Append("Card Data State=NOT READY\r\n");
    else if (state == TOLVEX_CARD_DATA_READY)
        // The ready line and its block go in one piece, so that nothing written in between (a
        // Clear, another thread's message) can separate them.
        m_pane.Append(READY_MESSAGE + ReadCardReport());
}

void ReaderStateMonitor::DeviceStateChanged(DeviceState state)
{
    if (!m_useEvents.IsChecked())
        return;
    // Null stands for a state without a line, so an unknown state causes no write at all.
    if (const char *message = EventDeviceMessage(state))
        m_pane.Append(message);
}

void ReaderStateMonitor::PollStep(uintptr_t timerId, int32_t &lastCardDataState, int32_t &lastDeviceState)
{
    if (m_useEvents.IsChecked() || timerId != POLL_TIMER_ID)
        return;

    CardDataState cardDataState = 0;
    TolvexGetCardDataState(&cardDataState);
    // A remembered value that no state has, such as -1, makes the first tick report.
    if (cardDataState != lastCardDataState) {
        lastCardDataState = cardDataState;
        if (cardDataState == TOLVEX_CARD_DATA_READY) {
            m_pane.Append(READY_MESSAGE + ReadCardReport());
            // Must come after the report is read, since clearing first would lose the swipe.
            TolvexClearBuffer();
        } else {
            m_pane.Append(PolledCardDataMessage(cardDataState));
        }
    }

    DeviceState deviceState = 0;
    TolvexGetDeviceState(&deviceState);
    if (deviceState != lastDeviceState) {
        lastDeviceState = deviceState;
        m_pane.Append(PolledDeviceMessage(deviceState));
    }
}

#include "DemoConsole.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <thread>

std::atomic<DemoConsole *> g_pMainDlg{nullptr};

namespace
{

// Notifications between entering a notification function and leaving it, whether or not they
// found a dialog. DetachFromNotifications waits for this to reach zero, so a dialog never goes
// while a notification thread still uses it. Every access is sequentially consistent: either a
// notification counts itself before the detaching thread reads the count (and is waited for), or
// it loads g_pMainDlg after the detaching thread cleared it (and finds nothing).
std::atomic<int> g_notificationsInFlight{0};

class InFlightNotification
{
public:
    InFlightNotification() { ++g_notificationsInFlight; }
    ~InFlightNotification() { --g_notificationsInFlight; }
    InFlightNotification(const InFlightNotification &) = delete;
    InFlightNotification &operator=(const InFlightNotification &) = delete;
};

constexpr const char *CRLF = "\r\n";
constexpr const char *READY_MESSAGE = "Card Data State=READY\r\n";

std::string Decimal(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// The same 32-bit value in decimal and in hexadecimal: -1 reads "-1,FFFFFFFF".
std::string DecimalAndHex(int32_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%d,%02X", value, static_cast<unsigned int>(value));
    return text;
}

void AppendLine(std::string &report, std::initializer_list<std::string_view> pieces)
{
    for (std::string_view piece : pieces)
        report += piece;
    report += CRLF;
}

void AppendRecordRows(std::string &report, const TolvexCardData &record)
{
    report += "TolvexGetCardData:\r\n";
    AppendLine(report, {"ReaderID:", DecimalAndHex(record.ReaderID)});
    AppendLine(report, {"CardSwipeStatus:", Decimal(record.CardSwipeStatus)});
    AppendLine(report, {"CardData:", TolvexFieldText(record.CardData), CRLF});
    AppendLine(report, {"CardDataMasked:", TolvexFieldText(record.CardDataMasked)});
    AppendLine(report, {"TK1DcdStatus=", Decimal(record.TK1DcdStatus), ",TK2DcdStatus=",
                        Decimal(record.TK2DcdStatus), ",TK3DcdStatus=", Decimal(record.TK3DcdStatus)});
    AppendLine(report, {"DeviceSerial:", TolvexFieldText(record.DeviceSerial)});
    AppendLine(report, {"EncodeType=", TolvexFieldText(record.EncodeType), ",",
                        Decimal(record.EncodeTypeCode)});
    AppendLine(report, {"DUKPTKSN:", TolvexFieldText(record.DUKPTKSN)});
    AppendLine(report, {"FirstName:", TolvexFieldText(record.FirstName)});
    AppendLine(report, {"LastName:", TolvexFieldText(record.LastName)});
    AppendLine(report, {"Year:", TolvexFieldText(record.Year)});
    AppendLine(report, {"Month:", TolvexFieldText(record.Month)});
    AppendLine(report, {"PAN:", TolvexFieldText(record.PAN)});
    AppendLine(report, {"DUKPTSessionID:", TolvexFieldText(record.DUKPTSessionID)});
    AppendLine(report, {"Track1Len=", Decimal(record.Track1Len), ",Track2Len=",
                        Decimal(record.Track2Len), ",Track3Len=", Decimal(record.Track3Len)});
    AppendLine(report, {"MaskedTrack1Len=", Decimal(record.MaskedTrack1Len), ",MaskedTrack2Len=",
                        Decimal(record.MaskedTrack2Len), ",MaskedTrack3Len=",
                        Decimal(record.MaskedTrack3Len)});
    AppendLine(report, {"Track1:", TolvexFieldText(record.Track1)});
    AppendLine(report, {"Track2:", TolvexFieldText(record.Track2)});
    AppendLine(report, {"Track3:", TolvexFieldText(record.Track3)});
    AppendLine(report, {"Masked Track1:", TolvexFieldText(record.MaskedTrack1)});
    AppendLine(report, {"Masked Track2:", TolvexFieldText(record.MaskedTrack2)});
    AppendLine(report, {"Masked Track3:", TolvexFieldText(record.MaskedTrack3)});
    AppendLine(report, {"Fluxmark:", TolvexFieldText(record.Fluxmark)});
    AppendLine(report, {"FluxmarkLength:", Decimal(record.FluxmarkLength)});
    AppendLine(report, {"FluxmarkStatus=", TolvexFieldText(record.FluxmarkStatus), ",",
                        Decimal(record.FluxmarkStatusCode)});
}

// Asks the library for the last swipe as a record and as "\r\n"-delimited text; a call that
// fails leaves its part out of the block.
std::string ReadCardReport()
{
    TolvexCardData record{};
    char text[TOLVEX_CARD_TEXT_SIZE] = {};
    const bool recordRead = TolvexGetCardData(&record) == 0;
    const bool textRead = TolvexGetCardDataStr(text, CRLF) == 0;
    return FormatCardReport(recordRead ? &record : nullptr, textRead ? text : nullptr);
}

// A swipe's ready line and its block go to the pane in one piece, so that nothing written in
// between (a Clear, another thread's message) can separate them.
std::string ReadyMessageWithReport()
{
    return READY_MESSAGE + ReadCardReport();
}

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

} // namespace

std::string FormatCardReport(const TolvexCardData *record, const char *delimitedText)
{
    std::string report;
    if (record != nullptr)
        AppendRecordRows(report, *record);
    if (delimitedText != nullptr) {
        // The library is not trusted to end its text inside the buffer it was given.
        report += "TolvexGetCardDataStr:\r\n";
        report.append(delimitedText, tolvex_bounded_length(delimitedText, TOLVEX_CARD_TEXT_SIZE));
    }
    return report;
}

DemoConsole::DemoConsole()
{
    g_pMainDlg = this;
}

DemoConsole::~DemoConsole()
{
    DemoConsole *self = this;
    g_pMainDlg.compare_exchange_strong(self, nullptr);
}

void DemoConsole::DetachFromNotifications()
{
    DemoConsole *self = this;
    g_pMainDlg.compare_exchange_strong(self, nullptr);
    while (g_notificationsInFlight != 0)
        std::this_thread::yield();
}

void DemoConsole::AppendLog(const char *text)
{
    DemoConsole *dialog = g_pMainDlg;
    if (dialog != nullptr)
        dialog->AppendToPane(text != nullptr ? text : "");
}

void DemoConsole::ShowCardData()
{
    AppendLog(ReadCardReport().c_str());
}

void DemoConsole::CardDataStateChanged(CardDataState state)
{
    if (!IsUseEventsChecked())
        return;
    if (state == TOLVEX_CARD_DATA_NOT_READY)
        AppendLog("Card Data State=NOT READY\r\n");
    else if (state == TOLVEX_CARD_DATA_READY)
        AppendLog(ReadyMessageWithReport().c_str());
}

void DemoConsole::DeviceStateChanged(DeviceState state)
{
    if (!IsUseEventsChecked())
        return;
    if (const char *message = EventDeviceMessage(state))
        AppendLog(message);
}

void DemoConsole::PollStep(uintptr_t timerId)
{
    if (IsUseEventsChecked() || timerId != POLL_TIMER_ID)
        return;

    CardDataState cardDataState = 0;
    TolvexGetCardDataState(&cardDataState);
    if (cardDataState != m_lastCardDataState) {
        m_lastCardDataState = cardDataState;
        if (cardDataState == TOLVEX_CARD_DATA_READY) {
            AppendLog(ReadyMessageWithReport().c_str());
            TolvexClearBuffer();
        } else if (cardDataState == TOLVEX_CARD_DATA_ERROR) {
            AppendLog("Card Data Status=ERROR\r\n");
        } else {
            AppendLog("Card Data Status=NOT READY\r\n");
        }
    }

    DeviceState deviceState = 0;
    TolvexGetDeviceState(&deviceState);
    if (deviceState != m_lastDeviceState) {
        m_lastDeviceState = deviceState;
        AppendLog(deviceState == TOLVEX_DEVICE_CONNECTED ? "Device State=CONNECTED\r\n"
                                                         : "Device State=NOT CONNECTED\r\n");
    }
}

namespace
{

// The library calls in through plain C frames: nothing may unwind into them. Building a message
// can only fail by running out of memory, and then the message is dropped.
template <typename State>
void Notify(void (DemoConsole::*handler)(State), State state) noexcept
{
    InFlightNotification inFlight;
    try {
        if (DemoConsole *dialog = g_pMainDlg)
            (dialog->*handler)(state);
    } catch (...) {
    }
}

} // namespace

void TOLVEX_CALL OnCardDataStateChanged(CardDataState state)
{
    Notify(&DemoConsole::CardDataStateChanged, state);
}

void TOLVEX_CALL OnDeviceStateChanged(DeviceState state)
{
    Notify(&DemoConsole::DeviceStateChanged, state);
}

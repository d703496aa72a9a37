#include "CardReport.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace {

constexpr const char *CRLF = "\r\n";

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
    AppendLine(report,
               {"EncodeType=", TolvexFieldText(record.EncodeType), ",", Decimal(record.EncodeTypeCode)});
    AppendLine(report, {"DUKPTKSN:", TolvexFieldText(record.DUKPTKSN)});
    AppendLine(report, {"FirstName:", TolvexFieldText(record.FirstName)});
    AppendLine(report, {"LastName:", TolvexFieldText(record.LastName)});
    AppendLine(report, {"Year:", TolvexFieldText(record.Year)});
    AppendLine(report, {"Month:", TolvexFieldText(record.Month)});
    AppendLine(report, {"PAN:", TolvexFieldText(record.PAN)});
    AppendLine(report, {"DUKPTSessionID:", TolvexFieldText(record.DUKPTSessionID)});
    AppendLine(report, {"Track1Len=", Decimal(record.Track1Len), ",Track2Len=", Decimal(record.Track2Len),
                        ",Track3Len=", Decimal(record.Track3Len)});
    AppendLine(report, {"MaskedTrack1Len=", Decimal(record.MaskedTrack1Len),
                        ",MaskedTrack2Len=", Decimal(record.MaskedTrack2Len),
                        ",MaskedTrack3Len=", Decimal(record.MaskedTrack3Len)});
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

std::string ReadCardReport()
{
    TolvexCardData record{};
    char text[TOLVEX_CARD_TEXT_SIZE] = {};
    const bool recordRead = TolvexGetCardData(&record) == 0;
    const bool textRead = TolvexGetCardDataStr(text, CRLF) == 0;
    return FormatCardReport(recordRead ? &record : nullptr, textRead ? text : nullptr);
}

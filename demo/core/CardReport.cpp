#include "CardReport.h"

#include "TolvexText.h"

#include <cstdio>

namespace {

using tolvex::RecordItem;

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

// An item's value as its row shows it, read through the struct's own member rather than through
// the table's offsets.
std::string ItemValue(const TolvexCardData &record, RecordItem item, ReportRow::Shown shown)
{
    switch (item) {
#define TOLVEX_TEXT_VALUE(field) return std::string(TolvexFieldText(record.field));
#define TOLVEX_NUMBER_VALUE(field)                                                                           \
    return shown == ReportRow::Shown::DecimalAndHex ? DecimalAndHex(record.field) : Decimal(record.field);
#define TOLVEX_ITEM_VALUE(field, kind, offset, width, label, javaName, javaDoc)                              \
    case RecordItem::field:                                                                                  \
        TOLVEX_##kind##_VALUE(field)
        TOLVEX_RECORD_ITEMS(TOLVEX_ITEM_VALUE)
#undef TOLVEX_ITEM_VALUE
#undef TOLVEX_NUMBER_VALUE
#undef TOLVEX_TEXT_VALUE
    }
    return {};
}

} // namespace

const std::vector<ReportRow> &ReportRows()
{
    using Item = RecordItem;
    static const std::vector<ReportRow> rows = {
        {{Item::ReaderID}, ReportRow::Shown::DecimalAndHex},
        {{Item::CardSwipeStatus}},
        {{Item::CardData}, ReportRow::Shown::ThenEmptyLine},
        {{Item::CardDataMasked}},
        {{Item::TK1DcdStatus, Item::TK2DcdStatus, Item::TK3DcdStatus}},
        {{Item::DeviceSerial}},
        {{Item::EncodeType, Item::EncodeTypeCode}},
        {{Item::DUKPTKSN}},
        {{Item::FirstName}},
        {{Item::LastName}},
        {{Item::Year}},
        {{Item::Month}},
        {{Item::PAN}},
        {{Item::DUKPTSessionID}},
        {{Item::Track1Len, Item::Track2Len, Item::Track3Len}},
        {{Item::MaskedTrack1Len, Item::MaskedTrack2Len, Item::MaskedTrack3Len}},
        {{Item::Track1}},
        {{Item::Track2}},
        {{Item::Track3}},
        {{Item::MaskedTrack1}},
        {{Item::MaskedTrack2}},
        {{Item::MaskedTrack3}},
        {{Item::Fluxmark}},
        {{Item::FluxmarkLength}},
        {{Item::FluxmarkStatus, Item::FluxmarkStatusCode}},
    };
    return rows;
}

std::string FormatReportRow(const ReportRow &row, const std::function<std::string(RecordItem)> &valueOf)
{
    std::string line;
    for (size_t i = 0; i < row.items.size(); ++i) {
        const RecordItem item = row.items[i];
        line += i > 0 ? "," : "";
        line += tolvex::InfoOf(item).label;
        line += valueOf(item);
    }
    return line + (row.shown == ReportRow::Shown::ThenEmptyLine ? "\r\n\r\n" : "\r\n");
}

namespace {

void AppendRecordRows(std::string &report, const TolvexCardData &record)
{
    report += "TolvexGetCardData:\r\n";
    for (const ReportRow &row : ReportRows()) {
        report += FormatReportRow(row, [&](RecordItem item) { return ItemValue(record, item, row.shown); });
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

std::string ReadCardReport()
{
    TolvexCardData record{};
    char text[TOLVEX_CARD_TEXT_SIZE] = {};
    const bool recordRead = TolvexGetCardData(&record) == 0;
    const bool textRead = TolvexGetCardDataStr(text, CRLF) == 0;
    return FormatCardReport(recordRead ? &record : nullptr, textRead ? text : nullptr);
}

/*
 * Builds the text block for one swipe. ReadCardReport asks the library twice and turns a failed
 * call into a null pointer, for which FormatCardReport leaves that part out. The record's rows
 * follow the ReportRows table, while each value comes from a switch generated from the record's
 * item list.
 */
#include "CardReport.h"

#include "TolvexText.h"

#include <cstdio>

namespace {

using tolvex::RecordItem;

constexpr const char *CRLF = "\r\n";

void AppendDecimal(std::string &out, int32_t value)
{
    // Room for the longest value, -2147483648, which takes 11 characters and a NUL.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    out += text;
}

// The same 32-bit value in decimal and in hexadecimal: -1 reads "-1,FFFFFFFF".
void AppendDecimalAndHex(std::string &out, int32_t value)
{
    // The longest result, "-2147483648,80000000", takes 20 characters and a NUL. %02X pads to two
    // digits only, so 5 reads "5,05".
    char text[24];
    std::snprintf(text, sizeof text, "%d,%02X", value, static_cast<unsigned int>(value));
    out += text;
}

// Appends an item's value as its row shows it, read through the struct's own member rather than
// through the table's offsets.
void AppendItemValue(std::string &out, const TolvexCardData &record, RecordItem item, ReportRow::Shown shown)
{
    switch (item) {
// Text fields ignore `shown`; it matters only to the number form below.
#define TOLVEX_TEXT_VALUE(field)                                                                             \
    out += TolvexFieldText(record.field);                                                                    \
    return;
#define TOLVEX_NUMBER_VALUE(field)                                                                           \
    if (shown == ReportRow::Shown::DecimalAndHex)                                                            \
        AppendDecimalAndHex(out, record.field);                                                              \
    else                                                                                                     \
        AppendDecimal(out, record.field);                                                                    \
    return;
// Makes one case per item. The item's kind is pasted into the macro name, so it must match one of
// the two value macros above, and both of them return, so no case falls through to the next.
#define TOLVEX_ITEM_VALUE(field, kind, offset, width, label, javaName, javaDoc)                              \
    case RecordItem::field:                                                                                  \
        TOLVEX_##kind##_VALUE(field)
        TOLVEX_RECORD_ITEMS(TOLVEX_ITEM_VALUE)
#undef TOLVEX_ITEM_VALUE
#undef TOLVEX_NUMBER_VALUE
#undef TOLVEX_TEXT_VALUE
    }
}

void AppendRecordRows(std::string &report, const TolvexCardData &record)
{
    report += "TolvexGetCardData:\r\n";
    for (const ReportRow &row : ReportRows()) {
        // The callback is handed only the item, so it captures the row to know in which form a
        // number is shown.
        AppendReportRow(report, row, [&](std::string &out, RecordItem item) {
            AppendItemValue(out, record, item, row.shown);
        });
    }
}

} // namespace

// With both arguments null the result is an empty string. The text is measured against
// TOLVEX_CARD_TEXT_SIZE, so a caller's buffer should be that large.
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
    // Zero means success for both calls, and each is judged on its own, so one part can appear
    // without the other.
    const bool recordRead = TolvexGetCardData(&record) == 0;
    const bool textRead = TolvexGetCardDataStr(text, CRLF) == 0;
    return FormatCardReport(recordRead ? &record : nullptr, textRead ? text : nullptr);
}

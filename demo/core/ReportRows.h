// The lines of the record's part of a swipe's report block: which items each shows, in the
// block's order, which is not the record's. Used by the report itself and by the tests that check
// it, so that the labels come from the record's item table only.
#pragma once

#include "TolvexRecordItems.h"

#include <string>
#include <vector>

// One line of the record's part of the block: its items' labels and values, joined by commas.
struct ReportRow
{
    enum class Shown
    {
        AsIs,
        DecimalAndHex, // a number in decimal, a comma, then in hexadecimal
        ThenEmptyLine
    };
    std::vector<tolvex::RecordItem> items;
    Shown shown = Shown::AsIs;
};

// The rows in the order the block shows them, which is not the record's order.
const std::vector<ReportRow> &ReportRows();

// Appends one row with its line break to `out`, each item's value as `appendValue(out, item)`
// appends it.
template <class AppendValue>
void AppendReportRow(std::string &out, const ReportRow &row, AppendValue appendValue)
{
    for (size_t i = 0; i < row.items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += tolvex::InfoOf(row.items[i]).label;
        appendValue(out, row.items[i]);
    }
    out += row.shown == ReportRow::Shown::ThenEmptyLine ? "\r\n\r\n" : "\r\n";
}

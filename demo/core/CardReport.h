// The report block of one swipe: the record's labelled rows, then the delimited text.
#pragma once

#include "TolvexRecordItems.h"

#include <functional>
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

// One row with its line break, each item's value as `valueOf` gives it.
std::string FormatReportRow(const ReportRow &row,
                            const std::function<std::string(tolvex::RecordItem)> &valueOf);

// Builds the block from what the two library calls returned (exposed for tests, fuzzing and
// benchmarks). A null record or text means that call failed and its part is left out.
std::string FormatCardReport(const TolvexCardData *record, const char *delimitedText);

// Asks the library for the last swipe as a record and as "\r\n"-delimited text, and builds the
// block from what it gave.
std::string ReadCardReport();

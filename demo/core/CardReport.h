// The report block of one swipe: the record's labelled rows, then the delimited text.
#pragma once

#include "ReportRows.h"

#include <string>

// Builds the block from what the two library calls returned (exposed for tests, fuzzing and
// benchmarks). A null record or text means that call failed and its part is left out.
std::string FormatCardReport(const TolvexCardData *record, const char *delimitedText);

// Asks the library for the last swipe as a record and as "\r\n"-delimited text, and builds the
// block from what it gave.
std::string ReadCardReport();

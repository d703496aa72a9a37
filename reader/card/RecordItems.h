// The 33 items of a swipe as TolvexGetCardDataStr lists them: every value of the record, the texts
// first and then the integers in decimal, in the record's own order (the item table of
// TolvexRecordItems.h).
#pragma once

#include "TolvexRecordItems.h"
#include "TolvexText.h"

#include <cstring>
#include <string>
#include <vector>

namespace tolvexsim {

// The names under which the simulator's parts read the record by its item table.
using RecordItem = tolvex::RecordItemInfo;
using tolvex::kRecordItems;

// The items in order, each without delimiter: a text up to its NUL (never past its width), an
// integer in decimal.
inline std::vector<std::string> RecordItemTexts(const TolvexCardData &record)
{
    const char *bytes = reinterpret_cast<const char *>(&record);
    std::vector<std::string> texts;
    for (const RecordItem &item : kRecordItems) {
        const char *at = bytes + item.offset;
        if (item.IsText()) {
            texts.emplace_back(at, strnlen(at, item.width));
        } else {
            int32_t number = 0;
            std::memcpy(&number, at, sizeof number);
            texts.push_back(std::to_string(number));
        }
    }
    return texts;
}

} // namespace tolvexsim

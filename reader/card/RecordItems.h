// The 33 items of a swipe as TolvexGetCardDataStr lists them: every value of the record, the texts
// first and then the integers in decimal, in the record's own order (the item table of
// TolvexRecordItems.h).
#pragma once

#include "TolvexRecordItems.h"
#include "TextHelpers.h"
#include "TolvexText.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// An item of `record`, read and written where its entry in the item table puts it: a text up to
// its NUL (never past its width), an integer as it stands.
inline std::string_view ItemText(const TolvexCardData &record, const RecordItemInfo &item)
{
    const char *at = reinterpret_cast<const char *>(&record) + item.offset;
    return std::string_view(at, strnlen(at, item.width));
}
inline int32_t ItemNumber(const TolvexCardData &record, const RecordItemInfo &item)
{
    int32_t number = 0;
    std::memcpy(&number, reinterpret_cast<const char *>(&record) + item.offset, sizeof number);
    return number;
}
// A text cut to leave room for the NUL that ends it within its width.
inline void SetItemText(TolvexCardData &record, const RecordItemInfo &item, std::string_view text)
{
    CopyBounded(reinterpret_cast<char *>(&record) + item.offset, item.width, text);
}
inline void SetItemNumber(TolvexCardData &record, const RecordItemInfo &item, int32_t number)
{
    std::memcpy(reinterpret_cast<char *>(&record) + item.offset, &number, sizeof number);
}

// The items in order, each without delimiter: a text up to its NUL (never past its width), an
// integer in decimal.
inline std::vector<std::string> RecordItemTexts(const TolvexCardData &record)
{
    std::vector<std::string> texts;
    for (const RecordItemInfo &item : kRecordItems)
        texts.push_back(item.IsText() ? std::string(ItemText(record, item))
                                      : std::to_string(ItemNumber(record, item)));
    return texts;
}

} // namespace tolvex

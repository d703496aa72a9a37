// The 33 items of a swipe as TolvexGetCardDataStr lists them: every value of the record, the texts
// first and then the integers in decimal, in the record's own order. Declared here once, for the
// library and for its tests.
#pragma once

#include "Tolvex.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tolvexsim {

struct RecordItem
{
    std::string_view name;
    size_t offset;
    size_t width; // a text's bytes, NUL included; 0 for an integer
};

#define TOLVEX_TEXT_ITEM(field)                                                                              \
    RecordItem                                                                                               \
    {                                                                                                        \
#field, offsetof(TolvexCardData, field), sizeof(TolvexCardData::field)                               \
    }
#define TOLVEX_NUMBER_ITEM(field)                                                                            \
    RecordItem                                                                                               \
    {                                                                                                        \
#field, offsetof(TolvexCardData, field), 0                                                           \
    }
constexpr std::array<RecordItem, 33> kRecordItems = {
    TOLVEX_TEXT_ITEM(CardData),
    TOLVEX_TEXT_ITEM(CardDataMasked),
    TOLVEX_TEXT_ITEM(Track1),
    TOLVEX_TEXT_ITEM(Track2),
    TOLVEX_TEXT_ITEM(Track3),
    TOLVEX_TEXT_ITEM(MaskedTrack1),
    TOLVEX_TEXT_ITEM(MaskedTrack2),
    TOLVEX_TEXT_ITEM(MaskedTrack3),
    TOLVEX_TEXT_ITEM(Fluxmark),
    TOLVEX_TEXT_ITEM(EncodeType),
    TOLVEX_TEXT_ITEM(FluxmarkStatus),
    TOLVEX_TEXT_ITEM(DUKPTSessionID),
    TOLVEX_TEXT_ITEM(DeviceSerial),
    TOLVEX_TEXT_ITEM(DUKPTKSN),
    TOLVEX_TEXT_ITEM(FirstName),
    TOLVEX_TEXT_ITEM(LastName),
    TOLVEX_TEXT_ITEM(PAN),
    TOLVEX_TEXT_ITEM(Month),
    TOLVEX_TEXT_ITEM(Year),
    TOLVEX_NUMBER_ITEM(ReaderID),
    TOLVEX_NUMBER_ITEM(FluxmarkLength),
    TOLVEX_NUMBER_ITEM(FluxmarkStatusCode),
    TOLVEX_NUMBER_ITEM(Track1Len),
    TOLVEX_NUMBER_ITEM(Track2Len),
    TOLVEX_NUMBER_ITEM(Track3Len),
    TOLVEX_NUMBER_ITEM(MaskedTrack1Len),
    TOLVEX_NUMBER_ITEM(MaskedTrack2Len),
    TOLVEX_NUMBER_ITEM(MaskedTrack3Len),
    TOLVEX_NUMBER_ITEM(EncodeTypeCode),
    TOLVEX_NUMBER_ITEM(TK1DcdStatus),
    TOLVEX_NUMBER_ITEM(TK2DcdStatus),
    TOLVEX_NUMBER_ITEM(TK3DcdStatus),
    TOLVEX_NUMBER_ITEM(CardSwipeStatus),
};
#undef TOLVEX_TEXT_ITEM
#undef TOLVEX_NUMBER_ITEM

// The items in order, each without delimiter: a text up to its NUL (never past its width), an
// integer in decimal.
inline std::vector<std::string> RecordItemTexts(const TolvexCardData &record)
{
    const char *bytes = reinterpret_cast<const char *>(&record);
    std::vector<std::string> texts;
    for (const RecordItem &item : kRecordItems) {
        const char *at = bytes + item.offset;
        if (item.width == 0) {
            int32_t number = 0;
            std::memcpy(&number, at, sizeof number);
            texts.push_back(std::to_string(number));
        } else {
            texts.emplace_back(at, strnlen(at, item.width));
        }
    }
    return texts;
}

// Where the item of that name stands in the delimited text; kRecordItems.size() when none.
constexpr size_t RecordItemIndex(std::string_view name)
{
    size_t index = 0;
    while (index < kRecordItems.size() && kRecordItems[index].name != name)
        ++index;
    return index;
}

} // namespace tolvexsim

// What of a swipe may go into a session file: the reader's masked and encrypted fields only.
// Where a reader sent clear data (a clear track, a clear PAN), the session holds the masked form
// instead and says that it did.
#pragma once

#include "Tolvex.h"

#include <string>
#include <string_view>

namespace tolvexrec {

// Hex digits only, with at least one letter among them: the shape of a reader's ciphertext, key
// serial number or serial, never of a card number or a clear track.
bool LooksEncrypted(std::string_view text);

// `text` with every run of twelve or more digits masked as a reader masks a PAN, unless the whole
// text looks encrypted; `masked` says whether anything changed.
struct ScrubbedText
{
    std::string text;
    bool masked = false;
};
ScrubbedText MaskCardNumbers(std::string_view text);

// The record with each clear track and the clear card data replaced by the reader's own masked
// form of it, and every card number left in any text masked.
struct ScrubbedRecord
{
    TolvexCardData record{};
    bool masked = false;
};
ScrubbedRecord ScrubRecord(const TolvexCardData &record);

// The delimited card-data text with every item scrubbed as MaskCardNumbers does.
ScrubbedText ScrubDelimitedText(std::string_view text, std::string_view delimiter);

} // namespace tolvexrec

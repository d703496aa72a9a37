// What of a swipe may go into a session file. Each item is scrubbed by what it is, never by what
// it looks like: a track is a track whether it came as ciphertext, in the clear or in its hex
// form, and the delimited text is the record's 33 items in the record's order, so each of its
// items is scrubbed exactly as the record's item at the same place.
#pragma once

#include "Tolvex.h"

#include <string>
#include <string_view>

namespace tolvexrec {

// Hex digits only, with at least one letter among them: the shape of a reader's ciphertext, key
// serial number or serial, never of a card number or a clear track.
bool LooksEncrypted(std::string_view text);

struct ScrubOptions
{
    // The cardholder's name is masked unless the recording was told to keep it.
    bool keepNames = false;
};

struct ScrubbedText
{
    std::string text;
    bool masked = false; // clear card data was found and masked (names masked by default do not count)
};

// `text` with every card number in it masked as a reader masks a PAN: runs of twelve or more
// digits, also when written in groups with single spaces or dashes between them ("4111 1111 1111
// 1111", "4111-1111-1111-1111"); the separators stay. A text that looks encrypted is kept whole.
ScrubbedText MaskCardNumbers(std::string_view text);

// The record fit for a file:
// - a track or the card data that is not the reader's ciphertext (the reader did not encrypt
//   the swipe, or the text holds a track in its hex form) gives way to the reader's masked form
//   of it, or to this side's mask of it when the reader sent none;
// - the masked tracks keep only the PAN's visible digits, the expiry and (when kept) the name;
// - the PAN is masked; the names are masked unless kept;
// - any card number left in the other texts is masked.
struct ScrubbedRecord
{
    TolvexCardData record{};
    bool masked = false;
};
ScrubbedRecord ScrubRecord(const TolvexCardData &record, const ScrubOptions &options = {});

// The delimited card-data text with its items mapped to the record's by their place and each
// replaced by ScrubRecord's form of it, whatever the delimiter. Where a delimiter inside the items
// leaves more than one way to read them, the reader's own lengths and layout decide; where even
// they cannot (no delimiter, a text cut short, a layout no reading fits), every letter and digit
// of the text is masked: the file then holds the text's shape only.
ScrubbedText ScrubDelimitedText(std::string_view text, std::string_view delimiter,
                                const ScrubOptions &options = {});

} // namespace tolvexrec

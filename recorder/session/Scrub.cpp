/*
 * Takes clear card numbers and tracks out of swipe data. ScrubRecord and ScrubDelimitedText both
 * rely on MaskCardNumbers, which leaves a text alone if LooksEncrypted accepts it and otherwise
 * masks its long digit runs. ScrubRecord first swaps clear tracks for the masked ones in the same
 * record, then goes over the fields. All work on copies and leave their input as it was.
 */
#include "Scrub.h"

#include "Iso7813.h"
#include "RecordItems.h"
#include "TextHelpers.h"
#include "TolvexText.h"

#include <cstring>

namespace tolvexrec {
namespace {

// The shortest card number a reader masks.
constexpr size_t kShortestCardNumber = 12;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexLetter(char c)
{
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Zeroes the whole field first, so that no tail of a longer clear text remains behind a shorter
// replacement.
void ReplaceField(char *field, size_t width, std::string_view text)
{
    std::memset(field, 0, width);
    tolvexsim::CopyBounded(field, width, text);
}

// A clear track (or clear card data) gives way to the reader's masked form of the same.
template <size_t Width, size_t MaskedWidth>
bool ReplaceClear(char (&field)[Width], const char (&masked)[MaskedWidth])
{
    const std::string_view text = TolvexFieldText(field);
    if (text.empty() || LooksEncrypted(text))
        return false;
    // If the masked field is empty, the clear one becomes empty too and still counts as replaced.
    const std::string maskedText(TolvexFieldText(masked));
    ReplaceField(field, Width, maskedText);
    return true;
}

} // namespace

// "12AB" qualifies; "1234", "12=AB" and an empty text do not.
bool LooksEncrypted(std::string_view text)
{
    bool letter = false;
    for (const char c : text) {
        if (IsHexLetter(c))
            letter = true;
        else if (!IsDigit(c))
            return false;
    }
    return letter;
}

ScrubbedText MaskCardNumbers(std::string_view text)
{
    ScrubbedText scrubbed{std::string(text), false};
    if (LooksEncrypted(text))
        return scrubbed;
    size_t at = 0;
    while (at < text.size()) {
        if (!IsDigit(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && IsDigit(text[end]))
            ++end;
        if (end - at >= kShortestCardNumber) {
            // The positions come from text but are applied to the copy, so this relies on MaskPan
            // returning as many characters as it gets.
            scrubbed.text.replace(at, end - at, tolvexsim::MaskPan(text.substr(at, end - at)));
            scrubbed.masked = true;
        }
        at = end;
    }
    return scrubbed;
}

ScrubbedRecord ScrubRecord(const TolvexCardData &record)
{
    ScrubbedRecord scrubbed{record, false};
    TolvexCardData &r = scrubbed.record;
    bool masked = ReplaceClear(r.CardData, r.CardDataMasked);
    // With || instead of |= a first replacement would skip the remaining tracks.
    masked |= ReplaceClear(r.Track1, r.MaskedTrack1);
    masked |= ReplaceClear(r.Track2, r.MaskedTrack2);
    masked |= ReplaceClear(r.Track3, r.MaskedTrack3);
    char *bytes = reinterpret_cast<char *>(&r);
    for (const tolvexsim::RecordItem &item : tolvexsim::kRecordItems) {
        if (item.width == 0)
            continue;
        char *field = bytes + item.offset;
        // Bounded by the width, since a full field may hold no NUL.
        const ScrubbedText fieldText = MaskCardNumbers(std::string_view(field, strnlen(field, item.width)));
        if (fieldText.masked)
            ReplaceField(field, item.width, fieldText.text);
        masked |= fieldText.masked;
    }
    scrubbed.masked = masked;
    return scrubbed;
}

ScrubbedText ScrubDelimitedText(std::string_view text, std::string_view delimiter)
{
    // An empty delimiter would be found at once every time, and the loop below would not advance.
    if (delimiter.empty())
        return MaskCardNumbers(text);
    ScrubbedText scrubbed;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find(delimiter, at);
        // Items are judged one by one: a '|' keeps the whole text from looking encrypted, and the
        // thirteen digits in a ciphertext item such as A1234567890123 would then be masked.
        const ScrubbedText item =
            MaskCardNumbers(text.substr(at, end == std::string_view::npos ? end : end - at));
        scrubbed.text += item.text;
        scrubbed.masked |= item.masked;
        if (end == std::string_view::npos)
            return scrubbed;
        scrubbed.text += delimiter;
        at = end + delimiter.size();
    }
}

} // namespace tolvexrec

#include "Iso7813.h"

#include "TextHelpers.h"

#include <algorithm>
#include <cctype>

namespace tolvex {
namespace {

constexpr size_t kShortestPan = 12;
constexpr size_t kLongestPan = 19;
constexpr size_t kShortestName = 2;
constexpr size_t kLongestName = 26;
constexpr size_t kMostVisiblePanStart = 6;
constexpr size_t kMostVisiblePanEnd = 4;
// A masked PAN hides at least this many of its digits, whatever its length.
constexpr size_t kLeastHiddenPanDigits = 5;

// Discretionary data: issuer's own digits after the service code.
constexpr std::string_view kTrack1Discretionary = "000000000123";
constexpr std::string_view kTrack2Discretionary = "000000123";
constexpr std::string_view kTrack3AfterPan = "==000000000000000000000000000000";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsDigit);
}

// Track 1's character set less its sentinels and field separator, which a name cannot hold.
bool FitsInName(char c)
{
    return c >= 0x20 && c <= 0x5F && c != '%' && c != '^' && c != '?';
}

char CodeBase(Track track)
{
    return track == Track::One ? 0x20 : 0x30;
}

unsigned CodeMask(Track track)
{
    return track == Track::One ? 0x3F : 0x0F;
}

// How many digits a masked PAN of `length` digits shows at its start and at its end: at most the
// first six and the last four, and fewer at the start (then at the end) where the PAN is too short
// to hide kLeastHiddenPanDigits with them.
struct VisiblePanDigits
{
    size_t start;
    size_t end;
};
VisiblePanDigits VisiblePanDigitsOf(size_t length)
{
    const size_t shown = length > kLeastHiddenPanDigits ? length - kLeastHiddenPanDigits : 0;
    const size_t end = std::min(kMostVisiblePanEnd, shown);
    return {std::min(kMostVisiblePanStart, shown - end), end};
}

} // namespace

std::string MaskPan(std::string_view pan)
{
    const VisiblePanDigits visible = VisiblePanDigitsOf(pan.size());
    std::string masked(pan);
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(visible.start),
              masked.end() - static_cast<std::ptrdiff_t>(visible.end), kMaskCharacter);
    return masked;
}

CheckedCardHolder CheckCardHolder(CardHolder card)
{
    for (char &c : card.name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto refused = [](std::string why) { return CheckedCardHolder{std::nullopt, why}; };
    if (!AllDigits(card.pan) || card.pan.size() < kShortestPan || card.pan.size() > kLongestPan)
        return refused("the card number must be 12 to 19 digits, not " + QuotedWord(card.pan));
    if (card.name.size() < kShortestName || card.name.size() > kLongestName)
        return refused("the name must be 2 to 26 characters, not " + std::to_string(card.name.size()));
    if (!std::all_of(card.name.begin(), card.name.end(), FitsInName))
        return refused("the name may hold only capitals, digits, spaces and punctuation other "
                       "than % ^ ?, not " +
                       QuotedWord(card.name));
    const bool monthValid = card.expiry.size() == 4 && AllDigits(card.expiry) &&
                            card.expiry.compare(2, 2, "01") >= 0 && card.expiry.compare(2, 2, "12") <= 0;
    if (!monthValid)
        return refused("the expiry must be YYMM with a month from 01 to 12, not " + QuotedWord(card.expiry));
    if (card.serviceCode.size() != 3 || !AllDigits(card.serviceCode))
        return refused("the service code must be 3 digits, not " + QuotedWord(card.serviceCode));
    return {std::move(card), ""};
}

char TrackLrc(Track track, std::string_view startToEndSentinel)
{
    unsigned lrc = 0;
    for (char c : startToEndSentinel)
        lrc ^= static_cast<unsigned>(c - CodeBase(track)) & CodeMask(track);
    return static_cast<char>(CodeBase(track) + lrc);
}

bool LrcMatches(Track track, std::string_view text)
{
    return text.size() >= 2 && text.back() == TrackLrc(track, text.substr(0, text.size() - 1));
}

std::string EncodeTrack(Track track, const CardHolder &card)
{
    std::string text;
    switch (track) {
    case Track::One:
        text = "%B" + card.pan + "^" + card.name + "^" + card.expiry + card.serviceCode +
               std::string(kTrack1Discretionary) + "?";
        break;
    case Track::Two:
        text =
            ";" + card.pan + "=" + card.expiry + card.serviceCode + std::string(kTrack2Discretionary) + "?";
        break;
    case Track::Three:
        text = ";01" + card.pan + std::string(kTrack3AfterPan) + "?";
        break;
    }
    return text + TrackLrc(track, text);
}

std::optional<TrackFields> ParseTrack(Track track, std::string_view text)
{
    const std::string_view start = track == Track::One ? "%B" : track == Track::Two ? ";" : ";01";
    const char separator = track == Track::One ? '^' : '=';
    if (text.substr(0, start.size()) != start)
        return std::nullopt;
    TrackFields fields;
    fields.panAt = start.size();
    const size_t panEnd = text.find(separator, fields.panAt);
    if (panEnd == std::string_view::npos || panEnd == fields.panAt)
        return std::nullopt;
    fields.pan = std::string(text.substr(fields.panAt, panEnd - fields.panAt));
    if (!AllDigits(fields.pan))
        return std::nullopt;
    size_t expiryAt = panEnd + 1;
    if (track == Track::One) {
        const size_t nameEnd = text.find('^', expiryAt);
        if (nameEnd == std::string_view::npos)
            return std::nullopt;
        fields.name = std::string(text.substr(expiryAt, nameEnd - expiryAt));
        expiryAt = nameEnd + 1;
    }
    if (track != Track::Three) {
        const std::string_view expiry = text.substr(expiryAt, 4);
        if (expiry.size() != 4 || !AllDigits(expiry))
            return std::nullopt;
        fields.expiryAt = expiryAt;
        fields.expiry = std::string(expiry);
    }
    return fields;
}

std::string MaskTrack(Track track, std::string_view text)
{
    // The LRC character is the one after the end sentinel, whatever character it is.
    if (text.size() >= 2 && text[text.size() - 2] == '?')
        text.remove_suffix(1);
    const std::optional<TrackFields> fields = ParseTrack(track, text);
    const auto visible = [&](size_t at) {
        if (!fields)
            return false;
        const size_t panEnd = fields->panAt + fields->pan.size();
        const VisiblePanDigits shown = VisiblePanDigitsOf(fields->pan.size());
        const bool panStart = at >= fields->panAt && at < fields->panAt + shown.start;
        const bool panTail = at < panEnd && at + shown.end >= panEnd;
        const bool expiry = fields->expiryAt && at >= *fields->expiryAt && at < *fields->expiryAt + 4;
        // Track 1's name lies between the two separators after the PAN.
        const bool name = !fields->name.empty() && at > panEnd && at <= panEnd + fields->name.size();
        return panStart || panTail || expiry || name;
    };
    std::string masked(text);
    for (size_t at = 0; at < masked.size(); ++at) {
        if (IsDigit(masked[at]) && !visible(at))
            masked[at] = kMaskCharacter;
    }
    return masked;
}

} // namespace tolvex

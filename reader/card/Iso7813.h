// Payment-card magnetic stripe tracks as ISO/IEC 7813 lays them out: what a card carries, the
// track texts with their sentinels and LRC characters, how a reader parses them back, and the
// masked form a secure reader may show in the clear.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

// What is encoded on a card's stripe.
struct CardHolder
{
    std::string pan;         // 12 to 19 digits
    std::string name;        // "SURNAME/FIRST", 2 to 26 characters of track 1's set
    std::string expiry;      // YYMM
    std::string serviceCode; // 3 digits
};

// Lower-case letters in the name become capitals, as an encoder writes them; anything else the
// stripe cannot carry is refused. Returns the card as it will be encoded, or why it cannot be.
struct CheckedCardHolder
{
    std::optional<CardHolder> card;
    std::string problem;
};
CheckedCardHolder CheckCardHolder(CardHolder card);

enum class Track
{
    One,
    Two,
    Three
};

// Track 1 uses a 6-bit code (characters 0x20 to 0x5F), tracks 2 and 3 a 4-bit one (0x30 to 0x3F).
// The LRC is the exclusive or of those codes of every character from the start sentinel through
// the end sentinel, written as the character of that code.
char TrackLrc(Track track, std::string_view startToEndSentinel);
// Whether the text ends with the LRC its other characters call for.
bool LrcMatches(Track track, std::string_view text);

// The track's text from start sentinel to LRC character.
std::string EncodeTrack(Track track, const CardHolder &card);

// Where a reader finds the card's fields in a track's text.
struct TrackFields
{
    size_t panAt = 0;
    std::string pan;
    std::string name;               // track 1 only
    std::optional<size_t> expiryAt; // tracks 1 and 2
    std::string expiry;
};
std::optional<TrackFields> ParseTrack(Track track, std::string_view text);

// The PAN as a secure reader may show it: at most its first six and last four digits, and fewer
// where the PAN is too short for them to leave five digits hidden; every other digit replaced by
// kMaskCharacter.
constexpr char kMaskCharacter = '*';
std::string MaskPan(std::string_view pan);

// The track without its LRC character (which would give away a check over the hidden digits),
// every digit replaced by kMaskCharacter except those of the PAN that MaskPan shows and the
// expiry date. A text that does not parse as the track is masked whole.
std::string MaskTrack(Track track, std::string_view text);

} // namespace tolvex

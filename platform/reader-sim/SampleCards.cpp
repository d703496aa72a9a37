/*
 * Builds complete card swipes from constants alone. A row of the test table becomes three track
 * texts, and the masked tracks, the hex data, the lengths and the delimited items are all derived
 * from those. A second builder ignores realism and fills the record's texts to their last byte, to
 * try code that reads a swipe at its limits. Both return a CardSwipe by value and share no
 * changing state, so the same call gives the same swipe.
 */
#include "SampleCards.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tolvexsim {
namespace {

struct TestCardHolder
{
    const char *pan;
    const char *lastName;
    const char *firstName;
    const char *expiryYear;
    const char *expiryMonth;
    const char *serviceCode;
    int32_t readerId;
};

// Well-known test numbers that no issuer gives to a customer.
constexpr TestCardHolder kTestCards[kSampleCardCount] = {
    {"4111111111111111", "TEST", "CARD ONE", "30", "12", "101", 1},
    {"5555555555554444", "TEST", "CARD TWO", "29", "06", "201", 2},
    {"378282246310005", "TEST", "CARD THREE", "31", "01", "101", 3},
};

// Width is deduced from the array itself. A text of 10 characters in an 8-byte field keeps 7 and
// the NUL.
template <size_t Width> void SetText(char (&field)[Width], const std::string &text)
{
    const size_t length = text.size() < Width - 1 ? text.size() : Width - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// Repeats the name over the whole field and adds no NUL: "PAN" in 8 bytes gives PANPANPA. The name
// must not be empty, because its length is the divisor below.
template <size_t Width> void FillWithName(char (&field)[Width], const char *name)
{
    const size_t nameLength = std::strlen(name);
    for (size_t i = 0; i < Width; ++i)
        field[i] = name[i % nameLength];
}

// Keeps the first and the last four digits, as a receipt shows a card number.
std::string MaskedDigits(const std::string &digits)
{
    std::string masked = digits;
    // With 16 digits, indexes 4 to 11 become stars: 4111********1111. Adding 4 on the left, rather
    // than subtracting it on the right, keeps the unsigned size of a very short text from
    // wrapping.
    for (size_t i = 4; i + 4 < masked.size(); ++i)
        masked[i] = '*';
    return masked;
}

std::string Masked(const std::string &track, const std::string &pan)
{
    std::string masked = track;
    // The track must contain the number: otherwise find returns npos and replace throws
    // std::out_of_range.
    masked.replace(masked.find(pan), pan.size(), MaskedDigits(pan));
    // The expiry date follows the last separator; what comes after it, up to the end sentinel,
    // is discretionary data, which a masked track hides.
    const size_t discretionary = masked.find_last_of("^=") + 1 + 4;
    // In a track ending in ^3012101...? the 3012 stays, and the stars run from the service code to
    // the character before the question mark. On track 3 the last separator is the second =, so
    // four zeros stay visible.
    for (size_t i = discretionary; i + 1 < masked.size(); ++i)
        masked[i] = '*';
    return masked;
}

std::string Hex(const std::string &bytes)
{
    std::string hex;
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
    }
    return hex;
}

std::string PatternHex(int seed, int byteCount)
{
    std::string bytes;
    // Seed 1 starts with the bytes 112, 149 and 186, which is 7095BA in hex.
    for (int i = 0; i < byteCount; ++i)
        bytes += static_cast<char>((i * 37 + seed * 101 + 11) & 0xFF);
    return Hex(bytes);
}

} // namespace

CardSwipe SampleCard(int number)
{
    const TestCardHolder &holder = kTestCards[number - 1];
    const std::string pan = holder.pan;
    const std::string expiry = std::string(holder.expiryYear) + holder.expiryMonth;
    const std::string track1 = "%B" + pan + "^" + holder.lastName + "/" + holder.firstName + "^" +
                               expiry + holder.serviceCode + "1000000000000000?";
    const std::string track2 = ";" + pan + "=" + expiry + holder.serviceCode + "1000000000000?";
    const std::string track3 = ";01" + pan + "==000000000000000000000000000000000000000?";
    // The appended card number must stay a single digit to keep this text at 20 hex digits, so a
    // table of ten or more cards needs another way to build it.
    const std::string ksn = "FFFF9876543210E0000" + std::to_string(number);
    // Seeds 8 to 10 stay clear of the 1 to 3 used for the Fluxmark, so no session id is just the
    // start of a Fluxmark.
    const std::string sessionId = PatternHex(number + 7, 8);
    const std::string fluxmark = PatternHex(number, 32);
    const std::string serial = "B32A1F000" + std::to_string(number);

    CardSwipe swipe;
    TolvexCardData &record = swipe.record;
    SetText(record.Track1, track1);
    SetText(record.Track2, track2);
    SetText(record.Track3, track3);
    SetText(record.MaskedTrack1, Masked(track1, pan));
    SetText(record.MaskedTrack2, Masked(track2, pan));
    SetText(record.MaskedTrack3, Masked(track3, pan));
    SetText(record.CardData, Hex(track1 + track2 + track3));
    SetText(record.CardDataMasked,
            std::string(record.MaskedTrack1) + record.MaskedTrack2 + record.MaskedTrack3);
    SetText(record.Fluxmark, fluxmark);
    SetText(record.EncodeType, "ISO/ABA");
    SetText(record.FluxmarkStatus, "GOOD");
    SetText(record.DUKPTSessionID, sessionId);
    SetText(record.DeviceSerial, serial);
    SetText(record.DUKPTKSN, ksn);
    SetText(record.FirstName, holder.firstName);
    SetText(record.LastName, holder.lastName);
    SetText(record.PAN, pan);
    SetText(record.Month, holder.expiryMonth);
    SetText(record.Year, holder.expiryYear);
    record.ReaderID = holder.readerId;
    record.FluxmarkLength = static_cast<int32_t>(fluxmark.size() / 2);
    record.FluxmarkStatusCode = 0;
    record.Track1Len = static_cast<int32_t>(track1.size());
    record.Track2Len = static_cast<int32_t>(track2.size());
    record.Track3Len = static_cast<int32_t>(track3.size());
    record.MaskedTrack1Len = static_cast<int32_t>(std::strlen(record.MaskedTrack1));
    record.MaskedTrack2Len = static_cast<int32_t>(std::strlen(record.MaskedTrack2));
    record.MaskedTrack3Len = static_cast<int32_t>(std::strlen(record.MaskedTrack3));
    record.EncodeTypeCode = 0;
    record.TK1DcdStatus = 0;
    record.TK2DcdStatus = 0;
    record.TK3DcdStatus = 0;
    record.CardSwipeStatus = 0;

    swipe.items = {record.MaskedTrack1,
                   record.MaskedTrack2,
                   record.MaskedTrack3,
                   record.CardData,
                   ksn,
                   sessionId,
                   serial,
                   fluxmark};
    return swipe;
}

CardSwipe FilledCard()
{
    CardSwipe swipe;
    TolvexCardData &record = swipe.record;
// Only a macro can turn the member's name into the text that fills it.
#define TOLVEX_FILL(field) FillWithName(record.field, #field)
    TOLVEX_FILL(CardData);
    TOLVEX_FILL(CardDataMasked);
    TOLVEX_FILL(Track1);
    TOLVEX_FILL(Track2);
    TOLVEX_FILL(Track3);
    TOLVEX_FILL(MaskedTrack1);
    TOLVEX_FILL(MaskedTrack2);
    TOLVEX_FILL(MaskedTrack3);
    TOLVEX_FILL(Fluxmark);
    TOLVEX_FILL(EncodeType);
    TOLVEX_FILL(FluxmarkStatus);
    TOLVEX_FILL(DUKPTSessionID);
    TOLVEX_FILL(DeviceSerial);
    TOLVEX_FILL(DUKPTKSN);
    TOLVEX_FILL(FirstName);
    TOLVEX_FILL(LastName);
    TOLVEX_FILL(PAN);
    TOLVEX_FILL(Month);
    TOLVEX_FILL(Year);
#undef TOLVEX_FILL
    // Extremes, so that a reader of the record shows every digit and sign.
    constexpr int32_t widest = std::numeric_limits<int32_t>::max();
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    record.ReaderID = widest;
    record.FluxmarkLength = 256;
    record.FluxmarkStatusCode = lowest;
    record.Track1Len = 256;
    record.Track2Len = 256;
    record.Track3Len = 256;
    record.MaskedTrack1Len = 256;
    record.MaskedTrack2Len = 256;
    record.MaskedTrack3Len = 256;
    record.EncodeTypeCode = -1;
    record.TK1DcdStatus = -1;
    record.TK2DcdStatus = -1;
    record.TK3DcdStatus = -1;
    record.CardSwipeStatus = lowest;

    // Built apart from the record, whose fields have no NUL to stop a copy. The digits repeat
    // every ten bytes, so the last one, at index 4094, is a 4 and a cut text shows where it ended.
    std::string item(TOLVEX_CARD_TEXT_SIZE - 1, '\0');
    for (size_t i = 0; i < item.size(); ++i)
        item[i] = static_cast<char>('0' + i % 10);
    swipe.items = {item};
    return swipe;
}

} // namespace tolvexsim

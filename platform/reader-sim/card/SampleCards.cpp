#include "SampleCards.h"

#include "TolvexRecordItems.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace tolvexsim {

using tolvex::CardHolder;
using tolvex::EncodeTrack;
using tolvex::Track;

namespace {

// The flags say how the card departs from what StripeOf gives: tracks 1 and 2, both with a correct
// LRC, and no track 3.
struct SampleCardStripe
{
    CardHolder holder;
    bool hasTrack1;
    bool hasTrack3;
    bool track2LrcFails;
};

// Well-known test numbers that no issuer gives to a customer.
const SampleCardStripe kSampleCards[kSampleCardCount] = {
    {{"4111111111111111", "TEST/CARD ONE", "3012", "101"}, true, false, false},
    {{"5555555555554444", "TEST/CARD TWO", "2906", "201"}, true, true, false},
    {{"378282246310005", "TEST/CARD THREE", "3101", "101"}, true, false, false},
    {{"4012888888881881", "TEST/NO TRACK ONE", "2811", "101"}, false, false, false},
    {{"6011111111111117", "TEST/BAD LRC", "3205", "101"}, true, false, true},
};

// Writes the last byte too, so no NUL ends the text: a field PAN reads "PANPANPA" and so on. The
// name must not be empty, as its length is the divisor.
template <size_t Width> void FillWithName(char (&field)[Width], const char *name)
{
    const size_t nameLength = std::strlen(name);
    for (size_t i = 0; i < Width; ++i)
        field[i] = name[i % nameLength];
}

} // namespace

Stripe StripeOf(const CardHolder &card)
{
    return {EncodeTrack(Track::One, card), EncodeTrack(Track::Two, card), ""};
}

Stripe SampleStripe(int number)
{
    // The number counts from 1 and indexes the deck unchecked; the caller keeps it within 1 to
    // kSampleCardCount.
    const SampleCardStripe &sample = kSampleCards[number - 1];
    Stripe stripe = StripeOf(sample.holder);
    if (!sample.hasTrack1)
        stripe[0].clear();
    if (sample.hasTrack3)
        stripe[2] = EncodeTrack(Track::Three, sample.holder);
    // Flipping the lowest bit of the LRC character, say '8' to '9', makes the check fail while the
    // character stays in track 2's set and the rest of the track is untouched.
    if (sample.track2LrcFails)
        stripe[1].back() = static_cast<char>(stripe[1].back() ^ 0x01);
    return stripe;
}

CardSwipe FilledCard()
{
    CardSwipe swipe;
    TolvexCardData &record = swipe.record;
#define TOLVEX_FILL_TEXT(field) FillWithName(record.field, #field);
#define TOLVEX_FILL_NUMBER(field)
// Pastes the item's kind into a macro name, so text items are filled and number items expand to
// nothing; the numbers are set by hand below.
#define TOLVEX_FILL(field, kind, offset, width, label, javaName, javaDoc) TOLVEX_FILL_##kind(field)
    TOLVEX_RECORD_ITEMS(TOLVEX_FILL)
#undef TOLVEX_FILL
#undef TOLVEX_FILL_NUMBER
#undef TOLVEX_FILL_TEXT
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

    // One byte is left for the NUL. The digits repeat every ten bytes, so a cut or shifted copy
    // shows.
    std::string item(TOLVEX_CARD_TEXT_SIZE - 1, '\0');
    for (size_t i = 0; i < item.size(); ++i)
        item[i] = static_cast<char>('0' + i % 10);
    swipe.items = {item};
    return swipe;
}

} // namespace tolvexsim

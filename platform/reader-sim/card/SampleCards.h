// The swipes the simulator can produce on its own: the built-in deck of test cards (test numbers
// only, never a real card) and a record whose every text fills its whole width.
#pragma once

#include "Iso7813.h"
#include "Tolvex.h"

#include <array>
#include <string>
#include <vector>

namespace tolvexsim {

// One swipe as the library holds it: the record TolvexGetCardData copies out and the items
// TolvexGetCardDataStr joins with the caller's delimiter.
struct CardSwipe
{
    TolvexCardData record{};
    std::vector<std::string> items;
};

// A stripe as it passes the head: each track's text, empty for a track the card lacks.
using Stripe = std::array<std::string, 3>;

// Tracks 1 and 2 of a card, as an issuer encodes them.
Stripe StripeOf(const tolvex::CardHolder &card);

constexpr int kSampleCardCount = 5;

// Built-in test card `number`, 1 to kSampleCardCount: three good cards (one with a track 3),
// one without track 1 and one whose track 2 fails its LRC.
Stripe SampleStripe(int number);

// Every text field of the record filled to its full width with no NUL (the field's name
// repeated), and one item of 4095 bytes, so the delimited text with its NUL just fits.
CardSwipe FilledCard();

} // namespace tolvexsim

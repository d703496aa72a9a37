// The swipes the simulator can produce on its own: the built-in test cards (test numbers only,
// never a real card) and a card whose every text fills its whole width.
#pragma once

#include "Tolvex.h"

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

constexpr int kSampleCardCount = 3;

// Built-in test card `number`, 1 to kSampleCardCount.
CardSwipe SampleCard(int number);

// Every text field of the record filled to its full width with no NUL (the field's name
// repeated), and one item of 4095 bytes, so the delimited text with its NUL just fits.
CardSwipe FilledCard();

} // namespace tolvexsim

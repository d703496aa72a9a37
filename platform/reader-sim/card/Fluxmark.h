// The stripe's magnetic signature as the reading head measures it.
#pragma once

#include "SampleCards.h"

#include <cstdint>
#include <string>

namespace tolvexsim {

// The signature of `stripe` at the reader's swipe `swipeNumber`, in hex: the same bytes for one
// card, a few of them a little off on every swipe, as a head never reads the same flux twice.
std::string Fluxmark(const Stripe &stripe, uint32_t swipeNumber);

} // namespace tolvexsim

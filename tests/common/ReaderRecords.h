// The simulated reader's own record of a test card from its built-in deck, read at a security
// level, for the tests of parts that take the reader's records in (the recorder's scrubber): what
// they are checked against is then the reader's own masking and ciphertext, without their code
// naming the simulator. Test card numbers only.
#pragma once

#include "SampleCards.h"
#include "SecureReader.h"

#include <gtest/gtest.h>

namespace tolvextest {

// The deck's cards are 1 to kReaderSampleCards.
constexpr int kReaderSampleCards = tolvexsim::kSampleCardCount;

// The record of deck card `card` (card 1: 4111111111111111, TEST/CARD ONE) at security level
// `level` ("clear" or "encrypting").
inline TolvexCardData ReaderRecord(int card, const char *level)
{
    tolvexsim::SecureReader reader;
    EXPECT_TRUE(reader.ChooseSecurityLevel(level).accepted);
    return reader.Read(tolvexsim::SampleStripe(card)).record;
}

} // namespace tolvextest

// Nothing secret in a session: clear tracks and card numbers become their masked forms, and the
// reader's ciphertext passes untouched.
#include "Scrub.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tolvexrec {
namespace {

// The accepted samples are unbroken hex with letters among the digits. Digits alone must not pass,
// or a clear card number would be left unmasked.
TEST(Scrub, CiphertextIsRecognisedByItsShape)
{
    EXPECT_TRUE(LooksEncrypted("9A0C4E11223344556677889900112233"));
    EXPECT_TRUE(LooksEncrypted("FFFF9876543210E00001"));
    EXPECT_FALSE(LooksEncrypted("4111111111111111")); // digits only: a card number
    EXPECT_FALSE(LooksEncrypted(";4111111111111111=3012101?"));
    EXPECT_FALSE(LooksEncrypted(""));
}

// From 12 digits on, a run keeps its last four and at most its first six, and its length does not
// change. Sixteen digits keep 6 and 4 around 6 stars; twelve keep 3 and 4 around 5.
TEST(Scrub, EveryLongDigitRunIsMaskedAsAReaderMasksAPan)
{
    struct Case
    {
        const char *text;
        const char *masked;
    };
    // Each run is judged by itself: in the track 2 sample the 17 digits after the equals sign
    // become 6 digits, 7 stars and 4 digits, while the short 3101 stays.
    const Case cases[] = {
        {"4111111111111111", "411111******1111"},
        {"123456789012", "123*****9012"},
        {"12345678901", "12345678901"}, // too short for a card number
        {";4111111111111111=30121010000000000?", ";411111******1111=301210*******0000?"},
        {"%B378282246310005^TEST/CARD THREE^3101", "%B378282*****0005^TEST/CARD THREE^3101"},
        {"411111******1111", "411111******1111"},
        {"ABCDEF0123456789012345", "ABCDEF0123456789012345"}, // ciphertext
    };
    for (const Case &c : cases) {
        const ScrubbedText scrubbed = MaskCardNumbers(c.text);
        EXPECT_EQ(c.masked, scrubbed.text) << c.text;
        // The flag must be set exactly when the text was changed.
        EXPECT_EQ(std::string(c.text) != c.masked, scrubbed.masked) << c.text;
    }
}

// Holds the same card in clear and in masked form, so the test can tell whether the clear fields
// were replaced by their masked partners.
TolvexCardData ClearRecord()
{
    TolvexCardData record{};
    std::strcpy(record.Track1, "%B4111111111111111^TEST/CARD ONE^30121010000000000000?");
    std::strcpy(record.Track2, ";4111111111111111=30121010000000000?");
    std::strcpy(record.MaskedTrack1, "%B411111******1111^TEST/CARD ONE^3012***************?");
    std::strcpy(record.MaskedTrack2, ";411111******1111=3012*************?");
    std::strcpy(record.CardDataMasked,
                "%B411111******1111^TEST/CARD ONE^3012***************?;411111******1111=3012*************?");
    std::strcpy(record.PAN, "4111111111111111");
    std::strcpy(record.FirstName, "CARD ONE");
    record.Track1Len = 56;
    return record;
}

// Searches the raw bytes of the whole struct, so it also finds remains behind a field's
// terminating NUL, where a string comparison would not look.
bool HoldsText(const TolvexCardData &record, const char *text)
{
    const auto *bytes = reinterpret_cast<const char *>(&record);
    const std::string all(bytes, sizeof record);
    return all.find(text) != std::string::npos;
}

TEST(Scrub, AClearRecordKeepsOnlyItsMaskedForms)
{
    const ScrubbedRecord scrubbed = ScrubRecord(ClearRecord());
    EXPECT_TRUE(scrubbed.masked);
    EXPECT_FALSE(HoldsText(scrubbed.record, "4111111111111111"));
    // These 13 digits follow the expiry 3012 in both clear tracks, so this covers the rest of the
    // track and not just the card number.
    EXPECT_FALSE(HoldsText(scrubbed.record, "1010000000000"));
    EXPECT_STREQ(scrubbed.record.MaskedTrack1, scrubbed.record.Track1);
    EXPECT_STREQ(scrubbed.record.MaskedTrack2, scrubbed.record.Track2);
    EXPECT_STREQ("411111******1111", scrubbed.record.PAN);
    EXPECT_STREQ("CARD ONE", scrubbed.record.FirstName);
    EXPECT_EQ(56, scrubbed.record.Track1Len);
}

// The masked samples hold digit runs of at most six, below the masking length, and the others are
// hex with letters. Comparing the memory also covers the fields the test left at zero.
TEST(Scrub, AnEncryptedRecordPassesUnchanged)
{
    TolvexCardData record{};
    std::strcpy(record.CardData, "00A1B2C3D4E5F60718293A4B5C6D7E8F");
    std::strcpy(record.Track2, "9F8E7D6C5B4A39281706F5E4D3C2B1A0");
    std::strcpy(record.MaskedTrack2, ";411111******1111=3012*************?");
    std::strcpy(record.PAN, "411111******1111");
    std::strcpy(record.DUKPTKSN, "FFFF9876543210E00001");
    const ScrubbedRecord scrubbed = ScrubRecord(record);
    EXPECT_FALSE(scrubbed.masked);
    EXPECT_EQ(0, std::memcmp(&record, &scrubbed.record, sizeof record));
}

TEST(Scrub, DelimitedTextIsScrubbedItemByItem)
{
    // An item of ciphertext next to a clear one: the one masked, the other kept.
    const ScrubbedText scrubbed = ScrubDelimitedText("4111111111111111|0123456789012345A|CARD", "|");
    // The middle item has a run of 16 digits, yet its final A marks it as ciphertext. Judging each
    // item alone gives both results in one text.
    EXPECT_EQ("411111******1111|0123456789012345A|CARD", scrubbed.text);
    EXPECT_TRUE(scrubbed.masked);
    // A delimiter of two characters and one at the very end must both survive the splitting and
    // joining.
    EXPECT_EQ("a\r\nb\r\n", ScrubDelimitedText("a\r\nb\r\n", "\r\n").text);
    // An empty delimiter makes the whole text one item.
    EXPECT_EQ("411111******1111", ScrubDelimitedText("4111111111111111", "").text);
}

} // namespace
} // namespace tolvexrec

// Nothing secret in a session, case by case: each item scrubbed by what it is (a track whether
// clear, in its hex form or masked by the reader; the PAN with or without separators; the names),
// the delimited text exactly as the record, whatever the delimiter, and the reader's ciphertext
// untouched.
#include "Scrub.h"

#include "ReaderRecords.h"
#include "RecordItems.h"
#include "SecretCases.h"
#include "TolvexText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>

namespace tolvexrec {
namespace {

using tolvextest::ReaderRecord;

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

TEST(Scrub, EveryCardNumberInATextIsMaskedAsAReaderMasksAPan)
{
    struct Case
    {
        const char *text;
        const char *masked;
    };
    const Case cases[] = {
        {"4111111111111111", "411111******1111"},
        {"123456789012", "123*****9012"},
        {"12345678901", "12345678901"}, // too short for a card number
        {";4111111111111111=30121010000000000?", ";411111******1111=301210*******0000?"},
        {"%B378282246310005^TEST/CARD THREE^3101", "%B378282*****0005^TEST/CARD THREE^3101"},
        {"411111******1111", "411111******1111"},
        {"ABCDEF0123456789012345", "ABCDEF0123456789012345"}, // ciphertext
        // Separators between groups stay; the digits are masked as one number.
        {"card 4111 1111 1111 1111 ok", "card 4111 11** **** 1111 ok"},
        {"4111-1111-1111-1111", "4111-11**-****-1111"},
        {"3782 822463 10005", "3782 82**** *0005"},
        {"2027-01-01 12:30", "2027-01-01 12:30"},         // a date: too few digits
        {"4111  1111 1111 1111", "4111  111* **** 1111"}, // a double space parts 4 digits from 12
    };
    for (const Case &c : cases) {
        const ScrubbedText scrubbed = MaskCardNumbers(c.text);
        EXPECT_EQ(c.masked, scrubbed.text) << c.text;
        EXPECT_EQ(std::string(c.text) != c.masked, scrubbed.masked) << c.text;
    }
}

template <size_t Width> void Put(char (&field)[Width], const char *text)
{
    std::memset(field, 0, Width);
    std::strncpy(field, text, Width - 1);
}

// One item of a record, changed, and what the file holds of it.
struct RecordCase
{
    const char *what;
    const char *level;
    std::function<void(TolvexCardData &)> change;
    std::function<std::string(const TolvexCardData &)> item;
    const char *expected;
    bool masked; // clear card data was found
    bool keepNames = false;
};

TEST(Scrub, EachItemOfARecordIsScrubbedByWhatItIs)
{
    const auto track1 = [](const TolvexCardData &r) { return std::string(TolvexFieldText(r.Track1)); };
    const auto track2 = [](const TolvexCardData &r) { return std::string(TolvexFieldText(r.Track2)); };
    const auto pan = [](const TolvexCardData &r) { return std::string(TolvexFieldText(r.PAN)); };
    const auto maskedTrack1 = [](const TolvexCardData &r) {
        return std::string(TolvexFieldText(r.MaskedTrack1));
    };
    const auto nothing = [](TolvexCardData &) {};
    const RecordCase cases[] = {
        {"a clear track 1 gives way to the reader's masked form, its name masked", "clear", nothing, track1,
         "%B411111******1111^****/**** ***^3012***************?", true},
        {"the name kept on request", "clear", nothing, track1,
         "%B411111******1111^TEST/CARD ONE^3012***************?", true, true},
        {"a clear track 2", "clear", nothing, track2, ";411111******1111=3012************?", true},
        {"the card data", "clear",
         [](TolvexCardData &r) { Put(r.CardData, (std::string(r.Track1) + r.Track2).c_str()); },
         [](const TolvexCardData &r) { return std::string(TolvexFieldText(r.CardData)); },
         "%B411111******1111^****/**** ***^3012***************?;411111******1111=3012************?", true},
        {"a clear PAN", "clear", nothing, pan, "411111******1111", true},
        {"a PAN with spaces", "clear", [](TolvexCardData &r) { Put(r.PAN, "4111 1111 1111 1111"); }, pan,
         "4111 11** **** 1111", true},
        {"a PAN with dashes", "encrypting", [](TolvexCardData &r) { Put(r.PAN, "4111-1111-1111-1111"); }, pan,
         "4111-11**-****-1111", true},
        {"the reader's masked PAN", "encrypting", nothing, pan, "411111******1111", false},
        {"a track 2 in its hex form, at the clear level", "clear",
         [](TolvexCardData &r) {
             Put(r.Track2, "4000123412349876D28121011234567F");
             Put(r.MaskedTrack2, "");
         },
         track2, "400012******9876D2812**********F", true},
        {"a track 2 in its hex form where ciphertext belongs", "encrypting",
         [](TolvexCardData &r) {
             Put(r.Track2, "4000123412349876D28121011234567F");
             Put(r.MaskedTrack2, "");
         },
         track2, "400012******9876D2812**********F", true},
        {"a clear track 1 the reader sent no masked form of", "clear",
         [](TolvexCardData &r) { Put(r.MaskedTrack1, ""); }, track1,
         "%B411111******1111^****/**** ***^3012***************?", true},
        {"a masked track that kept discretionary digits", "encrypting",
         [](TolvexCardData &r) {
             Put(r.MaskedTrack1, "%B411111******1111^TEST/CARD ONE^301210*********0123?");
         },
         maskedTrack1, "%B411111******1111^****/**** ***^3012***************?", true},
        {"a track that does not read as one", "clear",
         [](TolvexCardData &r) {
             Put(r.Track1, "B4111111111111111 TEST CARD ONE 3012101");
             Put(r.MaskedTrack1, "");
         },
         track1, "***************** **** **** *** *******", true},
        {"the reader's ciphertext", "encrypting",
         [](TolvexCardData &r) { Put(r.Track2, "9F8E7D6C5B4A39281706F5E4D3C2B1A0"); }, track2,
         "9F8E7D6C5B4A39281706F5E4D3C2B1A0", false},
        {"the first name", "encrypting", nothing,
         [](const TolvexCardData &r) { return std::string(TolvexFieldText(r.FirstName)); }, "**** ***",
         false},
        {"the last name, kept", "encrypting", nothing,
         [](const TolvexCardData &r) { return std::string(TolvexFieldText(r.LastName)); }, "TEST", false,
         true},
        {"a card number in a kept name", "encrypting",
         [](TolvexCardData &r) { Put(r.LastName, "4111-1111-1111-1111"); },
         [](const TolvexCardData &r) { return std::string(TolvexFieldText(r.LastName)); },
         "4111-11**-****-1111", true, true},
        {"a card number strayed into the serial", "encrypting",
         [](TolvexCardData &r) { Put(r.DeviceSerial, "4111111111111111"); },
         [](const TolvexCardData &r) { return std::string(TolvexFieldText(r.DeviceSerial)); },
         "411111******1111", true},
    };
    for (const RecordCase &c : cases) {
        TolvexCardData record = ReaderRecord(1, c.level);
        c.change(record);
        ScrubOptions options;
        options.keepNames = c.keepNames;
        const ScrubbedRecord scrubbed = ScrubRecord(record, options);
        EXPECT_EQ(c.expected, c.item(scrubbed.record)) << c.what;
        EXPECT_EQ(c.masked, scrubbed.masked) << c.what;
    }
}

size_t ItemIndex(const std::string &name)
{
    for (size_t i = 0; i < tolvex::kRecordItems.size(); ++i)
        if (tolvex::kRecordItems[i].name == name)
            return i;
    ADD_FAILURE() << "no item " << name;
    return 0;
}

std::string JoinedItems(const TolvexCardData &record, const std::string &delimiter);

// The shared table (tests/common/SecretCases.h): each item as the reader sends it is written as the
// table says, in the record and at its place in the delimited text alike.
TEST(Scrub, TheSharedSecretCasesAreWrittenAsTheTableSays)
{
    for (const tolvextest::SecretCase &c : tolvextest::kSecretCases) {
        TolvexCardData record = ReaderRecord(1, c.level);
        tolvex::SetItemText(record, tolvex::kRecordItems[ItemIndex(c.item)], c.sent);
        const ScrubbedRecord scrubbed = ScrubRecord(record);
        EXPECT_EQ(c.written, tolvex::RecordItemTexts(scrubbed.record)[ItemIndex(c.item)]) << c.what;
        EXPECT_EQ(c.clearDataMasked, scrubbed.masked) << c.what;
        for (const std::string delimiter : {"|", "^"}) {
            const ScrubbedText text = ScrubDelimitedText(JoinedItems(record, delimiter), delimiter);
            EXPECT_EQ(JoinedItems(scrubbed.record, delimiter), text.text)
                << c.what << " '" << delimiter << "'";
            EXPECT_EQ(c.clearDataMasked, text.masked) << c.what << " '" << delimiter << "'";
        }
    }
}

bool HoldsText(const TolvexCardData &record, const char *text)
{
    const auto *bytes = reinterpret_cast<const char *>(&record);
    return std::string(bytes, sizeof record).find(text) != std::string::npos;
}

TEST(Scrub, AClearRecordKeepsOnlyItsMaskedForms)
{
    for (int card = 1; card <= tolvextest::kReaderSampleCards; ++card) {
        const TolvexCardData record = ReaderRecord(card, "clear");
        const ScrubbedRecord scrubbed = ScrubRecord(record);
        EXPECT_TRUE(scrubbed.masked) << card;
        EXPECT_FALSE(HoldsText(scrubbed.record, record.PAN)) << card;
        for (const char *clear : {"1010000000", "2010000000", "00000000123", "TEST/", "CARD "})
            EXPECT_FALSE(HoldsText(scrubbed.record, clear)) << card << ": " << clear;
        EXPECT_STREQ(scrubbed.record.MaskedTrack1, scrubbed.record.Track1) << card;
        EXPECT_STREQ(scrubbed.record.MaskedTrack2, scrubbed.record.Track2) << card;
        EXPECT_STREQ(scrubbed.record.MaskedTrack3, scrubbed.record.Track3) << card;
        EXPECT_STREQ("", scrubbed.record.CardData) << card; // the reader sends no clear card data
        EXPECT_EQ(record.Track1Len, scrubbed.record.Track1Len) << card;
    }
}

TEST(Scrub, AnEncryptedRecordLosesOnlyItsNames)
{
    for (int card = 1; card <= tolvextest::kReaderSampleCards; ++card) {
        TolvexCardData record = ReaderRecord(card, "encrypting");
        const ScrubbedRecord scrubbed = ScrubRecord(record);
        EXPECT_FALSE(scrubbed.masked) << card;
        ScrubOptions keep;
        keep.keepNames = true;
        const ScrubbedRecord kept = ScrubRecord(record, keep);
        EXPECT_EQ(0, std::memcmp(&record, &kept.record, sizeof record)) << card;
        // With the names (in the items, the masked track 1 and the card data) masked, all the rest is
        // the reader's.
        TolvexCardData expected = scrubbed.record;
        std::memcpy(expected.FirstName, record.FirstName, sizeof record.FirstName);
        std::memcpy(expected.LastName, record.LastName, sizeof record.LastName);
        std::memcpy(expected.MaskedTrack1, record.MaskedTrack1, sizeof record.MaskedTrack1);
        std::memcpy(expected.CardDataMasked, record.CardDataMasked, sizeof record.CardDataMasked);
        EXPECT_EQ(0, std::memcmp(&record, &expected, sizeof record)) << card;
        EXPECT_FALSE(HoldsText(scrubbed.record, "CARD ")) << card;
    }
}

std::string JoinedItems(const TolvexCardData &record, const std::string &delimiter)
{
    const std::vector<std::string> items = tolvex::RecordItemTexts(record);
    std::string text = items[0];
    for (size_t i = 1; i < items.size(); ++i)
        text += delimiter + items[i];
    return text;
}

TEST(Scrub, TheDelimitedTextHoldsExactlyWhatTheScrubbedRecordHolds)
{
    // Delimiters that stand inside the items too: a track's separators and sentinels, the name's
    // space, the surname's slash.
    const char *delimiters[] = {"|", "\r\n", ",", "^", "=", " ", "?", ";", "%", "/", "<delimiter>"};
    for (const char *level : {"clear", "encrypting"})
        for (int card = 1; card <= tolvextest::kReaderSampleCards; ++card)
            for (const std::string delimiter : delimiters) {
                const TolvexCardData record = ReaderRecord(card, level);
                const ScrubbedText scrubbed = ScrubDelimitedText(JoinedItems(record, delimiter), delimiter);
                const ScrubbedRecord scrubbedRecord = ScrubRecord(record);
                EXPECT_EQ(JoinedItems(scrubbedRecord.record, delimiter), scrubbed.text)
                    << level << " card " << card << " delimiter '" << delimiter << "'";
                EXPECT_EQ(scrubbedRecord.masked, scrubbed.masked) << level << " " << card << " " << delimiter;
            }
}

TEST(Scrub, ADelimitedTextThatCannotBeReadItemByItemKeepsItsShapeOnly)
{
    const TolvexCardData record = ReaderRecord(1, "clear");
    struct Case
    {
        std::string text;
        std::string delimiter;
    };
    const std::string whole = JoinedItems(record, "|");
    const Case cases[] = {
        {JoinedItems(record, ""), ""},                          // no delimiter between the items
        {whole.substr(0, 300), "|"},                            // cut short
        {"4111111111111111|CARD ONE", "|"},                     // not the reader's layout
        {JoinedItems(record, "1"), "1"},                        // a delimiter of digits
        {JoinedItems(ReaderRecord(1, "encrypting"), "*"), "*"}, // the mask character, in every masked item
    };
    for (const Case &c : cases) {
        const ScrubbedText scrubbed = ScrubDelimitedText(c.text, c.delimiter);
        EXPECT_TRUE(scrubbed.masked) << c.text;
        EXPECT_EQ(c.text.size(), scrubbed.text.size()) << c.text;
        for (const char kept : scrubbed.text)
            EXPECT_TRUE(kept == '*' || (!std::isalnum(static_cast<unsigned char>(kept)) ||
                                        c.delimiter.find(kept) != std::string::npos))
                << c.text;
        EXPECT_EQ(std::string::npos, scrubbed.text.find("4111")) << c.text;
    }
    EXPECT_EQ("**|****", ScrubDelimitedText("ab|cd12", "|").text);
    EXPECT_EQ("", ScrubDelimitedText("", "|").text);
}

TEST(Scrub, TheIssuesLeakingTextIsMaskedAsTheRecordIs)
{
    // At the clear level the delimited text once kept the service code, discretionary digits and
    // check character of track 1.
    const TolvexCardData record = ReaderRecord(1, "clear");
    const ScrubbedText scrubbed = ScrubDelimitedText(JoinedItems(record, "|"), "|");
    EXPECT_EQ(std::string::npos, scrubbed.text.find("301210")) << scrubbed.text;
    EXPECT_EQ(std::string::npos, scrubbed.text.find("0123?")) << scrubbed.text;
    EXPECT_EQ(std::string::npos, scrubbed.text.find("CARD ONE")) << scrubbed.text;
    EXPECT_NE(
        std::string::npos,
        scrubbed.text.find("|%B411111******1111^****/**** ***^3012***************?|;411111******1111=3012"))
        << scrubbed.text;
}

} // namespace
} // namespace tolvexrec

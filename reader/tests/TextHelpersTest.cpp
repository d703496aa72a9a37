// The shared text helpers: hex both ways, bounded copies, words, keyword comparison, quoting for a
// line.
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using tolvex::CopyBounded;
using tolvex::DecodeHex;
using tolvex::EncodeHex;
using tolvex::EqualsIgnoringCase;
using tolvex::Quoted;
using tolvex::QuotedWord;
using tolvex::Trimmed;
using tolvex::WholeNumber;
using tolvex::Words;

TEST(Hex, DecodesWholePairsOfEitherCaseAndRefusesAnythingElse)
{
    const struct
    {
        const char *hex;
        std::optional<std::vector<uint8_t>> bytes;
    } cases[] = {
        {"", std::vector<uint8_t>{}},
        {"00ff7F", std::vector<uint8_t>{0x00, 0xFF, 0x7F}},
        {"aB", std::vector<uint8_t>{0xAB}},
        {"abc", std::nullopt},
        {"0g", std::nullopt},
        {" 0", std::nullopt},
        {"+1", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeHex(c.hex), c.bytes) << c.hex;
}

TEST(Hex, EncodesUpperCaseAndRoundTrips)
{
    const uint8_t bytes[] = {0x00, 0x0A, 0xF0, 0xFF};
    EXPECT_EQ(EncodeHex(bytes, sizeof bytes), "000AF0FF");
    EXPECT_EQ(DecodeHex(EncodeHex(bytes, sizeof bytes)),
              std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
}

TEST(CopyBounded, CutsToLeaveRoomForTheNulAndNeverWritesPastTheSize)
{
    const struct
    {
        const char *text;
        size_t size;
        const char *copied;
    } cases[] = {{"abc", 8, "abc"}, {"abcdefgh", 8, "abcdefg"}, {"abc", 1, ""}, {"", 4, ""}};
    for (const auto &c : cases) {
        char buffer[10];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        CopyBounded(buffer, c.size, c.text);
        EXPECT_STREQ(buffer, c.copied) << c.text << " into " << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the size";
    }
}

TEST(EqualsIgnoringCase, MatchesAsciiLettersOfEitherCaseOnly)
{
    EXPECT_TRUE(EqualsIgnoringCase("Thread", "tHREAD"));
    EXPECT_TRUE(EqualsIgnoringCase("", ""));
    EXPECT_FALSE(EqualsIgnoringCase("thread", "threads"));
    EXPECT_FALSE(EqualsIgnoringCase("on", "o\xCE"));
    EXPECT_FALSE(EqualsIgnoringCase("[", "{")); // 0x5B and 0x7B differ by the case bit only
}

TEST(WholeNumber, TakesOnlyDigitsWithinThirtyTwoBits)
{
    const std::pair<const char *, std::optional<int32_t>> cases[] = {
        {"200", 200},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"4294967297", std::nullopt},
        {"1e3", std::nullopt},
        {"200abc", std::nullopt},
        {" 7", std::nullopt},
        {"", std::nullopt},
        {"+5", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(WholeNumber(text), expected) << text;
}

TEST(Words, SplitsOnEveryBlankAndTrimsTheEnds)
{
    const struct
    {
        const char *text;
        std::vector<std::string_view> words;
        std::string_view trimmed;
    } cases[] = {
        {"", {}, ""},
        {" \t\r\n\v\f", {}, ""},
        {"swipe", {"swipe"}, "swipe"},
        {"  speed\t2 \n", {"speed", "2"}, "speed\t2"},
        {"a\vb\fc", {"a", "b", "c"}, "a\vb\fc"},
        {"x\xA0y", {"x\xA0y"}, "x\xA0y"}, // a byte above ASCII is no blank
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Words(c.text), c.words) << c.text;
        EXPECT_EQ(Trimmed(c.text), c.trimmed) << c.text;
    }
}

TEST(Quoted, KeepsEveryTextOnOneUnsplittableLineAndCutsLongOnes)
{
    const struct
    {
        std::string text;
        char quote;
        size_t limit;
        const char *quoted;
    } cases[] = {
        {"plain", '"', 80, "\"plain\""},
        {"a; b", '"', 80, "\"a\\x3B b\""},
        {"say \"hi\" 'x' \\", '"', 80, "\"say \\\"hi\\\" 'x' \\\\\""},
        {"it's", '\'', 80, "'it\\'s'"},
        {std::string("CR\rLF\nNUL\0VT\v", 13), '"', 80, "\"CR\\rLF\\nNUL\\x00VT\\x0B\""},
        {"\x7F\xC3\xA9", '"', 80, "\"\\x7F\\xC3\\xA9\""},
        {"abcdef", '"', 3, "\"abc\"..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Quoted(c.text, c.quote, c.limit), c.quoted) << c.text;
}

TEST(QuotedWord, CutsAHugeWordToAShortEscapedOne)
{
    const std::string huge = std::string(100000, 'k') + std::string("\0\x01", 2);
    const std::string shown = QuotedWord(huge);
    EXPECT_EQ(shown, "'" + std::string(40, 'k') + "'...");
}

} // namespace

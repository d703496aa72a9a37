/*
 * Tests the conversion of reader bytes to modified UTF-8, the capacity it needs and the length of
 * a leading ASCII run. Most conversions are rows of a table: Convert runs one through a buffer of
 * the computed capacity, and Escaped makes both sides readable before they are compared. The two
 * plain tests cover the largest growth and the places where a run must stop.
 */
#include "ModifiedUtf8.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string Convert(const std::string &bytes)
{
    // The capacity has to include the terminator, which the returned length leaves out; the check
    // below reads it at that position.
    std::vector<char> out(ModifiedUtf8Capacity(bytes.size()));
    const std::size_t length = ToModifiedUtf8(bytes, out.data());
    EXPECT_EQ(out[length], '\0');
    return std::string(out.data(), length);
}

// The bytes as C escapes, so a failure shows exactly which bytes differ.
std::string Escaped(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Unsigned, so that a high byte gives a valid index: C3 is split into 12 and 3 and printed as
    // \xC3. A signed char would be negative there.
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
        }
    }
    return text;
}

// One row of the table. Input and result are std::string because they can hold NUL bytes; a
// literal with a NUL inside needs the s suffix, or it would end there.
struct ConversionCase
{
    const char *what;
    std::string input;
    std::string expected;
};

// Names the case in test listings, instead of dumping the struct's bytes.
void PrintTo(const ConversionCase &conversion, std::ostream *out)
{
    *out << conversion.what;
}

class ModifiedUtf8Conversion : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(ModifiedUtf8Conversion, WritesExpectedBytes)
{
    const ConversionCase &conversion = GetParam();
    EXPECT_EQ(Escaped(Convert(conversion.input)), Escaped(conversion.expected));
}

using namespace std::string_literals;

// Well-formed sequences of up to three bytes stay as they are, and a four-byte one becomes two
// three-byte surrogates. A byte that belongs to no valid sequence is taken as the character of its
// own value, so A9 becomes C2 A9 and FF becomes C3 BF. A broken sequence is converted byte by
// byte: in C3 C3 A9 the first C3 turns into C3 83, and the valid pair after it is kept. A raw NUL
// becomes C0 80.
INSTANTIATE_TEST_SUITE_P(
    Table, ModifiedUtf8Conversion,
    testing::Values(
        ConversionCase{"empty", "", ""},
        ConversionCase{"ascii", "%B4111|Tester/Ann^~\x01\x7F", "%B4111|Tester/Ann^~\x01\x7F"},
        ConversionCase{"two byte", "caf\xC3\xA9 \xDF\xBF", "caf\xC3\xA9 \xDF\xBF"},
        ConversionCase{"three byte", "\xE2\x82\xAC\xE0\xA0\x80\xEF\xBF\xBF",
                       "\xE2\x82\xAC\xE0\xA0\x80\xEF\xBF\xBF"},
        ConversionCase{"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\xBD\xED\xB8\x80"},
        ConversionCase{"encoded NUL", "a\xC0\x80z", "a\xC0\x80z"},
        ConversionCase{"four byte between ascii",
                       "A\xF0\x9F\x98\x80"
                       "BCD",
                       "A\xED\xA0\xBD\xED\xB8\x80"
                       "BCD"},
        ConversionCase{"lowest four byte", "\xF0\x90\x80\x80", "\xED\xA0\x80\xED\xB0\x80"},
        ConversionCase{"highest four byte", "\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},
        ConversionCase{"lone high bytes", "x\x80y\xA9\xFF", "x\xC2\x80y\xC2\xA9\xC3\xBF"},
        ConversionCase{"truncated two byte at end", "a\xC3", "a\xC3\x83"},
        ConversionCase{"truncated three byte", "\xE2\x82z", "\xC3\xA2\xC2\x82z"},
        ConversionCase{"truncated four byte", "\xF0\x9F\x98", "\xC3\xB0\xC2\x9F\xC2\x98"},
        ConversionCase{"lead byte followed by lead byte", "\xC3\xC3\xA9", "\xC3\x83\xC3\xA9"},
        ConversionCase{"overlong two byte", "\xC1\xBF", "\xC3\x81\xC2\xBF"},
        ConversionCase{"overlong two byte other than NUL", "\xC0\x81", "\xC3\x80\xC2\x81"},
        ConversionCase{"overlong three byte", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},
        ConversionCase{"overlong four byte", "\xF0\x8F\xBF\xBF", "\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF"},
        ConversionCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        ConversionCase{"bytes never in UTF-8", "\xF5\xF8\xFE", "\xC3\xB5\xC3\xB8\xC3\xBE"},
        ConversionCase{"raw NUL", "a\0b"s,
                       "a\xC0\x80"
                       "b"},
        // Runs of ASCII are taken eight bytes at a time: a byte that ends a run at every place
        // in such a word, and runs that end on a word's edge.
        ConversionCase{"edge values filling words", "\x01\x7F\x01\x7F\x01\x7F\x01\x7F\x7F\x01",
                       "\x01\x7F\x01\x7F\x01\x7F\x01\x7F\x7F\x01"},
        ConversionCase{"NUL first in a word",
                       "\0"
                       "1234567890"s,
                       "\xC0\x80"
                       "1234567890"},
        ConversionCase{"NUL last in a word",
                       "1234567\0"
                       "89"s,
                       "1234567\xC0\x80"
                       "89"},
        ConversionCase{"high byte mid-word",
                       "0123\xE9"
                       "4567",
                       "0123\xC3\xA9"
                       "4567"},
        ConversionCase{"sequence after two words", "0123456789ABCDEF\xC3\xA9", "0123456789ABCDEF\xC3\xA9"},
        ConversionCase{"lone byte after a word",
                       "01234567\x80"
                       "89",
                       "01234567\xC2\x80"
                       "89"}),
    [](const testing::TestParamInfo<ConversionCase> &info) {
        // GoogleTest takes only letters, digits and underscores in these names, so "raw NUL"
        // becomes raw_NUL. The names must also be unique, so two descriptions may not differ in
        // punctuation alone.
        std::string name;
        for (const char *c = info.param.what; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(ModifiedUtf8Capacity, HoldsTheWorstCaseOfTwoBytesForEveryByte)
{
    // A lone 80 becomes two bytes, the most that one input byte can grow to, so 4095 of them give
    // 8190.
    const std::string allHigh(4095, '\x80');
    // The extra # lies just past the capacity; finding it unchanged shows that nothing was written
    // after the terminator at 8190.
    std::vector<char> out(ModifiedUtf8Capacity(allHigh.size()) + 1, '#');

    const std::size_t length = ToModifiedUtf8(allHigh, out.data());

    EXPECT_EQ(length, 8190u);
    EXPECT_EQ(out[8190], '\0');
    EXPECT_EQ(out[8191], '#');
}

// The run that getCardData hands to the JVM uncopied when it is the whole text: it must stop at
// the first byte that is not 01..7F, within a word and across words.
TEST(AsciiRunLength, StopsAtTheFirstByteThatIsNotModifiedUtf8AsItIs)
{
    // The lengths place the stop at different points of the eight-byte words: 21 is two words and
    // five bytes, 16 ends on a word's edge, and 11 and 9 stop inside the second word. The NUL is
    // appended as a char, so it stays in the text and ends the run at 9.
    const struct
    {
        std::string bytes;
        std::size_t run;
    } cases[] = {
        {"", 0},
        {"%B4111", 6},
        {std::string(21, 'A'), 21},
        {std::string(16, 'A') + "\x80" + std::string(8, 'A'), 16},
        {std::string(11, 'A') + "\xC3\xA9", 11},
        {std::string(9, 'A') + '\0' + "BCDEFGHIJ", 9},
        {"\x7F\x01", 2},
    };
    // The size is printed with a failure because the rows have no names.
    for (const auto &c : cases)
        EXPECT_EQ(AsciiRunLength(c.bytes), c.run) << c.bytes.size() << " bytes";
}

} // namespace

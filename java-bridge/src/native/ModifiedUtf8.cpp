#include "ModifiedUtf8.h"

#include <cstdint>
#include <cstring>

namespace {

using Bytes = std::string_view;

unsigned char ByteAt(Bytes bytes, std::size_t index)
{
    return static_cast<unsigned char>(bytes[index]);
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

bool ContinuationsFollow(Bytes rest, std::size_t count)
{
    if (rest.size() <= count)
        return false;
    for (std::size_t index = 1; index <= count; ++index) {
        if (!IsContinuation(ByteAt(rest, index)))
            return false;
    }
    return true;
}

bool IsAscii(unsigned char byte)
{
    return byte >= 0x01 && byte <= 0x7F;
}

// Length of the valid multi-byte modified UTF-8 sequence that `rest` starts with, 0 when there
// is none.
std::size_t ValidSequenceLength(Bytes rest)
{
    const unsigned char lead = ByteAt(rest, 0);
    if (ContinuationsFollow(rest, 1)) {
        // C0 80 is the JVM's own form of U+0000; every other C0/C1 lead is an overlong form.
        if ((lead >= 0xC2 && lead <= 0xDF) || (lead == 0xC0 && ByteAt(rest, 1) == 0x80))
            return 2;
    }
    if (ContinuationsFollow(rest, 2)) {
        // E0 with a second byte below A0 would be an overlong form.
        if ((lead == 0xE0 && ByteAt(rest, 1) >= 0xA0) || (lead >= 0xE1 && lead <= 0xEF))
            return 3;
    }
    return 0;
}

// The code point of the standard four-byte UTF-8 sequence that `rest` starts with, 0 when
// there is none.
char32_t FourByteCodePoint(Bytes rest)
{
    const unsigned char lead = ByteAt(rest, 0);
    if (lead < 0xF0 || lead > 0xF4 || !ContinuationsFollow(rest, 3))
        return 0;
    const char32_t codePoint = (char32_t(lead & 0x07) << 18) | (char32_t(ByteAt(rest, 1) & 0x3F) << 12) |
                               (char32_t(ByteAt(rest, 2) & 0x3F) << 6) | char32_t(ByteAt(rest, 3) & 0x3F);
    if (codePoint < 0x10000 || codePoint > 0x10FFFF)
        return 0;
    return codePoint;
}

char *PutTwoByteForm(char *out, unsigned value)
{
    *out++ = static_cast<char>(0xC0 | (value >> 6));
    *out++ = static_cast<char>(0x80 | (value & 0x3F));
    return out;
}

char *PutThreeByteForm(char *out, char32_t unit)
{
    *out++ = static_cast<char>(0xE0 | (unit >> 12));
    *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
    return out;
}

} // namespace

// Length of the run of bytes 01..7F that `rest` starts with, which are copied as they are. Card
// data is mostly such runs, so they are measured eight bytes at a time.
std::size_t AsciiRunLength(std::string_view rest)
{
    constexpr std::uint64_t LOW_BITS = 0x0101010101010101;
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
    constexpr std::size_t WORD = sizeof(std::uint64_t);
    std::size_t length = 0;
    while (rest.size() - length >= WORD) {
        std::uint64_t word;
        std::memcpy(&word, rest.data() + length, WORD);
        // A byte of 80..FF sets its high bit; a 00 byte sets it in (word - LOW_BITS) & ~word.
        if ((word & HIGH_BITS) != 0 || ((word - LOW_BITS) & ~word & HIGH_BITS) != 0)
            break;
        length += WORD;
    }
    while (length < rest.size() && IsAscii(ByteAt(rest, length)))
        ++length;
    return length;
}

std::size_t ToModifiedUtf8(std::string_view bytes, char *out)
{
    char *const start = out;
    std::size_t position = 0;
    while (position < bytes.size()) {
        const Bytes rest = bytes.substr(position);
        if (const std::size_t run = AsciiRunLength(rest)) {
            std::memcpy(out, rest.data(), run);
            out += run;
            position += run;
        } else if (const std::size_t length = ValidSequenceLength(rest)) {
            for (std::size_t index = 0; index < length; ++index)
                *out++ = rest[index];
            position += length;
        } else if (const char32_t codePoint = FourByteCodePoint(rest)) {
            const char32_t offset = codePoint - 0x10000;
            out = PutThreeByteForm(out, 0xD800 + (offset >> 10));
            out = PutThreeByteForm(out, 0xDC00 + (offset & 0x3FF));
            position += 4;
        } else {
            out = PutTwoByteForm(out, ByteAt(rest, 0));
            position += 1;
        }
    }
    *out = '\0';
    return static_cast<std::size_t>(out - start);
}

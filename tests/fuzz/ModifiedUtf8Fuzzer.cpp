// Fuzzes the bridge's conversion of the reader library's bytes for NewStringUTF. Whatever the
// bytes, the output must fit the room the bridge gives it (a heap block of exactly that size, so
// AddressSanitizer stops a write past it), end at its one NUL, be valid modified UTF-8, and,
// decoded into the UTF-16 units the JVM would make of it, account for every input byte in order:
// each unit (or surrogate pair) stands either for the input bytes that encode it, or for one
// input byte of the same value that starts no valid sequence. So valid text passes unchanged and
// no byte is lost, merged or invented.
#include "ModifiedUtf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::basic_string_view<unsigned char>;

[[noreturn]] void Fail(const char *what, std::size_t position)
{
    std::fprintf(stderr, "%s (at byte %zu)\n", what, position);
    std::abort();
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The unit and length of the strict modified UTF-8 sequence that `text` starts with: one byte
// 01..7F; C0 80 for U+0000, two bytes for U+0080..U+07FF; three bytes for U+0800..U+FFFF.
struct Sequence
{
    char16_t unit;
    std::size_t length;
};

std::optional<Sequence> SequenceAt(Bytes text)
{
    if (text.empty())
        return std::nullopt;
    const unsigned char lead = text[0];
    if (lead >= 0x01 && lead <= 0x7F)
        return Sequence{lead, 1};
    if (lead >= 0xC0 && lead <= 0xDF && text.size() >= 2 && IsContinuation(text[1])) {
        const char16_t unit = char16_t(((lead & 0x1F) << 6) | (text[1] & 0x3F));
        if (unit >= 0x80 || (unit == 0 && lead == 0xC0))
            return Sequence{unit, 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF && text.size() >= 3 && IsContinuation(text[1]) &&
        IsContinuation(text[2])) {
        const char16_t unit = char16_t(((lead & 0x0F) << 12) | ((text[1] & 0x3F) << 6) | (text[2] & 0x3F));
        if (unit >= 0x800)
            return Sequence{unit, 3};
    }
    return std::nullopt;
}

// Whether `text` starts with standard UTF-8 for a code point beyond U+FFFF.
bool StartsWithFourByteSequence(Bytes text)
{
    if (text.size() < 4 || text[0] < 0xF0 || text[0] > 0xF4 || !IsContinuation(text[1]) ||
        !IsContinuation(text[2]) || !IsContinuation(text[3]))
        return false;
    const char32_t codePoint = (char32_t(text[0] & 0x07) << 18) | (char32_t(text[1] & 0x3F) << 12) |
                               (char32_t(text[2] & 0x3F) << 6) | char32_t(text[3] & 0x3F);
    return codePoint >= 0x10000 && codePoint <= 0x10FFFF;
}

std::vector<char16_t> DecodeModifiedUtf8(Bytes text)
{
    std::vector<char16_t> units;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::optional<Sequence> sequence = SequenceAt(text.substr(at));
        if (!sequence)
            Fail("the output is not modified UTF-8", at);
        units.push_back(sequence->unit);
        at += sequence->length;
    }
    return units;
}

// The JVM's own bytes for one UTF-16 unit.
std::vector<unsigned char> Encode(char16_t unit)
{
    if (unit >= 0x01 && unit <= 0x7F)
        return {static_cast<unsigned char>(unit)};
    if (unit <= 0x7FF)
        return {static_cast<unsigned char>(0xC0 | (unit >> 6)),
                static_cast<unsigned char>(0x80 | (unit & 0x3F))};
    return {static_cast<unsigned char>(0xE0 | (unit >> 12)),
            static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F)),
            static_cast<unsigned char>(0x80 | (unit & 0x3F))};
}

// Standard UTF-8 for a code point beyond U+FFFF.
std::vector<unsigned char> EncodeFourBytes(char32_t codePoint)
{
    return {static_cast<unsigned char>(0xF0 | (codePoint >> 18)),
            static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F)),
            static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F)),
            static_cast<unsigned char>(0x80 | (codePoint & 0x3F))};
}

bool StartsWith(Bytes input, const std::vector<unsigned char> &prefix)
{
    return input.substr(0, prefix.size()) == Bytes(prefix.data(), prefix.size());
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// How many input bytes, from the start of `input`, the units from `units[next]` on stand for,
// and how many units that takes; nullopt when they stand for none.
struct Accounted
{
    std::size_t bytes;
    std::size_t units;
};

std::optional<Accounted> AccountFor(Bytes input, const std::vector<char16_t> &units, std::size_t next)
{
    const char16_t unit = units[next];
    if (IsHighSurrogate(unit) && next + 1 < units.size() && IsLowSurrogate(units[next + 1])) {
        const char32_t codePoint =
            0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[next + 1]) - 0xDC00);
        if (StartsWith(input, EncodeFourBytes(codePoint)))
            return Accounted{4, 2};
    }
    const std::vector<unsigned char> encoded = Encode(unit);
    if (StartsWith(input, encoded))
        return Accounted{encoded.size(), 1};
    // A byte stands for itself only where no valid sequence starts: valid text passes unchanged.
    if (unit <= 0xFF && !input.empty() && input[0] == unit && !SequenceAt(input) &&
        !StartsWithFourByteSequence(input))
        return Accounted{1, 1};
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::vector<char> out(ModifiedUtf8Capacity(size));
    const std::size_t length = ToModifiedUtf8(bytes, out.data());

    if (length >= out.size() || out[length] != '\0')
        Fail("the output does not end with a NUL inside its room", length);
    if (std::memchr(out.data(), '\0', length) != nullptr)
        Fail("the output holds a NUL before its end", length);

    const std::vector<char16_t> units =
        DecodeModifiedUtf8(Bytes(reinterpret_cast<const unsigned char *>(out.data()), length));
    const Bytes input(data, size);
    std::size_t consumed = 0;
    std::size_t next = 0;
    while (next < units.size()) {
        const std::optional<Accounted> accounted = AccountFor(input.substr(consumed), units, next);
        if (!accounted)
            Fail("an output character stands for no input byte", consumed);
        consumed += accounted->bytes;
        next += accounted->units;
    }
    if (consumed != size)
        Fail("input bytes are missing from the output", consumed);
    return 0;
}

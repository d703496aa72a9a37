// Turns the reader library's text bytes into the JVM's modified UTF-8, so that NewStringUTF
// makes a string from every byte instead of silently dropping or merging some.
//
// The library's texts are plain 8-bit bytes with no promised encoding; NewStringUTF reads only
// modified UTF-8 and, on anything else, loses characters without a word (a four-byte UTF-8
// sequence ends the string there). The rule, applied from the first byte on:
//   - A valid modified UTF-8 sequence is copied unchanged: one byte 01..7F; two bytes for
//     U+0080..U+07FF, and C0 80 for U+0000; three bytes for U+0800..U+FFFF, surrogates
//     (ED A0 80..ED BF BF) included. So ASCII and ordinary UTF-8 text stay as they are.
//   - A standard four-byte UTF-8 sequence (U+10000..U+10FFFF) becomes its UTF-16 surrogate
//     pair, each half written as a three-byte sequence: what the JVM itself writes for it.
//   - Any other byte, one that does not begin a complete valid sequence (a lone continuation
//     byte, a truncated or overlong sequence, F5..FF, or NUL), becomes the character of the same
//     value, written as two bytes (C2 80..C3 BF; NUL as C0 80). Scanning goes on with the next
//     byte.
// The output never contains a NUL byte and is always valid modified UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

// Room ToModifiedUtf8 may need for `byteCount` input bytes, its terminating NUL included: no
// byte grows to more than two.
constexpr std::size_t ModifiedUtf8Capacity(std::size_t byteCount)
{
    return 2 * byteCount + 1;
}

// Writes `bytes` converted by the rule above, NUL-terminated, to `out`, which must hold
// ModifiedUtf8Capacity(bytes.size()) bytes. Returns the length
// written, without the NUL. Pure: touches nothing but `out`.
std::size_t ToModifiedUtf8(std::string_view bytes, char *out);

// Length of the run of bytes 01..7F that `bytes` starts with: text that is modified UTF-8 as it
// is. Card data is mostly such runs, so they are measured eight bytes at a time.
std::size_t AsciiRunLength(std::string_view bytes);

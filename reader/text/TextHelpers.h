// Small text helpers that every part shares: hex, bounded copies into C buffers, words, quoting,
// and keyword comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// Pairs of hex digits in either case; nullopt when the text is anything else.
std::optional<std::vector<uint8_t>> DecodeHex(std::string_view hex);
// Upper-case hex digits, two for each byte.
std::string EncodeHex(const uint8_t *bytes, size_t size);

// Copies `text` into the `size` bytes at `buffer` (size > 0), cut to leave room for the NUL that
// always ends it.
void CopyBounded(char *buffer, size_t size, std::string_view text);

// `text` between two `quote` characters, safe to show in one line and to split on "; ": CR, LF,
// backslash and the quote escaped as in C, ";" and every byte outside printable ASCII as \xNN.
// A longer text is cut to `limit` bytes and marked with "...".
std::string Quoted(std::string_view text, char quote, size_t limit);
// A word of a rejected command as its reply shows it: 'word', escaped and cut.
std::string QuotedWord(std::string_view word);

// A whole number in decimal digits with an optional minus sign and nothing else, within 32 bits;
// nullopt for anything else ("1e3", "200abc", "4294967297", blanks).
std::optional<int32_t> WholeNumber(std::string_view text);

// Every blank the C library knows, so that no blank byte can hide a word from a parser.
bool IsBlank(char c);
// The words of `text` between runs of blanks.
std::vector<std::string_view> Words(std::string_view text);
// `text` without the blanks it begins and ends with.
std::string_view Trimmed(std::string_view text);

// ASCII letters compared without regard to case; every other byte as it is.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

} // namespace tolvex

// The simulator's record of the reader-function calls made to it, so that tests can assert
// which calls happened, in which order, on which thread, and that none happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace tolvexsim {

// A small number that names the calling thread for as long as it lives (1, 2, ...).
uint64_t CurrentThreadTag();

// Text as a C string literal: CR, LF, quote and backslash escaped, other bytes outside
// printable ASCII as \xNN. Longer texts are cut to `limit` bytes and marked with "...".
std::string QuotedForJournal(std::string_view text, size_t limit = 80);
// A possibly null C string: its quoted text, or null.
std::string QuotedForJournal(const char *text);

struct JournalEntry
{
    std::string text;
    uint64_t thread;
};

// Keeps the most recent entries only, so that a storm of calls does not eat memory.
class Journal
{
public:
    static constexpr size_t kCapacity = 100000;

    void Add(std::string text);
    void Clear() { entries_.clear(); }
    size_t Count() const { return entries_.size(); }
    const JournalEntry &At(size_t index) const { return entries_[index]; }

private:
    std::deque<JournalEntry> entries_;
};

} // namespace tolvexsim

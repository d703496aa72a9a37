// The simulator's record of the reader-function calls made to it, so that tests can assert
// which calls happened, in which order, on which thread, and that none happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace tolvexsim {

// A small number that names the calling thread for as long as it lives (1, 2, ...).
uint64_t CurrentThreadTag();

// Text as a C string literal, as Quoted (TextHelpers.h) writes it: no entry ever holds ";" or a
// line break of its own, so a listing splits into its entries at "; " and a file at LF.
std::string QuotedForJournal(std::string_view text, size_t limit = 80);
// A possibly null C string: its quoted text, or null.
std::string QuotedForJournal(const char *text);

struct JournalEntry
{
    std::string text;
    uint64_t thread;
};

// An entry as the journal listing and the journal file show it: "TolvexGetPID @1".
std::string JournalLine(const JournalEntry &entry);

// Keeps the most recent entries only, so that a storm of calls does not eat memory. It can also
// append every entry to a file, which outlives the process: a test can read there what a program
// called right up to its exit. Not synchronised itself: the simulator adds under its lock.
class Journal
{
public:
    static constexpr size_t kCapacity = 100000;

    // From now on appends each entry to the file at `path` as one line, flushed at once. When the
    // file cannot be opened, says so on stderr and keeps the entries in memory only.
    void AppendTo(const char *path);
    void Add(std::string text);
    // Empties the entries in memory; the file keeps what it was given.
    void Clear() { entries_.clear(); }
    size_t Count() const { return entries_.size(); }
    const JournalEntry &At(size_t index) const { return entries_[index]; }

private:
    struct FileCloser
    {
        void operator()(std::FILE *file) const { std::fclose(file); }
    };

    std::deque<JournalEntry> entries_;
    std::unique_ptr<std::FILE, FileCloser> file_;
};

} // namespace tolvexsim

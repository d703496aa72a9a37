#include "Journal.h"

#include "TextHelpers.h"

#include <atomic>
#include <cstdio>

namespace tolvexsim {

uint64_t CurrentThreadTag()
{
    static std::atomic<uint64_t> nextTag{1};
    // Runs once per thread, on its first call; a finished thread's number is not reused.
    thread_local const uint64_t tag = nextTag++;
    return tag;
}

std::string QuotedForJournal(std::string_view text, size_t limit)
{
    return tolvex::Quoted(text, '"', limit);
}

std::string QuotedForJournal(const char *text)
{
    return text ? QuotedForJournal(std::string_view(text)) : std::string("null");
}

std::string JournalLine(const JournalEntry &entry)
{
    return entry.text + " @" + std::to_string(entry.thread);
}

void Journal::AppendTo(const char *path)
{
    // Binary, so that every platform writes the same bytes: lines end with LF alone.
    file_.reset(std::fopen(path, "ab"));
    // Any earlier file is closed by now, so a failed open ends appending altogether.
    if (!file_)
        std::fprintf(stderr, "TolvexSim: cannot open journal file \"%s\"; journal kept in memory only\n",
                     path);
}

void Journal::Add(std::string text)
{
    if (entries_.size() == kCapacity)
        entries_.pop_front();
    entries_.push_back({std::move(text), CurrentThreadTag()});
    if (file_) {
        const std::string line = JournalLine(entries_.back()) + "\n";
        std::fwrite(line.data(), 1, line.size(), file_.get());
        std::fflush(file_.get());
    }
}

} // namespace tolvexsim

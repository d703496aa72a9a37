/*
 * Numbers threads, quotes text for journal entries and appends entries stamped with the calling
 * thread's number; Add takes no lock, so callers must serialize access to a Journal.
 */
#include "Journal.h"

#include <atomic>
#include <cstdio>

namespace tolvexsim {

uint64_t CurrentThreadTag()
{
    static std::atomic<uint64_t> nextTag{1};
    // Initialized on a thread's first call here, so tags follow the order in which threads first
    // ask, and a finished thread's tag is not reused.
    thread_local const uint64_t tag = nextTag++;
    return tag;
}

std::string QuotedForJournal(std::string_view text, size_t limit)
{
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '\r':
            quoted += "\\r";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte >= 0x7F) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                quoted += hex;
            } else {
                quoted += static_cast<char>(byte);
            }
        }
    }
    quoted += '"';
    // The limit counts input bytes, not escaped ones, and the dots follow the closing quote, which
    // sets them apart from dots in the text.
    if (text.size() > limit)
        quoted += "...";
    return quoted;
}

std::string QuotedForJournal(const char *text)
{
    return text ? QuotedForJournal(std::string_view(text)) : std::string("null");
}

void Journal::Add(std::string text)
{
    // Once full, each addition drops the oldest entry, so the remaining indexes shift down by one.
    if (entries_.size() == kCapacity)
        entries_.pop_front();
    entries_.push_back({std::move(text), CurrentThreadTag()});
}

} // namespace tolvexsim

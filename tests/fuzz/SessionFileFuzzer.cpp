// Any bytes as a session file: the strict reader either refuses them with one printable line
// naming the line at fault, or reads a session whose events, written again, read back the same;
// the session tool's timeline and check take whatever it read.
#include "Session.h"
#include "Timeline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const tolvexrec::SessionParse parsed = tolvexrec::ParseSession(text);
    if (!parsed.session) {
        if (parsed.error.rfind("line ", 0) != 0 || parsed.error.size() > 300)
            std::abort();
        for (const char c : parsed.error)
            if (c < 0x20 || c > 0x7E)
                std::abort();
        return 0;
    }
    std::string written = tolvexrec::FormatHeader(parsed.session->header) + "\n";
    for (const tolvexrec::SessionEvent &event : parsed.session->events)
        written += tolvexrec::FormatEvent(event) + "\n";
    const tolvexrec::SessionParse again = tolvexrec::ParseSession(written);
    if (!again.session || again.session->events.size() != parsed.session->events.size())
        std::abort();
    std::string rewritten = tolvexrec::FormatHeader(again.session->header) + "\n";
    for (const tolvexrec::SessionEvent &event : again.session->events)
        rewritten += tolvexrec::FormatEvent(event) + "\n";
    if (rewritten != written)
        std::abort();
    tolvexrec::FormatTimeline(*parsed.session);
    tolvexrec::CheckSession(*parsed.session);
    return 0;
}

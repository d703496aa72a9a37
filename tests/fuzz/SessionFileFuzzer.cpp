// Any bytes as a session file: the strict reader either refuses them with one printable line
// naming the line at fault, or reads a session whose events, written again, read back the same;
// the session tool's timeline, summary, diff and check take whatever it read.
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
    const auto write = [](const tolvexrec::Session &session) {
        tolvexrec::LineSealer sealer;
        std::string text = sealer.Seal(tolvexrec::FormatHeader(session.header)) + "\n";
        for (const tolvexrec::SessionEvent &event : session.events)
            text += sealer.Seal(tolvexrec::FormatEvent(event)) + "\n";
        return text;
    };
    const std::string written = write(*parsed.session);
    const tolvexrec::SessionParse again = tolvexrec::ParseSession(written);
    if (!again.session || again.session->events.size() != parsed.session->events.size() ||
        again.session->complete != parsed.session->complete)
        std::abort();
    if (write(*again.session) != written)
        std::abort();
    // What the file says, read again from its rewritten form, is the same run.
    if (!tolvexrec::DiffSessions(*parsed.session, *again.session).empty())
        std::abort();
    tolvexrec::FormatTimeline(*parsed.session);
    tolvexrec::FormatTimeline(*parsed.session, {}, true);
    tolvexrec::CheckSession(*parsed.session);
    tolvexrec::SessionSummary summary;
    for (const tolvexrec::SessionEvent &event : parsed.session->events)
        summary.Add(event);
    summary.Text(parsed.session->complete);
    summary.Json(parsed.session->complete);
    return 0;
}

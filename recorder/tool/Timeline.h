// A session as people read it: one line per call or notification, in the order they began, and
// the checks a user runs before handing a session file to anyone.
#pragma once

#include "Session.h"

#include <string>
#include <vector>

namespace tolvexrec {

// "+0.001234 T1 TolvexOpenDevice("") -> 0 (40 us)", one line per event with its LF.
std::string FormatTimeline(const Session &session);

// What a user should know before sending the file: a card number outside the reader's masked
// and encrypted forms (which the recorder never writes, so the file was made or changed by hand),
// command texts kept on request (they can carry keys), problems the recording met.
struct SessionFinding
{
    bool secret = false; // a reason not to send the file as it is
    std::string text;
};
std::vector<SessionFinding> CheckSession(const Session &session);

} // namespace tolvexrec

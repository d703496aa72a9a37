// An event as the proxy saw it on the program's thread, and what the session file keeps of it.
// Card data is scrubbed, and commands and replies reduced as the recording keeps them, only on
// the writer's thread, so that a call costs the program no more than a copy of what it saw.
#pragma once

#include "Scrub.h"
#include "Session.h"

#include <memory>
#include <string>
#include <variant>

namespace tolvexrec {

// A call as the proxy saw it: the clear values it handed on, not yet fit for a file.
struct CallAsSeen
{
    CallEvent call;
    bool forwarded = false;                 // the reader library was called
    std::unique_ptr<TolvexCardData> record; // TolvexGetCardData's output
    std::string cardText;                   // TolvexGetCardDataStr's output
    std::string commandText;                // TolvexSendCommand's command...
    std::string replyText;                  // ...and its reply
};

// A began line is the writer's own: a call found under way for a second, or as the session ends.
using EventAsSeen = std::variant<CallAsSeen, NotificationEvent, ProblemEvent, BeganEvent>;

// What the file keeps of what is secret.
struct Keeping
{
    TextKeeping commands = TextKeeping::Length;
    TextKeeping replies = TextKeeping::Length;
    std::string key; // the HMAC key; empty without one
    ScrubOptions scrub;
};

// The event as the file holds it.
SessionEvent ForFile(const EventAsSeen &event, const Keeping &keeping);

} // namespace tolvexrec

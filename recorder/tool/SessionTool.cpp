// TolvexSession show <file>: the session as a timeline. TolvexSession check <file>: reads it
// strictly and says whether it is fit to send. Exit status 0 when fine, 1 when the check found
// something secret, 2 when the file cannot be read.
#include "Timeline.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    const std::string verb = argc == 3 ? argv[1] : "";
    if (verb != "show" && verb != "check") {
        std::fprintf(stderr, "usage: TolvexSession show|check <session file>\n");
        return 2;
    }
    const tolvexrec::SessionParse parsed = tolvexrec::ReadSessionFile(argv[2]);
    if (!parsed.session) {
        std::fprintf(stderr, "%s: %s\n", argv[2], parsed.error.c_str());
        return 2;
    }
    if (verb == "show") {
        std::fputs(tolvexrec::FormatTimeline(*parsed.session).c_str(), stdout);
        return 0;
    }
    bool secret = false;
    for (const tolvexrec::SessionFinding &finding : tolvexrec::CheckSession(*parsed.session)) {
        std::printf("%s: %s\n", finding.secret ? "NOT FIT TO SEND" : "note", finding.text.c_str());
        secret |= finding.secret;
    }
    std::printf("%s: %zu events, %s\n", argv[2], parsed.session->events.size(),
                secret ? "holds secrets, do not send it as it is" : "no card number or command text in it");
    return secret ? 1 : 0;
}

#include "EventAsSeen.h"

namespace tolvexrec {

SessionEvent ForFile(const EventAsSeen &event, const Keeping &keeping)
{
    if (const auto *notification = std::get_if<NotificationEvent>(&event))
        return *notification;
    if (const auto *problem = std::get_if<ProblemEvent>(&event))
        return *problem;
    if (const auto *began = std::get_if<BeganEvent>(&event))
        return *began;
    const CallAsSeen &seen = std::get<CallAsSeen>(event);
    CallEvent call = seen.call;
    switch (Carries(call.function)) {
    case CallCarries::CardRecord:
        if (seen.record) {
            const ScrubbedRecord scrubbed = ScrubRecord(*seen.record, keeping.scrub);
            call.record = std::make_shared<const TolvexCardData>(scrubbed.record);
            call.clearDataMasked = scrubbed.masked;
        }
        break;
    case CallCarries::CardText:
        if (call.delimiter && call.status == 0 && !call.nullArgument) {
            ScrubbedText scrubbed = ScrubDelimitedText(seen.cardText, *call.delimiter, keeping.scrub);
            call.cardText = std::move(scrubbed.text);
            call.clearDataMasked = scrubbed.masked;
        }
        break;
    case CallCarries::CommandAndReply:
        if (!call.nullArgument) {
            call.command = DescribeText(seen.commandText, keeping.commands, keeping.key);
            if (call.status == 0)
                call.reply = DescribeText(seen.replyText, keeping.replies, keeping.key);
        }
        break;
    default:
        break;
    }
    return call;
}

} // namespace tolvexrec

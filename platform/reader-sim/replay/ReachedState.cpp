#include "ReachedState.h"

#include <algorithm>

namespace tolvexsim::replay {
namespace {

using tolvexrec::CallCarries;
using tolvexrec::CallEvent;
using tolvexrec::NotificationEvent;
using tolvexrec::NotificationKind;

bool SameText(const tolvexrec::ProtectedText &a, const tolvexrec::ProtectedText &b)
{
    return a.length == b.length && a.hmac == b.hmac && a.text == b.text;
}

} // namespace

void ReachedState::Advance(const CallEvent &call)
{
    switch (tolvexrec::Carries(call.function)) {
    case CallCarries::DeviceState:
        if (call.value)
            device = call.value;
        break;
    case CallCarries::CardDataState:
        if (call.value)
            cardData = call.value;
        break;
    case CallCarries::ProductId:
        if (call.value)
            productId = call.value;
        break;
    case CallCarries::CardRecord:
        if (call.status == 0 && call.record)
            record = call.record;
        break;
    case CallCarries::CardText:
        if (call.status == 0 && call.cardText && call.delimiter) {
            auto known = std::find_if(textByDelimiter.begin(), textByDelimiter.end(),
                                      [&](const auto &entry) { return entry.first == *call.delimiter; });
            if (known == textByDelimiter.end())
                textByDelimiter.emplace_back(*call.delimiter, *call.cardText);
            else
                known->second = *call.cardText;
        }
        break;
    case CallCarries::CommandAndReply:
        if (call.command && call.reply) {
            auto known = std::find_if(replyByCommand.begin(), replyByCommand.end(), [&](const auto &entry) {
                return SameText(entry.first, *call.command);
            });
            if (known == replyByCommand.end())
                replyByCommand.emplace_back(*call.command, *call.reply);
            else
                known->second = *call.reply;
        }
        break;
    default:
        break;
    }
}

void ReachedState::Advance(const NotificationEvent &notification)
{
    if (notification.kind == NotificationKind::DeviceState)
        device = notification.state;
    else
        cardData = notification.state;
}

std::optional<std::string> ReachedState::TextFor(std::string_view delimiter) const
{
    std::optional<std::string> text;
    for (const auto &[known, itsText] : textByDelimiter)
        if (known == delimiter)
            text = itsText;
    return text;
}

std::optional<tolvexrec::ProtectedText> ReachedState::ReplyTo(const std::string &command,
                                                              std::string_view key) const
{
    std::optional<tolvexrec::ProtectedText> reply;
    for (const auto &[known, itsReply] : replyByCommand)
        if (tolvexrec::IsRecordOf(known, command, key))
            reply = itsReply;
    return reply;
}

} // namespace tolvexsim::replay

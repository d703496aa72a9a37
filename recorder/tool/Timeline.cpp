#include "Timeline.h"

#include "RecordItems.h"
#include "Scrub.h"
#include "TolvexText.h"

#include <cstdio>
#include <cstring>

namespace tolvexrec {
namespace {

// A text shown in one line: quoted, with every byte outside printable ASCII as \xNN.
std::string Shown(std::string_view text)
{
    std::string shown = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown + "\"";
}

std::string Described(const SecretText &secret)
{
    if (secret.text)
        return Shown(*secret.text);
    if (secret.hmac)
        return std::to_string(secret.length) + " bytes, hmac " + secret.hmac->substr(0, 12) + "...";
    return std::to_string(secret.length) + " bytes";
}

std::string Stamp(int64_t micros, int64_t thread)
{
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "+%lld.%06lld T%lld ", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000), static_cast<long long>(thread));
    return stamp;
}

std::string CallLine(const CallEvent &call)
{
    std::string line = Stamp(call.startMicros, call.thread) + std::string(ReaderFunctionName(call.function));
    std::string arguments;
    if (call.nullArgument)
        arguments = "null pointer";
    else if (call.deviceName)
        arguments = Shown(*call.deviceName);
    else if (call.delimiter)
        arguments = "delimiter " + Shown(*call.delimiter);
    else if (call.command)
        arguments = Described(*call.command);
    else if (call.callbackSet)
        arguments = *call.callbackSet ? "fn" : "null";
    line += "(" + arguments + ") -> " + std::to_string(call.status);
    if (call.value)
        line += ", wrote " + std::to_string(*call.value);
    if (call.record)
        line += ", swipe: PAN " + Shown(TolvexFieldText(call.record->PAN)) + " KSN " +
                Shown(TolvexFieldText(call.record->DUKPTKSN)) + " status " +
                std::to_string(call.record->CardSwipeStatus);
    if (call.cardText)
        line += ", text of " + std::to_string(call.cardText->size()) + " bytes";
    if (call.reply)
        line += ", reply " + Described(*call.reply);
    if (call.clearDataMasked)
        line += " [the reader sent clear card data: masked here]";
    return line + " (" + std::to_string(call.durationMicros) + " us)\n";
}

bool HoldsCardNumber(std::string_view text)
{
    return MaskCardNumbers(text).masked;
}

bool RecordHoldsCardNumber(const TolvexCardData &record)
{
    const char *bytes = reinterpret_cast<const char *>(&record);
    for (const tolvexsim::RecordItem &item : tolvexsim::kRecordItems)
        if (item.width > 0 &&
            HoldsCardNumber(std::string_view(bytes + item.offset, strnlen(bytes + item.offset, item.width))))
            return true;
    return false;
}

} // namespace

std::string FormatTimeline(const Session &session)
{
    std::string timeline = "session format " + std::to_string(session.header.version) + ", reader library " +
                           Shown(session.header.target) + ", commands kept as " +
                           std::string(TextKeepingName(session.header.commands)) + "\n";
    for (const SessionEvent &event : InStartOrder(session.events)) {
        if (const auto *call = std::get_if<CallEvent>(&event)) {
            timeline += CallLine(*call);
        } else if (const auto *notification = std::get_if<NotificationEvent>(&event)) {
            timeline +=
                Stamp(notification->atMicros, notification->thread) + "notified: " +
                (notification->kind == NotificationKind::DeviceState ? "device state " : "card-data state ") +
                std::to_string(notification->state) + "\n";
        } else if (const auto *problem = std::get_if<ProblemEvent>(&event)) {
            timeline += Stamp(problem->atMicros, 0) + "problem: " + Shown(problem->message) + "\n";
        }
    }
    return timeline;
}

std::vector<SessionFinding> CheckSession(const Session &session)
{
    std::vector<SessionFinding> findings;
    if (session.header.commands == TextKeeping::Text)
        findings.push_back({true,
                            "commands and replies are kept as text (TOLVEX_RECORD_COMMANDS=text): they can "
                            "carry keys; record again without it before sending the file"});
    for (const SessionEvent &event : session.events) {
        if (const auto *problem = std::get_if<ProblemEvent>(&event)) {
            findings.push_back({false, "the recording met a problem: " + Shown(problem->message)});
            continue;
        }
        const auto *call = std::get_if<CallEvent>(&event);
        if (!call)
            continue;
        const bool clear = (call->record && RecordHoldsCardNumber(*call->record)) ||
                           (call->cardText && HoldsCardNumber(*call->cardText)) ||
                           (call->deviceName && HoldsCardNumber(*call->deviceName));
        if (clear)
            findings.push_back({true, "call " + std::to_string(call->seq) + " (" +
                                          std::string(ReaderFunctionName(call->function)) +
                                          ") holds a card number in the clear"});
    }
    return findings;
}

} // namespace tolvexrec

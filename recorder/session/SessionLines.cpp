// The session's line writer: each event as one line of JSON, sealed with its chained sum.
#include "Session.h"

#include "Json.h"
#include "RecordItems.h"
#include "SessionSum.h"
#include "Sha256.h"

#include <variant>

namespace tolvexrec {
namespace {

void AppendMember(std::string &out, std::string_view name)
{
    if (out.back() != '{')
        out += ',';
    AppendJsonText(out, name);
    out += ':';
}

void AppendNumber(std::string &out, std::string_view name, int64_t number)
{
    AppendMember(out, name);
    out += std::to_string(number);
}

void AppendText(std::string &out, std::string_view name, std::string_view text)
{
    AppendMember(out, name);
    AppendJsonText(out, text);
}

void AppendBoolean(std::string &out, std::string_view name, bool value)
{
    AppendMember(out, name);
    out += value ? "true" : "false";
}

void AppendSecret(std::string &out, std::string_view name, const ProtectedText &secret)
{
    AppendMember(out, name);
    out += '{';
    AppendNumber(out, "length", secret.length);
    if (secret.hmac)
        AppendText(out, "hmac", *secret.hmac);
    if (secret.text)
        AppendText(out, "text", *secret.text);
    out += '}';
}

void AppendRecord(std::string &out, const TolvexCardData &record)
{
    AppendMember(out, "record");
    out += '{';
    for (const tolvex::RecordItemInfo &item : tolvex::kRecordItems) {
        if (item.IsText())
            AppendText(out, item.name, tolvex::ItemText(record, item));
        else
            AppendNumber(out, item.name, tolvex::ItemNumber(record, item));
    }
    out += '}';
}

std::string FormatCall(const CallEvent &call)
{
    std::string out = "{";
    AppendNumber(out, "seq", call.seq);
    AppendNumber(out, "t", call.startMicros);
    AppendNumber(out, "thread", call.thread);
    AppendText(out, "call", ReaderFunctionName(call.function));
    AppendNumber(out, "dur", call.durationMicros);
    AppendNumber(out, "status", call.status);
    AppendNumber(out, "retSeq", call.returnedBeforeSeq);
    if (call.insideNotification)
        AppendNumber(out, "inNotify", *call.insideNotification);
    if (call.nullArgument)
        AppendBoolean(out, "null", true);
    if (call.deviceName)
        AppendText(out, "name", *call.deviceName);
    if (call.delimiter)
        AppendText(out, "delimiter", *call.delimiter);
    if (Carries(call.function) == CallCarries::CommandAndReply) {
        if (call.command)
            AppendSecret(out, "command", *call.command);
        AppendNumber(out, "length", call.commandLength);
        AppendNumber(out, "responseSize", call.responseSize);
    }
    if (call.callbackSet)
        AppendBoolean(out, "callback", *call.callbackSet);
    if (call.value)
        AppendNumber(out, "value", *call.value);
    if (call.record)
        AppendRecord(out, *call.record);
    if (call.cardText)
        AppendText(out, "text", *call.cardText);
    if (call.reply)
        AppendSecret(out, "reply", *call.reply);
    if (call.clearDataMasked)
        AppendBoolean(out, "clearDataMasked", true);
    out += '}';
    return out;
}

std::string FormatNotification(const NotificationEvent &notification)
{
    std::string out = "{";
    AppendNumber(out, "seq", notification.seq);
    AppendNumber(out, "t", notification.atMicros);
    AppendNumber(out, "thread", notification.thread);
    AppendText(out, "notify", notification.kind == NotificationKind::DeviceState ? "device" : "card-data");
    AppendNumber(out, "state", notification.state);
    out += '}';
    return out;
}

std::string FormatProblem(const ProblemEvent &problem)
{
    std::string out = "{";
    AppendNumber(out, "t", problem.atMicros);
    AppendText(out, "problem", problem.message);
    out += '}';
    return out;
}

std::string FormatBegan(const BeganEvent &began)
{
    std::string out = "{";
    AppendNumber(out, "seq", began.seq);
    AppendNumber(out, "t", began.atMicros);
    AppendNumber(out, "thread", began.thread);
    AppendText(out, "began", ReaderFunctionName(began.function));
    out += '}';
    return out;
}

std::string FormatEnd(const EndEvent &end)
{
    std::string out = "{";
    AppendBoolean(out, "end", true);
    AppendNumber(out, "t", end.atMicros);
    AppendNumber(out, "calls", end.calls);
    AppendNumber(out, "notifications", end.notifications);
    AppendNumber(out, "problems", end.problems);
    AppendNumber(out, "began", end.began);
    if (end.writeError)
        AppendText(out, "writeError", *end.writeError);
    if (end.sizeCapReached) {
        AppendBoolean(out, "sizeCapReached", true);
        AppendNumber(out, "dropped", end.dropped);
    }
    out += '}';
    return out;
}

} // namespace

std::string SumOf(std::string_view previous, std::string_view sealed)
{
    std::string input(previous);
    input += sealed;
    return Sha256Hex(input).substr(0, kSumDigits);
}

std::string FormatHeader(const SessionHeader &header)
{
    std::string out = "{";
    AppendText(out, "format", kSessionFormat);
    AppendNumber(out, "version", header.version);
    AppendText(out, "started", header.started);
    AppendText(out, "host", header.host);
    AppendNumber(out, "process", header.process);
    AppendText(out, "proxy", header.proxyVersion);
    AppendText(out, "target", header.target);
    AppendText(out, "targetSha256", header.targetSha256);
    AppendText(out, "commands", TextKeepingName(header.commands));
    AppendText(out, "replies", TextKeepingName(header.replies));
    AppendText(out, "names", header.namesKept ? "kept" : "masked");
    out += '}';
    return out;
}

std::string FormatEvent(const SessionEvent &event)
{
    if (const auto *call = std::get_if<CallEvent>(&event))
        return FormatCall(*call);
    if (const auto *notification = std::get_if<NotificationEvent>(&event))
        return FormatNotification(*notification);
    if (const auto *began = std::get_if<BeganEvent>(&event))
        return FormatBegan(*began);
    if (const auto *end = std::get_if<EndEvent>(&event))
        return FormatEnd(*end);
    return FormatProblem(std::get<ProblemEvent>(event));
}

std::string LineSealer::Seal(std::string_view line)
{
    if (!line.empty() && line.back() == '}')
        line.remove_suffix(1);
    std::string sealed(line);
    const bool alone = sealed == "{";
    previous_ = SumOf(previous_, sealed);
    if (!alone)
        sealed += ',';
    sealed += std::string(kSumMember) + previous_ + "\"}";
    return sealed;
}

} // namespace tolvexrec

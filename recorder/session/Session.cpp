// What the session file's writer and reader share: the names it spells, how commands and
// replies are kept (with their HMAC), and the order events began in.
#include "Session.h"

#include "Sha256.h"

#include <algorithm>
#include <array>
#include <set>

namespace tolvexrec {
namespace {

constexpr std::array<std::string_view, 3> kKeepingNames = {"length", "keyed", "text"};

std::string HexBytes(std::string_view hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        bytes += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
    }
    return bytes;
}

} // namespace

std::string_view TextKeepingName(TextKeeping keeping)
{
    return kKeepingNames[static_cast<size_t>(keeping)];
}

std::string HmacSha256Hex(std::string_view key, std::string_view message)
{
    constexpr size_t kBlock = 64;
    std::string padded = key.size() > kBlock ? HexBytes(Sha256Hex(key)) : std::string(key);
    padded.resize(kBlock, '\0');
    std::string inner(kBlock, '\0');
    std::string outer(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(padded[i] ^ 0x36);
        outer[i] = static_cast<char>(padded[i] ^ 0x5c);
    }
    inner += message;
    outer += HexBytes(Sha256Hex(inner));
    return Sha256Hex(outer);
}

ProtectedText DescribeText(std::string_view text, TextKeeping keeping, std::string_view key)
{
    ProtectedText secret;
    secret.length = static_cast<int64_t>(text.size());
    if (keeping == TextKeeping::Keyed || (keeping == TextKeeping::Text && !key.empty()))
        secret.hmac = HmacSha256Hex(key, text);
    if (keeping == TextKeeping::Text)
        secret.text = std::string(text);
    return secret;
}

bool IsRecordOf(const ProtectedText &secret, std::string_view text, std::string_view key)
{
    if (secret.length != static_cast<int64_t>(text.size()) || (secret.text && *secret.text != text))
        return false;
    return !secret.hmac || key.empty() || *secret.hmac == HmacSha256Hex(key, text);
}

std::optional<int64_t> SequenceOf(const SessionEvent &event)
{
    if (const auto *call = std::get_if<CallEvent>(&event))
        return call->seq;
    if (const auto *notification = std::get_if<NotificationEvent>(&event))
        return notification->seq;
    if (const auto *began = std::get_if<BeganEvent>(&event))
        return began->seq;
    return std::nullopt;
}

std::vector<SessionEvent> InStartOrder(const std::vector<SessionEvent> &events)
{
    std::set<int64_t> called;
    for (const SessionEvent &event : events)
        if (const auto *call = std::get_if<CallEvent>(&event))
            called.insert(call->seq);
    const auto key = [](const SessionEvent &event) -> int64_t {
        if (std::holds_alternative<EndEvent>(event))
            return INT64_MAX;
        return SequenceOf(event).value_or(0);
    };
    std::vector<SessionEvent> ordered;
    ordered.reserve(events.size());
    for (const SessionEvent &event : events)
        if (!std::holds_alternative<BeganEvent>(event) || called.count(std::get<BeganEvent>(event).seq) == 0)
            ordered.push_back(event);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const SessionEvent &a, const SessionEvent &b) { return key(a) < key(b); });
    return ordered;
}

} // namespace tolvexrec

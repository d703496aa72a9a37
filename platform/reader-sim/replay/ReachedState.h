// What the recording had reached where the replay has taken it: the answers of follow mode, for
// a call that departs from the recording.
#pragma once

#include "Session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvexsim::replay {

struct ReachedState
{
    // Takes what an event that has begun tells of the recording's state.
    void Advance(const tolvexrec::CallEvent &call);
    void Advance(const tolvexrec::NotificationEvent &notification);

    // The card text last read with `delimiter`, if any.
    std::optional<std::string> TextFor(std::string_view delimiter) const;
    // The reply last recorded to a command `command` can be; `key` checks commands recorded keyed
    // (empty: they match by their length).
    std::optional<tolvexrec::ProtectedText> ReplyTo(const std::string &command, std::string_view key) const;

    std::optional<int32_t> device;
    std::optional<int32_t> cardData;
    std::optional<int32_t> productId;
    std::shared_ptr<const TolvexCardData> record;
    std::vector<std::pair<std::string, std::string>> textByDelimiter;
    std::vector<std::pair<tolvexrec::ProtectedText, tolvexrec::ProtectedText>> replyByCommand;
};

} // namespace tolvexsim::replay

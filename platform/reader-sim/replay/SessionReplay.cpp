#include "SessionReplay.h"

#include "TextHelpers.h"
#include "TolvexSim.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace tolvexsim::replay {
namespace {

using tolvexrec::CallEvent;
using tolvexrec::NotificationEvent;
using tolvexrec::NotificationKind;
using tolvexrec::ReaderFunction;

// How far ahead the replay looks for a call that is not the next recorded one: another thread's
// calls may be due first, or (in follow mode) the program skipped some.
constexpr size_t kLookAhead = 16;
// How long a call waits for other threads' recorded calls and notifications to come before it,
// beyond the time they are due.
constexpr std::chrono::seconds kWaitForOtherThreads{2};

bool Contains(const CallEvent &call, const NotificationEvent &notification)
{
    return call.thread == notification.thread && call.seq < notification.seq &&
           notification.atMicros >= call.startMicros &&
           notification.atMicros <= call.startMicros + call.durationMicros;
}

std::string Named(ReaderFunction function)
{
    return std::string(tolvexrec::ReaderFunctionName(function));
}

template <typename Value>
void Remember(std::vector<std::pair<std::string, Value>> &table, const std::string &key, const Value &value)
{
    for (auto &entry : table)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    table.emplace_back(key, value);
}

template <typename Value>
const Value *Recalled(const std::vector<std::pair<std::string, Value>> &table, const std::string &key)
{
    for (const auto &entry : table)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

} // namespace

SessionReplay::SessionReplay(tolvexrec::Session session, ReplayOptions options,
                             std::function<void(std::string)> note)
    : options_(options), note_(std::move(note)), startedAt_(Clock::now())
{
    for (const tolvexrec::SessionEvent &event : tolvexrec::InStartOrder(session.events)) {
        if (const auto *call = std::get_if<CallEvent>(&event)) {
            calls_.push_back({*call, {}});
            continue;
        }
        const auto *notification = std::get_if<NotificationEvent>(&event);
        if (!notification)
            continue;
        // The innermost call of its thread that was under way when it came, if any.
        auto inside = std::find_if(calls_.rbegin(), calls_.rend(), [&](const RecordedCall &recorded) {
            return Contains(recorded.call, *notification);
        });
        if (inside != calls_.rend()) {
            inside->nested.push_back(*notification);
            continue;
        }
        const int64_t anchor =
            calls_.empty() ? 0 : calls_.back().call.startMicros + calls_.back().call.durationMicros;
        // A call of another thread under way when it came returned after it: the replayed call too.
        std::optional<size_t> during;
        for (size_t i = calls_.size(); i-- > 0 && !during;)
            if (notification->atMicros >= calls_[i].call.startMicros &&
                notification->atMicros <= calls_[i].call.startMicros + calls_[i].call.durationMicros)
                during = i;
        free_.push_back(
            {*notification, calls_.size(), std::max<int64_t>(0, notification->atMicros - anchor), during});
    }
    returnedAt_.resize(calls_.size());
    thread_ = std::thread([this] { RunNotifications(); });
}

SessionReplay::~SessionReplay()
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool SessionReplay::Matches(const CallEvent &call, const Inputs &inputs) const
{
    if (call.function != inputs.function || call.nullArgument != inputs.nullArgument)
        return false;
    switch (inputs.function) {
    case ReaderFunction::OpenDevice:
        return call.deviceName == inputs.text;
    case ReaderFunction::GetCardDataStr:
        return call.delimiter == inputs.text;
    case ReaderFunction::SendCommand:
        return call.command.has_value() == inputs.text.has_value() &&
               (!call.command || tolvexrec::Describes(*call.command, *inputs.text, ""));
    case ReaderFunction::CardDataStateChangedNotify:
    case ReaderFunction::DeviceStateChangedNotify:
        return call.callbackSet == inputs.callbackSet;
    default:
        return true;
    }
}

void SessionReplay::Apply(const CallEvent &call)
{
    switch (call.function) {
    case ReaderFunction::GetDeviceState:
        if (call.value)
            state_.device = call.value;
        break;
    case ReaderFunction::GetCardDataState:
        if (call.value)
            state_.cardData = call.value;
        break;
    case ReaderFunction::GetPID:
        if (call.value)
            state_.productId = call.value;
        break;
    case ReaderFunction::GetCardData:
        if (call.status == 0 && call.record)
            state_.record = call.record;
        break;
    case ReaderFunction::GetCardDataStr:
        if (call.status == 0 && call.cardText && call.delimiter)
            Remember(state_.textByDelimiter, *call.delimiter, *call.cardText);
        break;
    case ReaderFunction::SendCommand:
        if (call.command && call.reply)
            state_.replyByCommand.emplace_back(*call.command, *call.reply);
        break;
    default:
        break;
    }
}

void SessionReplay::Apply(const NotificationEvent &notification)
{
    if (notification.kind == NotificationKind::DeviceState)
        state_.device = notification.state;
    else
        state_.cardData = notification.state;
}

void SessionReplay::DepartLocked(const Inputs &inputs)
{
    const std::string next = nextCall_ < calls_.size()
                                 ? "the recording has " + Named(calls_[nextCall_].call.function) + " (seq " +
                                       std::to_string(calls_[nextCall_].call.seq) + ") next"
                                 : "the recording has no more calls";
    if (options_.mode == ReplayMode::Follow) {
        note_("replay follow: " + Named(inputs.function) +
              " departs from the recording, answered from its state (" + next + ")");
        return;
    }
    if (departed_)
        return;
    departed_ = true;
    note_("replay strict: first departure: " + Named(inputs.function) +
          " with other inputs or out of turn (" + next + ")");
}

bool SessionReplay::NotifiedBeforeLocked(size_t call) const
{
    return nextFree_ >= free_.size() || free_[nextFree_].callsBefore > call;
}

bool SessionReplay::OnlyOtherThreadsBeforeLocked(size_t call) const
{
    for (size_t i = nextCall_; i < call; ++i)
        if (calls_[i].call.thread == calls_[call].call.thread)
            return false;
    return true;
}

std::optional<size_t> SessionReplay::LaterMatchLocked(const Inputs &inputs) const
{
    const size_t end = std::min(calls_.size(), nextCall_ + 1 + kLookAhead);
    for (size_t i = nextCall_ + 1; i < end; ++i)
        if (Matches(calls_[i].call, inputs))
            return i;
    return std::nullopt;
}

SessionReplay::Served SessionReplay::Serve(const Inputs &inputs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The recording's order holds across threads: a call waits for the notifications recorded
    // before it and for the calls other threads made before it (those in a notification function
    // among them), as long as they may still come.
    const Clock::time_point deadline = Clock::now() + kWaitForOtherThreads;
    std::optional<size_t> found;
    for (;;) {
        const bool next = nextCall_ < calls_.size() && Matches(calls_[nextCall_].call, inputs);
        const std::optional<size_t> later = next ? std::nullopt : LaterMatchLocked(inputs);
        const std::optional<size_t> match = next ? std::optional<size_t>(nextCall_) : later;
        const bool ready = next && NotifiedBeforeLocked(nextCall_);
        if (ready || !match || stopping_) {
            found = ready ? match : std::nullopt;
            break;
        }
        if (later && !OnlyOtherThreadsBeforeLocked(*later)) {
            // This thread's own recorded calls were skipped: no other thread will make them.
            if (options_.mode == ReplayMode::Follow)
                found = later;
            break;
        }
        const Clock::time_point due = nextFree_ < free_.size() ? DueLocked(free_[nextFree_]) : deadline;
        if (changed_.wait_until(lock, std::max(deadline, due + kWaitForOtherThreads)) ==
            std::cv_status::timeout) {
            if (options_.mode == ReplayMode::Follow)
                found = match;
            break;
        }
    }
    if (found && *found > nextCall_) {
        note_("replay follow: skipped " + std::to_string(*found - nextCall_) + " recorded calls before " +
              Named(inputs.function));
        for (size_t i = nextCall_; i < *found; ++i) {
            Apply(calls_[i].call);
            for (const NotificationEvent &notification : calls_[i].nested)
                Apply(notification);
            returnedAt_[i] = Clock::now();
        }
    }
    if (!found) {
        DepartLocked(inputs);
        return {};
    }
    const RecordedCall &recorded = calls_[*found];
    nextCall_ = *found + 1;
    Apply(recorded.call);
    for (const NotificationEvent &notification : recorded.nested)
        Apply(notification);
    changed_.notify_all();
    return {&recorded.call, recorded.nested, *found};
}

void SessionReplay::Complete(const Served &served)
{
    Deliver(served.nested);
    if (!served.call)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    // The replay's own thread calls in only from inside a notification it is delivering.
    if (std::this_thread::get_id() != thread_.get_id()) {
        size_t before = 0;
        for (size_t i = 0; i < free_.size(); ++i)
            if (free_[i].callsBefore <= served.index || free_[i].duringCall == served.index)
                before = i + 1;
        if (before > 0) {
            const Clock::time_point deadline = DueLocked(free_[before - 1]) + kWaitForOtherThreads;
            changed_.wait_until(lock, deadline, [&] { return deliveredFree_ >= before || stopping_; });
        }
    }
    returnedAt_[served.index] = Clock::now();
    changed_.notify_all();
}

void SessionReplay::Deliver(const std::vector<NotificationEvent> &notifications)
{
    for (const NotificationEvent &notification : notifications) {
        CardDataStateNotifyFn cardData = nullptr;
        DeviceStateNotifyFn device = nullptr;
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            cardData = cardDataNotify_;
            device = deviceNotify_;
        }
        if (notification.kind == NotificationKind::DeviceState && device)
            device(notification.state);
        else if (notification.kind == NotificationKind::CardDataState && cardData)
            cardData(notification.state);
    }
}

bool SessionReplay::EligibleLocked(const FreeNotification &notification) const
{
    if (nextCall_ < notification.callsBefore)
        return false;
    // It came after the call before it had returned, unless it came while that call was under way.
    const size_t before = notification.callsBefore;
    return before == 0 || notification.duringCall == before - 1 || returnedAt_[before - 1].has_value();
}

SessionReplay::Clock::time_point SessionReplay::DueLocked(const FreeNotification &notification) const
{
    const Clock::time_point anchor = notification.callsBefore == 0
                                         ? startedAt_
                                         : returnedAt_[notification.callsBefore - 1].value_or(Clock::now());
    if (options_.speed <= 0)
        return anchor;
    return anchor + std::chrono::microseconds(
                        static_cast<int64_t>(static_cast<double>(notification.delayMicros) / options_.speed));
}

void SessionReplay::RunNotifications()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (nextFree_ >= free_.size() || !EligibleLocked(free_[nextFree_])) {
            changed_.wait(lock);
            continue;
        }
        const FreeNotification &next = free_[nextFree_];
        const Clock::time_point due = DueLocked(next);
        if (Clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        ++nextFree_;
        Apply(next.notification);
        changed_.notify_all();
        const std::vector<NotificationEvent> one = {next.notification};
        lock.unlock();
        Deliver(one);
        lock.lock();
        ++deliveredFree_;
        changed_.notify_all();
    }
}

std::string SessionReplay::Status()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    char speed[32];
    std::snprintf(speed, sizeof speed, "%g", options_.speed);
    size_t nested = 0;
    for (const RecordedCall &recorded : calls_)
        nested += recorded.nested.size();
    return std::string("OK replaying, ") + (options_.mode == ReplayMode::Strict ? "strict" : "follow") +
           ", speed " + speed + ": " + std::to_string(nextCall_) + " of " + std::to_string(calls_.size()) +
           " calls served, " + std::to_string(nextFree_) + " of " + std::to_string(free_.size()) +
           " notifications from the library's thread delivered, " + std::to_string(nested) + " inside calls" +
           (departed_ ? ", departed from the recording (see the journal)" : "");
}

TolvexStatus SessionReplay::Departed(TolvexStatus followStatus) const
{
    return options_.mode == ReplayMode::Follow ? followStatus : kReplayDepartureStatus;
}

TolvexStatus SessionReplay::Answered(const Inputs &inputs)
{
    const Served served = Serve(inputs);
    Complete(served);
    return served.call ? served.call->status : Departed(TOLVEX_SIM_STATUS_OK);
}

TolvexStatus SessionReplay::StateQuery(ReaderFunction function, int32_t *out,
                                       std::optional<int32_t> RecordedState::*followValue)
{
    const Served served = Serve({function, !out, {}, {}});
    Complete(served);
    if (served.call) {
        if (out && served.call->value)
            *out = *served.call->value;
        return served.call->status;
    }
    if (options_.mode == ReplayMode::Strict)
        return kReplayDepartureStatus;
    if (!out)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    const std::lock_guard<std::mutex> guard(mutex_);
    *out = (state_.*followValue).value_or(0);
    return TOLVEX_SIM_STATUS_OK;
}

TolvexStatus SessionReplay::OpenDevice(const char *deviceName)
{
    return Answered({ReaderFunction::OpenDevice,
                     !deviceName,
                     deviceName ? std::optional<std::string>(deviceName) : std::nullopt,
                     {}});
}

TolvexStatus SessionReplay::CloseDevice()
{
    return Answered({ReaderFunction::CloseDevice, false, {}, {}});
}

TolvexStatus SessionReplay::ClearBuffer()
{
    return Answered({ReaderFunction::ClearBuffer, false, {}, {}});
}

TolvexStatus SessionReplay::GetDeviceState(DeviceState *state)
{
    return StateQuery(ReaderFunction::GetDeviceState, state, &RecordedState::device);
}

TolvexStatus SessionReplay::GetCardDataState(CardDataState *state)
{
    return StateQuery(ReaderFunction::GetCardDataState, state, &RecordedState::cardData);
}

TolvexStatus SessionReplay::GetPID(int32_t *productId)
{
    return StateQuery(ReaderFunction::GetPID, productId, &RecordedState::productId);
}

TolvexStatus SessionReplay::GetCardData(TolvexCardData *cardData)
{
    const Served served = Serve({ReaderFunction::GetCardData, !cardData, {}, {}});
    Complete(served);
    std::shared_ptr<const TolvexCardData> record;
    TolvexStatus status = TOLVEX_SIM_STATUS_OK;
    if (served.call) {
        record = served.call->record;
        status = served.call->status;
    } else if (options_.mode == ReplayMode::Strict) {
        return kReplayDepartureStatus;
    } else {
        const std::lock_guard<std::mutex> guard(mutex_);
        record = state_.record;
        status = record ? TOLVEX_SIM_STATUS_OK : TOLVEX_SIM_STATUS_NO_CARD_DATA;
    }
    if (cardData && record && status == TOLVEX_SIM_STATUS_OK)
        *cardData = *record;
    return status;
}

TolvexStatus SessionReplay::GetCardDataStr(char *buffer, const char *delimiter)
{
    const Served served = Serve({ReaderFunction::GetCardDataStr,
                                 !buffer || !delimiter,
                                 delimiter ? std::optional<std::string>(delimiter) : std::nullopt,
                                 {}});
    Complete(served);
    std::optional<std::string> text;
    TolvexStatus status = TOLVEX_SIM_STATUS_OK;
    if (served.call) {
        text = served.call->cardText;
        status = served.call->status;
    } else if (options_.mode == ReplayMode::Strict) {
        return kReplayDepartureStatus;
    } else {
        const std::lock_guard<std::mutex> guard(mutex_);
        const std::string *known =
            delimiter ? Recalled(state_.textByDelimiter, std::string(delimiter)) : nullptr;
        if (known)
            text = *known;
        status = known ? TOLVEX_SIM_STATUS_OK : TOLVEX_SIM_STATUS_NO_CARD_DATA;
    }
    if (buffer && text && status == TOLVEX_SIM_STATUS_OK)
        CopyBounded(buffer, TOLVEX_CARD_TEXT_SIZE, *text);
    return status;
}

TolvexStatus SessionReplay::SendCommand(const char *command, int32_t length, char *response,
                                        int32_t responseSize)
{
    const size_t usable = command && length > 0 ? strnlen(command, static_cast<size_t>(length)) : 0;
    const std::string text(command ? command : "", usable);
    const Served served = Serve({ReaderFunction::SendCommand, !command || !response, text, {}});
    Complete(served);
    std::optional<tolvexrec::SecretText> reply;
    TolvexStatus status = TOLVEX_SIM_STATUS_OK;
    if (served.call) {
        reply = served.call->reply;
        status = served.call->status;
    } else {
        const std::lock_guard<std::mutex> guard(mutex_);
        const tolvexrec::SecretText *known = nullptr;
        for (auto entry = state_.replyByCommand.rbegin(); entry != state_.replyByCommand.rend() && !known;
             ++entry)
            if (tolvexrec::Describes(entry->first, text, ""))
                known = &entry->second;
        if (options_.mode == ReplayMode::Strict || !known)
            return kReplayDepartureStatus;
        reply = *known;
    }
    if (response && responseSize > 0 && reply && status == TOLVEX_SIM_STATUS_OK) {
        if (!reply->text)
            note_("replay: the reply to TolvexSendCommand was recorded as its hash only, so it comes back "
                  "empty");
        CopyBounded(response, static_cast<size_t>(responseSize), reply->text.value_or(""));
    }
    return status;
}

TolvexStatus SessionReplay::Registered(ReaderFunction function, StateNotifyFn SessionReplay::*slot,
                                       StateNotifyFn notify)
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        this->*slot = notify;
    }
    return Answered({function, false, {}, notify != nullptr});
}

TolvexStatus SessionReplay::CardDataStateChangedNotify(CardDataStateNotifyFn notify)
{
    return Registered(ReaderFunction::CardDataStateChangedNotify, &SessionReplay::cardDataNotify_, notify);
}

TolvexStatus SessionReplay::DeviceStateChangedNotify(DeviceStateNotifyFn notify)
{
    return Registered(ReaderFunction::DeviceStateChangedNotify, &SessionReplay::deviceNotify_, notify);
}

std::optional<double> ParseSpeed(std::string_view text)
{
    if (text.empty() || text.size() > 12 || std::count(text.begin(), text.end(), '.') > 1 || text == ".")
        return std::nullopt;
    double value = 0;
    double scale = 0;
    for (const char c : text) {
        if (c == '.') {
            scale = 1;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        if (scale > 0) {
            scale /= 10;
            value += (c - '0') * scale;
        } else {
            value = value * 10 + (c - '0');
        }
    }
    return value;
}

std::optional<ReplayRequest> ParseReplayRequest(std::string_view words, std::string &error)
{
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at < words.size()) {
        while (at < words.size() && std::isspace(static_cast<unsigned char>(words[at])))
            ++at;
        const size_t start = at;
        while (at < words.size() && !std::isspace(static_cast<unsigned char>(words[at])))
            ++at;
        if (at > start)
            parts.push_back(words.substr(start, at - start));
    }
    const std::string usage =
        "ERROR: usage: replay <session file> [strict|follow] [speed <factor>], replay off";
    if (parts.empty()) {
        error = usage;
        return std::nullopt;
    }
    ReplayRequest request;
    request.path = std::string(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) {
        if (EqualsIgnoringCase(parts[i], "strict")) {
            request.options.mode = ReplayMode::Strict;
        } else if (EqualsIgnoringCase(parts[i], "follow")) {
            request.options.mode = ReplayMode::Follow;
        } else if (EqualsIgnoringCase(parts[i], "speed") && i + 1 < parts.size()) {
            const std::optional<double> speed = ParseSpeed(parts[++i]);
            if (!speed) {
                error =
                    "ERROR: the speed factor is a number from 0 up (0: as fast as the program calls), not " +
                    QuotedWord(parts[i]);
                return std::nullopt;
            }
            request.options.speed = *speed;
        } else {
            error = usage + ", not " + QuotedWord(parts[i]);
            return std::nullopt;
        }
    }
    return request;
}

} // namespace tolvexsim::replay

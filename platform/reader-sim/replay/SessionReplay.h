// The simulated reader serving a recorded session instead of its device model: each call gets the
// status and outputs the recorded call got, the notifications come at their recorded times (scaled
// by a speed factor), the card records and command replies in their recorded order.
//
// A call that departs from the recording (another function, other inputs, or past its end) is, in
// strict mode, refused with kReplayDepartureStatus, the journal naming the first such call; in
// follow mode it is answered from the state the recording had reached.
#pragma once

#include "Session.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace tolvexsim::replay {

// A call that departs from the recording, in strict mode.
constexpr TolvexStatus kReplayDepartureStatus = 4;
// Every reader function while the session asked for could not be read.
constexpr TolvexStatus kReplayUnusableStatus = 5;

enum class ReplayMode
{
    Strict,
    Follow
};

struct ReplayOptions
{
    ReplayMode mode = ReplayMode::Strict;
    double speed = 1.0; // 2 plays twice as fast; 0 as fast as the program calls
};

class SessionReplay
{
public:
    // `note` adds a line to the simulator's journal (departures, skipped calls).
    SessionReplay(tolvexrec::Session session, ReplayOptions options, std::function<void(std::string)> note);
    ~SessionReplay();
    SessionReplay(const SessionReplay &) = delete;
    SessionReplay &operator=(const SessionReplay &) = delete;

    TolvexStatus OpenDevice(const char *deviceName);
    TolvexStatus CloseDevice();
    TolvexStatus ClearBuffer();
    TolvexStatus GetDeviceState(DeviceState *state);
    TolvexStatus GetCardDataState(CardDataState *state);
    TolvexStatus GetCardData(TolvexCardData *cardData);
    TolvexStatus GetCardDataStr(char *buffer, const char *delimiter);
    TolvexStatus SendCommand(const char *command, int32_t length, char *response, int32_t responseSize);
    TolvexStatus GetPID(int32_t *productId);
    TolvexStatus CardDataStateChangedNotify(CardDataStateNotifyFn notify);
    TolvexStatus DeviceStateChangedNotify(DeviceStateNotifyFn notify);

    // "OK replaying ...: call 12 of 40 served, 3 of 9 notifications delivered, ..."
    std::string Status();

private:
    using Clock = std::chrono::steady_clock;

    struct RecordedCall
    {
        tolvexrec::CallEvent call;
        std::vector<tolvexrec::NotificationEvent> nested; // raised inside the call, on its thread
    };
    // A notification raised outside any call (on the library's own thread): delivered once the
    // calls recorded before it were served, `delay` after the last of them returned.
    struct FreeNotification
    {
        tolvexrec::NotificationEvent notification;
        size_t callsBefore = 0;
        int64_t delayMicros = 0;
        std::optional<size_t> duringCall; // a call of another thread under way when it came
    };
    // What the recording had reached: the answers of follow mode.
    struct RecordedState
    {
        std::optional<int32_t> device;
        std::optional<int32_t> cardData;
        std::optional<int32_t> productId;
        std::shared_ptr<const TolvexCardData> record;
        std::vector<std::pair<std::string, std::string>> textByDelimiter;
        std::vector<std::pair<tolvexrec::SecretText, tolvexrec::SecretText>> replyByCommand;
    };
    // What the program passed, to match against the recorded call.
    struct Inputs
    {
        tolvexrec::ReaderFunction function;
        bool nullArgument = false;
        std::optional<std::string> text; // device name, delimiter or command
        std::optional<bool> callbackSet;
    };
    // The recorded call that answers, if any, and the nested notifications to deliver first.
    struct Served
    {
        const tolvexrec::CallEvent *call = nullptr;
        std::vector<tolvexrec::NotificationEvent> nested;
        size_t index = 0;
    };

    Served Serve(const Inputs &inputs);
    // Every notification recorded before call `call` was delivered.
    bool NotifiedBeforeLocked(size_t call) const;
    // A recorded call a little further on that the program's call matches.
    std::optional<size_t> LaterMatchLocked(const Inputs &inputs) const;
    // The recorded calls before `call` were all made by other threads than its own.
    bool OnlyOtherThreadsBeforeLocked(size_t call) const;
    // The calls recorded before it were served, and the last of them has returned.
    bool EligibleLocked(const FreeNotification &notification) const;
    Clock::time_point DueLocked(const FreeNotification &notification) const;
    // The status of a call that departs: kReplayDepartureStatus in strict mode.
    TolvexStatus Departed(TolvexStatus followStatus) const;
    // A call whose only output is its status.
    TolvexStatus Answered(const Inputs &inputs);
    // A call that writes one number: the recorded one, or in follow mode the recording's state.
    TolvexStatus StateQuery(tolvexrec::ReaderFunction function, int32_t *out,
                            std::optional<int32_t> RecordedState::*followValue);
    bool Matches(const tolvexrec::CallEvent &call, const Inputs &inputs) const;
    void Apply(const tolvexrec::CallEvent &call);
    void Apply(const tolvexrec::NotificationEvent &notification);
    void Deliver(const std::vector<tolvexrec::NotificationEvent> &notifications);
    // Before a served call returns: its nested notifications, and, done, those from the library's
    // thread recorded before it or while it was under way (it returned after them there).
    void Complete(const Served &served);
    void DepartLocked(const Inputs &inputs);
    void RunNotifications();

    ReplayOptions options_;
    std::function<void(std::string)> note_;
    std::vector<RecordedCall> calls_;
    std::vector<FreeNotification> free_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t nextCall_ = 0;
    size_t nextFree_ = 0;
    size_t deliveredFree_ = 0;                                 // their notification functions have returned
    std::vector<std::optional<Clock::time_point>> returnedAt_; // when each served call returned
    Clock::time_point startedAt_;
    RecordedState state_;
    bool departed_ = false;
    bool stopping_ = false;
    // Both notification function types take one state; the program's, kept for delivery.
    using StateNotifyFn = void(TOLVEX_CALL *)(int32_t);
    static_assert(std::is_same_v<StateNotifyFn, CardDataStateNotifyFn> &&
                      std::is_same_v<StateNotifyFn, DeviceStateNotifyFn>,
                  "one function type for both notifications");
    TolvexStatus Registered(tolvexrec::ReaderFunction function, StateNotifyFn SessionReplay::*slot,
                            StateNotifyFn notify);
    StateNotifyFn cardDataNotify_ = nullptr;
    StateNotifyFn deviceNotify_ = nullptr;
    std::thread thread_;
};

// "replay <file> [strict|follow] [speed <factor>]" read into its parts; an error otherwise.
struct ReplayRequest
{
    std::string path;
    ReplayOptions options;
};
std::optional<ReplayRequest> ParseReplayRequest(std::string_view words, std::string &error);
// A speed factor: a decimal number from 0 up (digits with at most one point).
std::optional<double> ParseSpeed(std::string_view text);

} // namespace tolvexsim::replay

// A recorded session laid out for replay: every event at its place, each notification tied to the
// call it came inside, each call to the notification whose function made it, and the calls each
// recorded thread made outside notifications, in its order.
#pragma once

#include "Session.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvexsim::replay {

// One event of the recording, at its place seq - 1, and how far the replay has taken it.
struct ReplayStep
{
    static constexpr int64_t kNever = INT64_MAX;

    enum class Kind
    {
        Call,
        Notification
    };
    enum class State
    {
        Due,
        Begun,
        Returned,
        Skipped
    };
    Kind kind = Kind::Call;
    State state = State::Due;
    tolvexrec::CallEvent call; // Kind::Call: its function, thread, inputs and outputs
    tolvexrec::NotificationEvent notification;
    bool neverReturned = false;    // recorded as begun only
    std::vector<int64_t> nested;   // a call's notifications, raised inside it on its thread
    std::optional<int64_t> inside; // a call made by this notification's function
    bool free = false;             // a notification from the library's own thread
    // A notification: the last seq its function's calls began at and returned before, 0 if none.
    int64_t lastCallInside = 0;
    int64_t lastReturnInside = 0;

    int64_t Seq() const { return kind == Kind::Call ? call.seq : notification.seq; }
    int64_t At() const { return kind == Kind::Call ? call.startMicros : notification.atMicros; }
    int64_t Thread() const { return kind == Kind::Call ? call.thread : notification.thread; }
    int64_t ReturnedBefore() const { return neverReturned ? kNever : call.returnedBeforeSeq; }
};
struct ReplayPlan
{
    std::vector<ReplayStep> steps;
    std::map<int64_t, std::deque<int64_t>> threadCalls; // by recorded thread, outside notifications
    std::map<int64_t, std::deque<int64_t>> notifyCalls; // by the notification whose function made them
    std::vector<int64_t> free;                          // notifications from the library's own thread
    size_t calls = 0;
    size_t nestedNotifications = 0;
};

// The plan of a session's events, in the file's order; nullopt with the reason in `error` when
// an event's place is missing.
std::optional<ReplayPlan> PlanReplay(std::vector<tolvexrec::SessionEvent> events, std::string &error);

} // namespace tolvexsim::replay

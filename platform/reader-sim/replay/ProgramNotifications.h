// The program's notification functions as registered with the replay, and their delivery: each
// notification of the recording is delivered to the function registered for its kind, and the
// calling thread knows which notifications of this replay it is inside, so that a call made from
// a notification's function is matched among the calls recorded inside it. Thread-safe.
#pragma once

#include "ReplayPlan.h"
#include "Session.h"
#include "Tolvex.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>

namespace tolvexsim::replay {

class ProgramNotifications
{
public:
    // Both notification function types take one state.
    using StateNotifyFn = void(TOLVEX_CALL *)(int32_t);
    static_assert(std::is_same_v<StateNotifyFn, CardDataStateNotifyFn> &&
                      std::is_same_v<StateNotifyFn, DeviceStateNotifyFn>,
                  "one function type for both notifications");

    // The program's function for the notifications of `kind` to come.
    void Set(tolvexrec::NotificationKind kind, StateNotifyFn notify);
    // Calls the program's function for `notification`, if one is registered. Called with no lock
    // of the replay's held.
    void Deliver(const ReplayStep &notification);
    // The seq of the innermost notification delivered here that the calling thread is inside, if any.
    std::optional<int64_t> DeliveringSeq() const;

private:
    std::mutex mutex_;
    StateNotifyFn cardDataNotify_ = nullptr; // the program's, kept for delivery
    StateNotifyFn deviceNotify_ = nullptr;
};

} // namespace tolvexsim::replay

// The notifications a real reader library delivers: which functions are registered, whether they
// are called inside the call that caused a change or from the simulator's own thread (in order,
// through a queue), and whether the simulator's lock stays held while they run.
#pragma once

#include "DeviceModel.h"
#include "FairRecursiveMutex.h"
#include "TolvexSim.h"

#include <deque>
#include <optional>
#include <vector>

namespace tolvexsim {

struct Notification
{
    StateChange change;
    // Delivered with the lock held, whatever hold-lock says.
    bool holdLock;
};

class Notifier
{
public:
    // False, changing nothing, for a mode outside TOLVEX_SIM_NOTIFY_*.
    bool SetMode(int32_t mode);
    int32_t Mode() const { return mode_; }
    void SetHoldLock(bool hold) { holdLock_ = hold; }
    void RegisterCardData(CardDataStateNotifyFn notify) { cardDataNotify_ = notify; }
    void RegisterDevice(DeviceStateNotifyFn notify) { deviceNotify_ = notify; }

    // What `changes` are to notify. On the caller, they come back to be delivered right away;
    // on the simulator's thread they join the queue and none come back.
    std::vector<Notification> Raise(const std::vector<StateChange> &changes, bool holdLock);
    std::optional<Notification> TakeQueued();
    // Empties the queue; says how many were dropped.
    size_t DropQueued();

    // Calls the registered function, letting go of `lock` meanwhile unless the lock is to be
    // held. Called with `lock` held; returns with it held.
    void Deliver(SimLock &lock, const Notification &notification) const;
    // Whether this thread is running a notification right now.
    static bool InsideNotification();

    // Back to power-on: on the caller, lock not held, nothing registered, nothing queued.
    void Reset() { *this = Notifier(); }

private:
    int32_t mode_ = TOLVEX_SIM_NOTIFY_ON_CALLER;
    bool holdLock_ = false;
    CardDataStateNotifyFn cardDataNotify_ = nullptr;
    DeviceStateNotifyFn deviceNotify_ = nullptr;
    std::deque<Notification> queue_;
};

} // namespace tolvexsim

/*
 * Sorts state changes into those the calling thread must deliver itself and those that wait in a
 * first-in, first-out queue, then calls the registered function for one change at a time. Raise
 * queues changes or hands them back, TakeQueued fetches queued ones, and Deliver makes the call.
 * Deliver is entered and left with the lock held.
 */
#include "Notifier.h"

namespace tolvexsim {
namespace {

// How many notifications this thread is running right now.
thread_local int t_notificationDepth = 0;

} // namespace

bool Notifier::SetMode(int32_t mode)
{
    if (mode != TOLVEX_SIM_NOTIFY_ON_CALLER && mode != TOLVEX_SIM_NOTIFY_ON_OWN_THREAD)
        return false;
    // Raise reads the mode afresh, so entries queued before a switch to the caller mode stay
    // queued.
    mode_ = mode;
    return true;
}

std::vector<Notification> Notifier::Raise(const std::vector<StateChange> &changes, bool holdLock)
{
    std::vector<Notification> forCaller;
    for (const StateChange &change : changes) {
        if (mode_ == TOLVEX_SIM_NOTIFY_ON_OWN_THREAD)
            queue_.push_back({change, holdLock});
        else
            forCaller.push_back({change, holdLock});
    }
    return forCaller;
}

std::optional<Notification> Notifier::TakeQueued()
{
    if (queue_.empty())
        return std::nullopt;
    const Notification next = queue_.front();
    queue_.pop_front();
    return next;
}

size_t Notifier::DropQueued()
{
    const size_t dropped = queue_.size();
    queue_.clear();
    return dropped;
}

void Notifier::Deliver(SimLock &lock, const Notification &notification) const
{
    // Copies: the function may register others, or reset the simulator, while it runs.
    const CardDataStateNotifyFn cardDataNotify = cardDataNotify_;
    const DeviceStateNotifyFn deviceNotify = deviceNotify_;
    const bool aboutCardData = notification.change.subject == StateChange::Subject::CardData;
    if (aboutCardData ? !cardDataNotify : !deviceNotify)
        return;
    const bool keepLock = notification.holdLock || holdLock_;
    if (!keepLock)
        lock.unlock();
    // A count rather than a flag: if the registered function causes another delivery on this
    // thread, the end of the inner one must not make InsideNotification false while the outer one
    // still runs.
    ++t_notificationDepth;
    if (aboutCardData)
        cardDataNotify(notification.change.state);
    else
        deviceNotify(notification.change.state);
    --t_notificationDepth;
    if (!keepLock)
        lock.lock();
}

bool Notifier::InsideNotification()
{
    return t_notificationDepth > 0;
}

} // namespace tolvexsim

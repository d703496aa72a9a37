#include "ProgramNotifications.h"

namespace tolvexsim::replay {
namespace {

using tolvexrec::NotificationKind;

// The thread's notifications being delivered by a replay, innermost first.
struct Delivering
{
    const void *replay;
    int64_t seq;
    const Delivering *outer;
};
thread_local const Delivering *t_delivering = nullptr;

} // namespace

void ProgramNotifications::Set(NotificationKind kind, StateNotifyFn notify)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    (kind == NotificationKind::DeviceState ? deviceNotify_ : cardDataNotify_) = notify;
}

void ProgramNotifications::Deliver(const ReplayStep &notification)
{
    StateNotifyFn notify = nullptr;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        notify =
            notification.notification.kind == NotificationKind::DeviceState ? deviceNotify_ : cardDataNotify_;
    }
    if (!notify)
        return;
    const Delivering delivering{this, notification.Seq(), t_delivering};
    t_delivering = &delivering;
    notify(notification.notification.state);
    t_delivering = delivering.outer;
}

std::optional<int64_t> ProgramNotifications::DeliveringSeq() const
{
    for (const Delivering *delivering = t_delivering; delivering; delivering = delivering->outer)
        if (delivering->replay == this)
            return delivering->seq;
    return std::nullopt;
}

} // namespace tolvexsim::replay

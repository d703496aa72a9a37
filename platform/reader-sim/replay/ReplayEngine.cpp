#include "ReplayEngine.h"

#include "TolvexSim.h"

#include <algorithm>

namespace tolvexsim::replay {
namespace {

// How far ahead on its thread follow mode looks for a call that is not the next recorded one.
constexpr size_t kLookAhead = 16;

} // namespace

ReplayEngine::ReplayEngine(ReplayPlan plan, ReplayOptions options, std::string key, Note note,
                           std::FILE *problems)
    : options_(options), free_(std::move(plan.free)), calls_(plan.calls),
      nestedNotifications_(plan.nestedNotifications), order_(std::move(plan.steps), options, changed_),
      matcher_(order_.Steps(), std::move(plan.threadCalls), std::move(plan.notifyCalls), std::move(key)),
      departures_(options.mode, std::move(note), problems)
{
    thread_ = std::thread([this] { RunNotifications(); });
}

ReplayEngine::~ReplayEngine()
{
    Stop();
    if (thread_.joinable())
        thread_.join();
}

void ReplayEngine::Stop()
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

// ---- waiting, and giving up what holds everything up ----

template <typename Ready> bool ReplayEngine::WaitLocked(std::unique_lock<std::mutex> &lock, Ready ready)
{
    for (;;) {
        if (stopping_ || ended_)
            return false;
        if (ready())
            return true;
        const uint64_t moves = order_.Moves();
        const Clock::time_point deadline = order_.StallDeadline();
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && order_.Moves() == moves &&
            !stopping_ && !ended_ && Clock::now() >= order_.StallDeadline() && !RecoverLocked())
            changed_.wait_for(lock, kFollowStall); // nothing left to give up: wait for the program
    }
}

bool ReplayEngine::RecoverLocked()
{
    const Clock::duration waited = Clock::now() - order_.MovedAt();
    if (Step *late = order_.OverdueCall()) {
        departures_.CallOverdue(*late, waited);
        order_.Return(*late);
    } else if (order_.Frontier() <= order_.Size()) {
        Step &missing = order_.At(order_.Frontier());
        departures_.EventMissing(missing, waited);
        order_.Skip(missing);
    } else {
        return false;
    }
    DepartedLocked();
    return true;
}

// ---- serving a call ----

ReplayEngine::CallMatch ReplayEngine::Serve(const ProgramCall &inputs)
{
    CallMatch match;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_ || stopping_)
            return {nullptr, true};
        std::string where;
        std::deque<int64_t> *queue = matcher_.QueueFor(inputs, notifications_.DeliveringSeq(), where);
        while (queue && !queue->empty() && order_.At(queue->front()).state != Step::State::Due)
            queue->pop_front();
        const Step *expected = queue && !queue->empty() ? &order_.At(queue->front()) : nullptr;
        std::optional<size_t> found;
        const size_t reach = options_.mode == ReplayMode::Follow ? kLookAhead + 1 : 1;
        for (size_t i = 0; queue && i < std::min(reach, queue->size()) && !found; ++i)
            if (order_.At((*queue)[i]).state == Step::State::Due &&
                matcher_.Matches(order_.At((*queue)[i]).call, inputs))
                found = i;
        if (!found) {
            // The departing call itself returns the departure, even where it ends the replay.
            departures_.CallDeparted(inputs, where, queue != nullptr, expected);
            DepartedLocked();
        } else {
            const int64_t target = (*queue)[*found];
            for (size_t i = 0; i < *found; ++i) {
                Step &skipped = order_.At(queue->front());
                queue->pop_front();
                if (skipped.state != Step::State::Due)
                    continue;
                departures_.CallSkipped(skipped, order_.At(target));
                order_.Skip(skipped);
            }
            Step &step = order_.At(queue->front());
            queue->pop_front();
            if (!WaitLocked(lock,
                            [&] { return step.state != Step::State::Due || order_.MayBegin(step.Seq()); }))
                match.ended = true;
            else if (step.state == Step::State::Due) {
                order_.Begin(step);
                match.step = &step;
            } else {
                departures_.CallDeparted(inputs, where, true, nullptr);
                DepartedLocked();
            }
        }
    }
    departures_.Flush();
    return match;
}

void ReplayEngine::DepartedLocked()
{
    if (options_.stopOnDeparture)
        EndLocked();
}

void ReplayEngine::EndLocked()
{
    if (ended_)
        return;
    ended_ = true;
    departures_.ReplayEnded();
    changed_.notify_all();
}

void ReplayEngine::Complete(const CallMatch &match)
{
    if (!match.step)
        return;
    Step &step = *match.step;
    for (const int64_t seq : step.nested) {
        Step &notification = order_.At(seq);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!WaitLocked(lock,
                            [&] { return notification.state != Step::State::Due || order_.MayBegin(seq); }))
                break;
            if (notification.state != Step::State::Due)
                continue;
            order_.Begin(notification);
        }
        departures_.Flush();
        notifications_.Deliver(notification);
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (step.neverReturned) {
            WaitLocked(lock, [&] { return order_.Frontier() > order_.Size(); });
            departures_.NeverReturned(step);
        } else {
            // A file that reached its size cap ends before the events its last calls returned before.
            const int64_t returned = std::min<int64_t>(step.ReturnedBefore(), order_.Size() + 1);
            if (WaitLocked(lock, [&] { return order_.Frontier() >= returned; }))
                AwaitNotificationsEndedLocked(lock, step);
            order_.Return(step);
        }
    }
    departures_.Flush();
}

void ReplayEngine::AwaitNotificationsEndedLocked(std::unique_lock<std::mutex> &lock, const Step &call)
{
    // The replay's own thread delivers one notification at a time: it waits for none.
    if (OnItsThread())
        return;
    const int64_t returned = call.ReturnedBefore();
    const auto holdsUp = [&] {
        for (const int64_t seq : unfinished_) {
            const Step &notification = order_.At(seq);
            if (seq < returned && notification.lastCallInside < returned &&
                notification.lastReturnInside <= returned)
                return seq;
        }
        return int64_t{0};
    };
    const Clock::time_point until =
        Clock::now() + (options_.mode == ReplayMode::Strict ? kStrictStall : kFollowStall);
    if (!changed_.wait_until(lock, until, [&] { return holdsUp() == 0 || stopping_ || ended_; }))
        departures_.ReturnedBeforeNotification(call, holdsUp());
}

void ReplayEngine::RunNotifications()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (nextFree_ < free_.size() && order_.At(free_[nextFree_]).state != Step::State::Due)
            ++nextFree_;
        if (nextFree_ >= free_.size() || ended_) {
            changed_.wait(lock, [&] { return stopping_; });
            return;
        }
        Step &next = order_.At(free_[nextFree_]);
        if (!WaitLocked(lock,
                        [&] { return next.state != Step::State::Due || order_.MayBegin(next.Seq()); })) {
            if (stopping_)
                return;
            continue;
        }
        if (next.state != Step::State::Due)
            continue;
        const Clock::time_point due = order_.Due(next);
        if (Clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        order_.Begin(next);
        ++nextFree_;
        ++deliveredFree_;
        unfinished_.insert(next.Seq());
        lock.unlock();
        departures_.Flush();
        notifications_.Deliver(next);
        lock.lock();
        unfinished_.erase(next.Seq());
        changed_.notify_all();
    }
}

void ReplayEngine::MarkIncomplete()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    complete_ = false;
}

std::optional<TolvexStatus> ReplayEngine::RefusalOf(const CallMatch &match) const
{
    if (match.ended)
        return TOLVEX_SIM_STATUS_REPLAY_ENDED;
    if (match.step && match.step->neverReturned)
        return TOLVEX_SIM_STATUS_REPLAY_ENDED;
    if (!match.step && options_.mode == ReplayMode::Strict)
        return TOLVEX_SIM_STATUS_REPLAY_DEPARTED;
    return std::nullopt;
}

std::string ReplayEngine::Status()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    char speed[32];
    std::snprintf(speed, sizeof speed, "%g", options_.speed);
    std::string status =
        std::string("OK replaying, ") + (options_.mode == ReplayMode::Strict ? "strict" : "follow") +
        ", speed " + speed + ": " + std::to_string(order_.Served()) + " of " + std::to_string(calls_) +
        " calls served, " + std::to_string(deliveredFree_) + " of " + std::to_string(free_.size()) +
        " notifications from the library's thread delivered, " + std::to_string(nestedNotifications_) +
        " inside calls";
    if (options_.mode == ReplayMode::Follow)
        status += ", " + std::to_string(departures_.AnsweredFromState()) +
                  " calls answered from the recording's state, " + std::to_string(departures_.Skipped()) +
                  " recorded calls skipped";
    if (departures_.Departures() > 0)
        status +=
            ", " + std::to_string(departures_.Departures()) + " departures (see stderr and the journal)";
    if (ended_)
        status += ", ended at its first departure";
    if (!complete_)
        status += ", the session is incomplete (no end record)";
    return status;
}

} // namespace tolvexsim::replay

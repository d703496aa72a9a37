#include "ReplayEngine.h"

#include "TextHelpers.h"
#include "TolvexSim.h"

#include <algorithm>

namespace tolvexsim::replay {
namespace {

using tolvexrec::CallEvent;
using tolvexrec::NotificationEvent;
using tolvexrec::NotificationKind;
using tolvexrec::ReaderFunction;

// How far ahead on its thread follow mode looks for a call that is not the next recorded one.
constexpr size_t kLookAhead = 16;
// The thread's notifications being delivered by a replay, innermost first.
struct Delivering
{
    const void *replay;
    int64_t seq;
    const Delivering *outer;
};
thread_local const Delivering *t_delivering = nullptr;

std::string Named(ReaderFunction function)
{
    return std::string(tolvexrec::ReaderFunctionName(function));
}

// A call as a departure shows it: the function and its inputs, never a command's bytes.
std::string Shown(ReaderFunction function, bool nullArgument, const std::optional<std::string> &text,
                  std::optional<int64_t> commandLength, std::optional<bool> callbackSet)
{
    std::string arguments;
    if (callbackSet)
        arguments = *callbackSet ? "fn" : "null";
    else if (commandLength)
        arguments = "a command of " + std::to_string(*commandLength) + " bytes";
    else if (text)
        arguments = Quoted(*text, '"', 40);
    else if (nullArgument)
        arguments = "null";
    if (nullArgument && !arguments.empty() && arguments != "null")
        arguments += ", null";
    return Named(function) + "(" + arguments + ")";
}

std::string Shown(const CallEvent &call)
{
    const std::optional<std::string> &text =
        call.function == ReaderFunction::OpenDevice ? call.deviceName : call.delimiter;
    return Shown(call.function, call.nullArgument, text,
                 call.command ? std::optional<int64_t>(call.command->length) : std::nullopt,
                 call.callbackSet);
}

std::string Seconds(std::chrono::steady_clock::duration duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s",
                  std::chrono::duration_cast<std::chrono::duration<double>>(duration).count());
    return text;
}

} // namespace

ReplayEngine::ReplayEngine(ReplayPlan plan, ReplayOptions options, std::string key, Note note,
                           std::FILE *problems)
    : options_(options), note_(std::move(note)), problems_(problems), free_(std::move(plan.free)),
      calls_(plan.calls), nestedNotifications_(plan.nestedNotifications),
      order_(std::move(plan.steps), options, changed_),
      matcher_(order_.Steps(), std::move(plan.threadCalls), std::move(plan.notifyCalls), std::move(key))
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

// ---- matching ----

std::optional<int64_t> ReplayEngine::DeliveringSeq() const
{
    for (const Delivering *delivering = t_delivering; delivering; delivering = delivering->outer)
        if (delivering->replay == this)
            return delivering->seq;
    return std::nullopt;
}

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
    const std::string mode = options_.mode == ReplayMode::Strict ? "strict" : "follow";
    const std::string waited = Seconds(Clock::now() - order_.MovedAt());
    if (Step *late = order_.OverdueCall()) {
        SayLocked("replay " + mode + ": departure: " + Shown(late->call) + " (seq " +
                      std::to_string(late->Seq()) + ", recorded thread " + std::to_string(late->Thread()) +
                      ") has not returned " + waited + " after its turn; the replay goes on as if it had",
                  true);
        order_.Return(*late);
    } else if (order_.Frontier() <= order_.Size()) {
        Step &missing = order_.At(order_.Frontier());
        const std::string what =
            missing.kind == Step::Kind::Call
                ? Shown(missing.call) + " (seq " + std::to_string(missing.Seq()) + ", recorded thread " +
                      std::to_string(missing.Thread()) + ") did not come"
                : "the notification of seq " + std::to_string(missing.Seq()) +
                      " could not be delivered (the program's function for the one before it has not "
                      "returned)";
        SayLocked("replay " + mode + ": departure: " + what + " within " + waited +
                      " of its turn; the replay goes on without it",
                  true);
        order_.Skip(missing);
    } else {
        return false;
    }
    ++departures_;
    if (options_.stopOnDeparture)
        EndLocked();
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
        std::deque<int64_t> *queue = matcher_.QueueFor(inputs, DeliveringSeq(), where);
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
            DepartLocked(inputs, where, queue != nullptr, expected);
        } else {
            const int64_t target = (*queue)[*found];
            for (size_t i = 0; i < *found; ++i) {
                Step &skipped = order_.At(queue->front());
                queue->pop_front();
                if (skipped.state != Step::State::Due)
                    continue;
                ++skipped_;
                SayLocked("replay follow: " + Shown(skipped.call) + " (seq " + std::to_string(skipped.Seq()) +
                              ") skipped: the program went on to " + Shown(order_.At(target).call),
                          true);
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
                DepartLocked(inputs, where, true, nullptr);
            }
        }
    }
    FlushNotes();
    return match;
}

void ReplayEngine::DepartLocked(const ProgramCall &inputs, const std::string &where, bool known,
                                const Step *expected)
{
    const bool strict = options_.mode == ReplayMode::Strict;
    const std::string came = Shown(
        inputs.function, inputs.nullArgument, inputs.text,
        inputs.command ? std::optional<int64_t>(static_cast<int64_t>(inputs.command->size())) : std::nullopt,
        inputs.callbackSet);
    const std::string recorded = !known     ? "no recorded thread not yet taken begins with it"
                                 : expected ? "the recording has " + Shown(expected->call) + " (seq " +
                                                  std::to_string(expected->Seq()) + ") next there"
                                            : "the recording has no more calls there";
    if (strict) {
        ++departures_;
        SayLocked("replay strict: departure: " + came + " came " + where + ", where " + recorded +
                      "; it returns " + std::to_string(TOLVEX_SIM_STATUS_REPLAY_DEPARTED),
                  true);
        if (options_.stopOnDeparture)
            EndLocked();
        return;
    }
    ++answeredFromState_;
    SayLocked("replay follow: departure: " + came + " came " + where + ", where " + recorded +
                  "; answered from the recording's state",
              true);
    if (options_.stopOnDeparture)
        EndLocked();
}

void ReplayEngine::EndLocked()
{
    if (ended_)
        return;
    ended_ = true;
    SayLocked("replay ended at its first departure (stop-on-departure): every reader function returns " +
                  std::to_string(TOLVEX_SIM_STATUS_REPLAY_ENDED) + " from now on, and no notification comes",
              true);
    changed_.notify_all();
}

void ReplayEngine::SayLocked(const std::string &text, bool loud)
{
    if (loud && problems_) {
        std::fprintf(problems_, "TolvexSim: %s\n", text.c_str());
        std::fflush(problems_);
    }
    notes_.push_back(text);
}

void ReplayEngine::FlushNotes()
{
    std::vector<std::string> notes;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        notes.swap(notes_);
    }
    for (std::string &note : notes)
        note_(std::move(note));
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
        FlushNotes();
        Deliver(notification);
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (step.neverReturned) {
            WaitLocked(lock, [&] { return order_.Frontier() > order_.Size(); });
            SayLocked("replay: " + Shown(step.call) + " (seq " + std::to_string(step.Seq()) +
                          ") began in the recording and never returned (the library hung or ended there); it "
                          "returns " +
                          std::to_string(TOLVEX_SIM_STATUS_REPLAY_ENDED),
                      true);
        } else {
            // A file that reached its size cap ends before the events its last calls returned before.
            const int64_t returned = std::min<int64_t>(step.ReturnedBefore(), order_.Size() + 1);
            if (WaitLocked(lock, [&] { return order_.Frontier() >= returned; }))
                AwaitNotificationsEndedLocked(lock, step);
            order_.Return(step);
        }
    }
    FlushNotes();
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
        SayLocked("replay: " + Shown(call.call) + " (seq " + std::to_string(call.Seq()) +
                      ") returns before the function of the notification of seq " +
                      std::to_string(holdsUp()) + " has, which in the recording it had not",
                  false);
}

void ReplayEngine::Deliver(const Step &notification)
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
        FlushNotes();
        Deliver(next);
        lock.lock();
        unfinished_.erase(next.Seq());
        changed_.notify_all();
    }
}
void ReplayEngine::SetNotify(NotificationKind kind, StateNotifyFn notify)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    (kind == NotificationKind::DeviceState ? deviceNotify_ : cardDataNotify_) = notify;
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
        status += ", " + std::to_string(answeredFromState_) + " calls answered from the recording's state, " +
                  std::to_string(skipped_) + " recorded calls skipped";
    if (departures_ > 0)
        status += ", " + std::to_string(departures_) + " departures (see stderr and the journal)";
    if (ended_)
        status += ", ended at its first departure";
    if (!complete_)
        status += ", the session is incomplete (no end record)";
    return status;
}

} // namespace tolvexsim::replay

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
// How long nothing may move before the event that holds the replay up departs, beyond the time
// the recording took to come to it: strict waits for a slow thread, follow sooner goes on.
constexpr std::chrono::milliseconds kStrictStall{5000};
constexpr std::chrono::milliseconds kFollowStall{1000};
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
    : options_(options), note_(std::move(note)), problems_(problems), steps_(std::move(plan.steps)),
      free_(std::move(plan.free)), calls_(plan.calls), nestedNotifications_(plan.nestedNotifications),
      matcher_(steps_, std::move(plan.threadCalls), std::move(plan.notifyCalls), std::move(key)),
      movedAt_(Clock::now()), anchorAt_(movedAt_)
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

// ---- the order ----

bool ReplayEngine::MayBeginLocked(int64_t seq) const
{
    return frontier_ == seq && (underWay_.empty() || underWay_.begin()->first > seq);
}

void ReplayEngine::NoteMoveLocked(int64_t recordedMicros)
{
    while (frontier_ <= static_cast<int64_t>(steps_.size()) && At(frontier_).state != Step::State::Due)
        ++frontier_;
    ++moves_;
    movedAt_ = Clock::now();
    if (recordedMicros >= movedRecordedMicros_) {
        movedRecordedMicros_ = recordedMicros;
        anchorAt_ = movedAt_;
    }
    changed_.notify_all();
}

void ReplayEngine::BeginLocked(Step &step)
{
    step.state = Step::State::Begun;
    if (step.kind == Step::Kind::Call) {
        underWay_.insert({step.ReturnedBefore(), step.Seq()});
        state_.Advance(step.call);
        ++served_;
    } else {
        state_.Advance(step.notification);
    }
    NoteMoveLocked(step.At());
}

void ReplayEngine::ReturnLocked(Step &step)
{
    if (underWay_.erase({step.ReturnedBefore(), step.Seq()}) == 0)
        return; // it was given up for departed meanwhile
    step.state = Step::State::Returned;
    NoteMoveLocked(step.call.startMicros + step.call.durationMicros);
}

void ReplayEngine::SkipLocked(Step &step)
{
    step.state = Step::State::Skipped;
    if (step.kind == Step::Kind::Call)
        state_.Advance(step.call);
    else
        state_.Advance(step.notification);
    NoteMoveLocked(step.At());
}

ReplayEngine::Clock::time_point ReplayEngine::DueLocked(const Step &notification) const
{
    if (options_.speed <= 0)
        return anchorAt_;
    const int64_t delay = std::max<int64_t>(0, notification.At() - movedRecordedMicros_);
    return anchorAt_ +
           std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(delay) / options_.speed));
}

ReplayEngine::Clock::time_point ReplayEngine::StallDeadlineLocked() const
{
    const Clock::duration margin = options_.mode == ReplayMode::Strict ? kStrictStall : kFollowStall;
    Clock::time_point from = movedAt_;
    if (frontier_ <= static_cast<int64_t>(steps_.size())) {
        const Step &next = At(frontier_);
        if (next.free)
            from = std::max(from, DueLocked(next));
        else // the program's own pace: as long as the recording took to come to it
            from += std::chrono::microseconds(std::max<int64_t>(0, next.At() - movedRecordedMicros_));
    }
    return from + margin;
}

template <typename Ready> bool ReplayEngine::WaitLocked(std::unique_lock<std::mutex> &lock, Ready ready)
{
    for (;;) {
        if (stopping_ || ended_)
            return false;
        if (ready())
            return true;
        const uint64_t moves = moves_;
        const Clock::time_point deadline = StallDeadlineLocked();
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && moves_ == moves && !stopping_ &&
            !ended_ && Clock::now() >= StallDeadlineLocked() && !RecoverLocked())
            changed_.wait_for(lock, kFollowStall); // nothing left to give up: wait for the program
    }
}

bool ReplayEngine::RecoverLocked()
{
    const std::string mode = options_.mode == ReplayMode::Strict ? "strict" : "follow";
    const std::string waited = Seconds(Clock::now() - movedAt_);
    if (!underWay_.empty() && underWay_.begin()->first <= frontier_) {
        Step &late = At(underWay_.begin()->second);
        underWay_.erase(underWay_.begin());
        late.state = Step::State::Returned;
        SayLocked("replay " + mode + ": departure: " + Shown(late.call) + " (seq " +
                      std::to_string(late.Seq()) + ", recorded thread " + std::to_string(late.Thread()) +
                      ") has not returned " + waited + " after its turn; the replay goes on as if it had",
                  true);
        NoteMoveLocked(late.call.startMicros + late.call.durationMicros);
    } else if (frontier_ <= static_cast<int64_t>(steps_.size())) {
        Step &missing = At(frontier_);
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
        SkipLocked(missing);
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
        while (queue && !queue->empty() && At(queue->front()).state != Step::State::Due)
            queue->pop_front();
        const Step *expected = queue && !queue->empty() ? &At(queue->front()) : nullptr;
        std::optional<size_t> found;
        const size_t reach = options_.mode == ReplayMode::Follow ? kLookAhead + 1 : 1;
        for (size_t i = 0; queue && i < std::min(reach, queue->size()) && !found; ++i)
            if (At((*queue)[i]).state == Step::State::Due && matcher_.Matches(At((*queue)[i]).call, inputs))
                found = i;
        if (!found) {
            // The departing call itself returns the departure, even where it ends the replay.
            DepartLocked(inputs, where, queue != nullptr, expected);
        } else {
            const int64_t target = (*queue)[*found];
            for (size_t i = 0; i < *found; ++i) {
                Step &skipped = At(queue->front());
                queue->pop_front();
                if (skipped.state != Step::State::Due)
                    continue;
                ++skipped_;
                SayLocked("replay follow: " + Shown(skipped.call) + " (seq " + std::to_string(skipped.Seq()) +
                              ") skipped: the program went on to " + Shown(At(target).call),
                          true);
                SkipLocked(skipped);
            }
            Step &step = At(queue->front());
            queue->pop_front();
            if (!WaitLocked(lock,
                            [&] { return step.state != Step::State::Due || MayBeginLocked(step.Seq()); }))
                match.ended = true;
            else if (step.state == Step::State::Due) {
                BeginLocked(step);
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
        Step &notification = At(seq);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!WaitLocked(lock,
                            [&] { return notification.state != Step::State::Due || MayBeginLocked(seq); }))
                break;
            if (notification.state != Step::State::Due)
                continue;
            BeginLocked(notification);
        }
        FlushNotes();
        Deliver(notification);
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (step.neverReturned) {
            WaitLocked(lock, [&] { return frontier_ > static_cast<int64_t>(steps_.size()); });
            SayLocked("replay: " + Shown(step.call) + " (seq " + std::to_string(step.Seq()) +
                          ") began in the recording and never returned (the library hung or ended there); it "
                          "returns " +
                          std::to_string(TOLVEX_SIM_STATUS_REPLAY_ENDED),
                      true);
        } else {
            // A file that reached its size cap ends before the events its last calls returned before.
            const int64_t returned =
                std::min<int64_t>(step.ReturnedBefore(), static_cast<int64_t>(steps_.size()) + 1);
            if (WaitLocked(lock, [&] { return frontier_ >= returned; }))
                AwaitNotificationsEndedLocked(lock, step);
            ReturnLocked(step);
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
            const Step &notification = At(seq);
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
        while (nextFree_ < free_.size() && At(free_[nextFree_]).state != Step::State::Due)
            ++nextFree_;
        if (nextFree_ >= free_.size() || ended_) {
            changed_.wait(lock, [&] { return stopping_; });
            return;
        }
        Step &next = At(free_[nextFree_]);
        if (!WaitLocked(lock, [&] { return next.state != Step::State::Due || MayBeginLocked(next.Seq()); })) {
            if (stopping_)
                return;
            continue;
        }
        if (next.state != Step::State::Due)
            continue;
        const Clock::time_point due = DueLocked(next);
        if (Clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        BeginLocked(next);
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
        ", speed " + speed + ": " + std::to_string(served_) + " of " + std::to_string(calls_) +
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

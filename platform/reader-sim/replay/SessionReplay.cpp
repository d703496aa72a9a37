#include "SessionReplay.h"

#include "TextHelpers.h"
#include "TolvexSim.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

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
// A key for command digests shorter than this is refused, as the recording refuses it.
constexpr size_t kShortestKey = 16;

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

std::optional<std::string> ReadKey(const std::string &path, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "the key file " + Quoted(path, '"', 200) + " cannot be read";
        return std::nullopt;
    }
    std::string key{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!key.empty() && key.back() == '\n')
        key.pop_back();
    if (!key.empty() && key.back() == '\r')
        key.pop_back();
    if (key.size() < kShortestKey) {
        error = "the key file " + Quoted(path, '"', 200) + " holds fewer than 16 bytes";
        return std::nullopt;
    }
    return key;
}

} // namespace

std::unique_ptr<SessionReplay> SessionReplay::Load(const ReplayRequest &request, Note note,
                                                   std::FILE *problems, std::string &error)
{
    std::string key;
    if (!request.keyFile.empty()) {
        const std::optional<std::string> read = ReadKey(request.keyFile, error);
        if (!read)
            return nullptr;
        key = *read;
    }
    const std::unique_ptr<tolvexrec::SessionReader> reader =
        tolvexrec::SessionReader::Open(request.path, error);
    if (!reader)
        return nullptr;
    std::vector<tolvexrec::SessionEvent> events;
    while (std::optional<tolvexrec::SessionEvent> event = reader->Next()) {
        if (const auto *end = std::get_if<tolvexrec::EndEvent>(&*event);
            end && (end->sizeCapReached || end->writeError))
            std::fprintf(problems,
                         "TolvexSim: replay: the session %s lacks events the recording could not write (%s); "
                         "it is served as far as it goes\n",
                         Quoted(request.path, '"', 200).c_str(),
                         end->sizeCapReached
                             ? (std::to_string(end->dropped) + " dropped at its size cap").c_str()
                             : "a write error");
        events.push_back(std::move(*event));
    }
    if (!reader->Error().empty()) {
        error = reader->Error();
        return nullptr;
    }
    std::unique_ptr<SessionReplay> replay =
        FromEvents(std::move(events), request.options, std::move(key), std::move(note), problems, error);
    if (replay && !reader->Complete()) {
        replay->complete_ = false;
        std::fprintf(problems,
                     "TolvexSim: replay: the session %s has no end record: it is incomplete (the recording "
                     "did not finish); it is served as far as it goes\n",
                     Quoted(request.path, '"', 200).c_str());
        std::fflush(problems);
    }
    return replay;
}

std::unique_ptr<SessionReplay> SessionReplay::FromEvents(std::vector<tolvexrec::SessionEvent> events,
                                                         ReplayOptions options, std::string key, Note note,
                                                         std::FILE *problems, std::string &error)
{
    std::optional<ReplayPlan> plan = PlanReplay(std::move(events), error);
    if (!plan)
        return nullptr;
    return std::unique_ptr<SessionReplay>(
        new SessionReplay(std::move(*plan), options, std::move(key), std::move(note), problems));
}

SessionReplay::SessionReplay(ReplayPlan plan, ReplayOptions options, std::string key, Note note,
                             std::FILE *problems)
    : options_(options), note_(std::move(note)), problems_(problems), steps_(std::move(plan.steps)),
      free_(std::move(plan.free)), calls_(plan.calls), nestedNotifications_(plan.nestedNotifications),
      matcher_(steps_, std::move(plan.threadCalls), std::move(plan.notifyCalls), std::move(key)),
      movedAt_(Clock::now()), anchorAt_(movedAt_)
{
    thread_ = std::thread([this] { RunNotifications(); });
}

SessionReplay::~SessionReplay()
{
    Stop();
    if (thread_.joinable())
        thread_.join();
}

void SessionReplay::Stop()
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

// ---- matching ----

std::optional<int64_t> SessionReplay::DeliveringSeq() const
{
    for (const Delivering *delivering = t_delivering; delivering; delivering = delivering->outer)
        if (delivering->replay == this)
            return delivering->seq;
    return std::nullopt;
}

// ---- the order ----

bool SessionReplay::MayBeginLocked(int64_t seq) const
{
    return frontier_ == seq && (underWay_.empty() || underWay_.begin()->first > seq);
}

void SessionReplay::NoteMoveLocked(int64_t recordedMicros)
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

void SessionReplay::BeginLocked(Step &step)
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

void SessionReplay::ReturnLocked(Step &step)
{
    if (underWay_.erase({step.ReturnedBefore(), step.Seq()}) == 0)
        return; // it was given up for departed meanwhile
    step.state = Step::State::Returned;
    NoteMoveLocked(step.call.startMicros + step.call.durationMicros);
}

void SessionReplay::SkipLocked(Step &step)
{
    step.state = Step::State::Skipped;
    if (step.kind == Step::Kind::Call)
        state_.Advance(step.call);
    else
        state_.Advance(step.notification);
    NoteMoveLocked(step.At());
}

SessionReplay::Clock::time_point SessionReplay::DueLocked(const Step &notification) const
{
    if (options_.speed <= 0)
        return anchorAt_;
    const int64_t delay = std::max<int64_t>(0, notification.At() - movedRecordedMicros_);
    return anchorAt_ +
           std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(delay) / options_.speed));
}

SessionReplay::Clock::time_point SessionReplay::StallDeadlineLocked() const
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

template <typename Ready> bool SessionReplay::WaitLocked(std::unique_lock<std::mutex> &lock, Ready ready)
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

bool SessionReplay::RecoverLocked()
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

SessionReplay::CallMatch SessionReplay::Serve(const ProgramCall &inputs)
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

void SessionReplay::DepartLocked(const ProgramCall &inputs, const std::string &where, bool known,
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

void SessionReplay::EndLocked()
{
    if (ended_)
        return;
    ended_ = true;
    SayLocked("replay ended at its first departure (stop-on-departure): every reader function returns " +
                  std::to_string(TOLVEX_SIM_STATUS_REPLAY_ENDED) + " from now on, and no notification comes",
              true);
    changed_.notify_all();
}

void SessionReplay::SayLocked(const std::string &text, bool loud)
{
    if (loud && problems_) {
        std::fprintf(problems_, "TolvexSim: %s\n", text.c_str());
        std::fflush(problems_);
    }
    notes_.push_back(text);
}

void SessionReplay::FlushNotes()
{
    std::vector<std::string> notes;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        notes.swap(notes_);
    }
    for (std::string &note : notes)
        note_(std::move(note));
}

void SessionReplay::Complete(const CallMatch &match)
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

void SessionReplay::AwaitNotificationsEndedLocked(std::unique_lock<std::mutex> &lock, const Step &call)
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

void SessionReplay::Deliver(const Step &notification)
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

void SessionReplay::RunNotifications()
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

// ---- the reader functions ----

std::optional<TolvexStatus> SessionReplay::RefusalOf(const CallMatch &match) const
{
    if (match.ended)
        return TOLVEX_SIM_STATUS_REPLAY_ENDED;
    if (match.step && match.step->neverReturned)
        return TOLVEX_SIM_STATUS_REPLAY_ENDED;
    if (!match.step && options_.mode == ReplayMode::Strict)
        return TOLVEX_SIM_STATUS_REPLAY_DEPARTED;
    return std::nullopt;
}

TolvexStatus SessionReplay::RecordedStatus(const ProgramCall &inputs)
{
    const CallMatch match = Serve(inputs);
    Complete(match);
    if (const std::optional<TolvexStatus> refused = RefusalOf(match))
        return *refused;
    return match.step ? match.step->call.status : TOLVEX_SIM_STATUS_OK;
}

TolvexStatus SessionReplay::StateQuery(ReaderFunction function, int32_t *out,
                                       std::optional<int32_t> ReachedState::*followValue)
{
    const CallMatch match = Serve({function, !out, {}, {}, {}});
    Complete(match);
    if (const std::optional<TolvexStatus> refused = RefusalOf(match))
        return *refused;
    if (match.step) {
        if (out && match.step->call.value)
            *out = *match.step->call.value;
        return match.step->call.status;
    }
    if (!out)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    const std::lock_guard<std::mutex> guard(mutex_);
    *out = (state_.*followValue).value_or(0);
    return TOLVEX_SIM_STATUS_OK;
}

TolvexStatus SessionReplay::OpenDevice(const char *deviceName)
{
    return RecordedStatus({ReaderFunction::OpenDevice,
                           !deviceName,
                           deviceName ? std::optional<std::string>(deviceName) : std::nullopt,
                           {},
                           {}});
}

TolvexStatus SessionReplay::CloseDevice()
{
    return RecordedStatus({ReaderFunction::CloseDevice, false, {}, {}, {}});
}

TolvexStatus SessionReplay::ClearBuffer()
{
    return RecordedStatus({ReaderFunction::ClearBuffer, false, {}, {}, {}});
}

TolvexStatus SessionReplay::GetDeviceState(DeviceState *state)
{
    return StateQuery(ReaderFunction::GetDeviceState, state, &ReachedState::device);
}

TolvexStatus SessionReplay::GetCardDataState(CardDataState *state)
{
    return StateQuery(ReaderFunction::GetCardDataState, state, &ReachedState::cardData);
}

TolvexStatus SessionReplay::GetPID(int32_t *productId)
{
    return StateQuery(ReaderFunction::GetPID, productId, &ReachedState::productId);
}

TolvexStatus SessionReplay::GetCardData(TolvexCardData *cardData)
{
    const CallMatch match = Serve({ReaderFunction::GetCardData, !cardData, {}, {}, {}});
    Complete(match);
    if (const std::optional<TolvexStatus> refused = RefusalOf(match))
        return *refused;
    std::shared_ptr<const TolvexCardData> record;
    TolvexStatus status = TOLVEX_SIM_STATUS_OK;
    if (match.step) {
        record = match.step->call.record;
        status = match.step->call.status;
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
    const CallMatch match = Serve({ReaderFunction::GetCardDataStr,
                                   !buffer || !delimiter,
                                   delimiter ? std::optional<std::string>(delimiter) : std::nullopt,
                                   {},
                                   {}});
    Complete(match);
    if (const std::optional<TolvexStatus> refused = RefusalOf(match))
        return *refused;
    std::optional<std::string> text;
    TolvexStatus status = TOLVEX_SIM_STATUS_OK;
    if (match.step) {
        text = match.step->call.cardText;
        status = match.step->call.status;
    } else {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (delimiter)
            text = state_.TextFor(delimiter);
        status = text ? TOLVEX_SIM_STATUS_OK : TOLVEX_SIM_STATUS_NO_CARD_DATA;
    }
    if (buffer && text && status == TOLVEX_SIM_STATUS_OK)
        CopyBounded(buffer, TOLVEX_CARD_TEXT_SIZE, *text);
    return status;
}

TolvexStatus SessionReplay::SendCommand(const char *command, int32_t length, char *response,
                                        int32_t responseSize)
{
    const size_t usable = command && length > 0 ? strnlen(command, static_cast<size_t>(length)) : 0;
    const std::optional<std::string> bytes =
        command ? std::optional<std::string>(std::string(command, usable)) : std::nullopt;
    const CallMatch match = Serve({ReaderFunction::SendCommand, !command || !response, {}, bytes, {}});
    Complete(match);
    if (const std::optional<TolvexStatus> refused = RefusalOf(match))
        return *refused;
    std::optional<tolvexrec::ProtectedText> reply;
    TolvexStatus status = TOLVEX_SIM_STATUS_OK;
    if (match.step) {
        reply = match.step->call.reply;
        status = match.step->call.status;
    } else {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (bytes)
            reply = state_.ReplyTo(*bytes, matcher_.Key());
        if (!reply)
            return TOLVEX_SIM_STATUS_REPLAY_DEPARTED;
    }
    if (response && responseSize > 0 && reply && status == TOLVEX_SIM_STATUS_OK) {
        if (!reply->text)
            note_("replay: the reply to TolvexSendCommand was recorded without its text, so it comes back "
                  "empty");
        CopyBounded(response, static_cast<size_t>(responseSize), reply->text.value_or(""));
    }
    return status;
}

TolvexStatus SessionReplay::RegisterNotify(ReaderFunction function, StateNotifyFn SessionReplay::*slot,
                                           StateNotifyFn notify, bool keep)
{
    if (keep) {
        const std::lock_guard<std::mutex> guard(mutex_);
        this->*slot = notify;
    }
    return RecordedStatus({function, false, {}, {}, notify != nullptr});
}

TolvexStatus SessionReplay::CardDataStateChangedNotify(CardDataStateNotifyFn notify, bool keep)
{
    return RegisterNotify(ReaderFunction::CardDataStateChangedNotify, &SessionReplay::cardDataNotify_, notify,
                          keep);
}

TolvexStatus SessionReplay::DeviceStateChangedNotify(DeviceStateNotifyFn notify, bool keep)
{
    return RegisterNotify(ReaderFunction::DeviceStateChangedNotify, &SessionReplay::deviceNotify_, notify,
                          keep);
}

std::string SessionReplay::Status()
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

// A recorded session served in place of the device model: each call gets the status and outputs
// the recorded call got, the notifications come where the recording had them, the card records and
// command replies in their recorded order.
//
// The recorded order is kept at any speed. Every call and notification of the recording has its
// place (its seq); the replay lets an event begin only once every event recorded before it has
// begun and every call that had returned before it in the recording has returned in the replay, and
// lets a call return only once every event that began while it was under way has begun. A program's
// threads are mapped to the recorded threads by their first matching call, and each thread's calls
// are matched in that thread's recorded order; a call made inside a notification is matched among
// the calls recorded inside that notification. Waiting for a causally earlier event is bounded:
// when nothing moves for long enough, the event that holds everything up departs, loudly, and the
// replay goes on without it.
//
// A call that departs from the recording (another function, other inputs, or past the end) is
// said on stderr at once and in the journal; in strict mode it returns
// TOLVEX_SIM_STATUS_REPLAY_DEPARTED, in follow mode it is answered from the state the recording
// had reached, or the replay skips ahead to it on its thread.
#pragma once

#include "CallMatcher.h"
#include "ReachedState.h"
#include "ReplayPlan.h"
#include "ReplayOptions.h"
#include "Session.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace tolvexsim::replay {

class SessionReplay
{
public:
    // Adds a line to the simulator's journal. Never called with the replay's own lock held.
    using Note = std::function<void(std::string)>;

    // The session at `request.path`, ready to serve; nullptr with the reason in `error` when it
    // cannot be replayed. `problems` (stderr) hears of every departure, and of a session without
    // its end record.
    static std::unique_ptr<SessionReplay> Load(const ReplayRequest &request, Note note, std::FILE *problems,
                                               std::string &error);

    // The same from a session's events, in the file's order. `key` checks commands recorded keyed;
    // empty: they match by their length.
    static std::unique_ptr<SessionReplay> FromEvents(std::vector<tolvexrec::SessionEvent> events,
                                                     ReplayOptions options, std::string key, Note note,
                                                     std::FILE *problems, std::string &error);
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
    // `keep`: the function is kept for the notifications to come (false where a fault says the
    // call writes nothing).
    TolvexStatus CardDataStateChangedNotify(CardDataStateNotifyFn notify, bool keep = true);
    TolvexStatus DeviceStateChangedNotify(DeviceStateNotifyFn notify, bool keep = true);

    // "OK replaying, strict, speed 0: 12 of 40 calls served, ..."
    std::string Status();
    // Ends the replay for good: calls under way return TOLVEX_SIM_STATUS_REPLAY_ENDED, no
    // notification comes; its thread ends as it is destroyed.
    void Stop();
    // Whether this thread is the replay's own, which delivers the notifications from the library's
    // thread: the replay cannot end on it.
    bool OnItsThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    using Clock = std::chrono::steady_clock;

    using Step = ReplayStep;

    // The recorded call that answers; none when the call departs (or the replay has ended).
    struct CallMatch
    {
        Step *step = nullptr;
        bool ended = false;
    };

    SessionReplay(ReplayPlan plan, ReplayOptions options, std::string key, Note note, std::FILE *problems);

    CallMatch Serve(const ProgramCall &inputs);
    // The seq of the innermost notification this replay is delivering on the calling thread, if any.
    std::optional<int64_t> DeliveringSeq() const;
    // The event at `seq` may begin: those before it have, and every call that returned before it
    // in the recording has returned.
    bool MayBeginLocked(int64_t seq) const;
    // Waits until `ready` holds, the replay ends or stops; when nothing moves for long enough the
    // event that holds everything up departs (RecoverLocked). False when the replay ended first.
    template <typename Ready> bool WaitLocked(std::unique_lock<std::mutex> &lock, Ready ready);
    // False when nothing is left to give up.
    bool RecoverLocked();
    // When, nothing having moved, the event that holds the replay up departs.
    Clock::time_point StallDeadlineLocked() const;
    void BeginLocked(Step &step);
    void ReturnLocked(Step &step);
    void SkipLocked(Step &step);
    void NoteMoveLocked(int64_t recordedMicros);
    // Before a served call returns: its nested notifications, then the events recorded while it
    // was under way.
    void Complete(const CallMatch &match);
    // A call returns once the program's functions for the notifications from the library's thread
    // that began before it returned in the recording have returned too, unless something of such a
    // function is recorded after the call returned: the recording does not say when a function
    // returned, and a call such as a flush, or a close that waits for the library's thread, returned
    // after it. Bounded; never a departure.
    void AwaitNotificationsEndedLocked(std::unique_lock<std::mutex> &lock, const Step &call);
    void Deliver(const Step &notification);
    // `known`: the thread is one of the recording's; `expected`: the recorded call due where the
    // program's came, if any.
    void DepartLocked(const ProgramCall &inputs, const std::string &where, bool known, const Step *expected);
    void SayLocked(const std::string &text, bool loud);
    void FlushNotes();
    void EndLocked();
    void RunNotifications();
    Step &At(int64_t seq) { return steps_[static_cast<size_t>(seq - 1)]; }
    const Step &At(int64_t seq) const { return steps_[static_cast<size_t>(seq - 1)]; }
    Clock::time_point DueLocked(const Step &notification) const;

    // The status and outputs of a call: the recorded ones, or (follow) the recording's state.
    TolvexStatus RecordedStatus(const ProgramCall &inputs);
    TolvexStatus StateQuery(tolvexrec::ReaderFunction function, int32_t *out,
                            std::optional<int32_t> ReachedState::*followValue);
    // A call that departs: strict, TOLVEX_SIM_STATUS_REPLAY_DEPARTED; ended, ..._ENDED; follow:
    // nullopt, to be answered from the state.
    std::optional<TolvexStatus> RefusalOf(const CallMatch &match) const;

    ReplayOptions options_;
    Note note_;
    std::FILE *problems_;
    std::vector<Step> steps_;
    std::vector<int64_t> free_;
    size_t calls_ = 0;
    size_t nestedNotifications_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    CallMatcher matcher_;                            // under mutex_
    int64_t frontier_ = 1;                           // every event before it has begun (or departed)
    std::set<std::pair<int64_t, int64_t>> underWay_; // (returnedBefore, seq) of calls begun, not returned
    size_t nextFree_ = 0;
    std::set<int64_t> unfinished_; // free notifications whose program's function has not returned
    uint64_t moves_ = 0;
    Clock::time_point movedAt_;
    int64_t movedRecordedMicros_ = 0; // the recorded time of the latest point reached
    Clock::time_point anchorAt_;      // when the replay reached it: notifications are timed from there
    size_t served_ = 0;
    size_t deliveredFree_ = 0;
    size_t departures_ = 0;
    size_t answeredFromState_ = 0;
    size_t skipped_ = 0;
    bool complete_ = true;
    bool ended_ = false;
    bool stopping_ = false;
    std::vector<std::string> notes_;
    ReachedState state_;

    // Both notification function types take one state; the program's, kept for delivery.
    using StateNotifyFn = void(TOLVEX_CALL *)(int32_t);
    static_assert(std::is_same_v<StateNotifyFn, CardDataStateNotifyFn> &&
                      std::is_same_v<StateNotifyFn, DeviceStateNotifyFn>,
                  "one function type for both notifications");
    TolvexStatus RegisterNotify(tolvexrec::ReaderFunction function, StateNotifyFn SessionReplay::*slot,
                                StateNotifyFn notify, bool keep);
    StateNotifyFn cardDataNotify_ = nullptr;
    StateNotifyFn deviceNotify_ = nullptr;
    std::thread thread_;
};

} // namespace tolvexsim::replay

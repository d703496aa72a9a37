// The recorded order kept at any speed: a program's calls matched to the recorded ones and let
// begin and return in their recorded places, the notifications delivered where the recording had
// them, the event that holds everything up given up for departed, and what the recording had reached
// followed. The replay's reader functions stand on it (SessionReplay). What it says of departures
// is ReplayDepartures'; the program's notification functions are ProgramNotifications'.
#pragma once

#include "CallMatcher.h"
#include "ProgramNotifications.h"
#include "ReachedState.h"
#include "ReplayDepartures.h"
#include "ReplayOptions.h"
#include "ReplayOrder.h"
#include "ReplayPlan.h"
#include "Session.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvexsim::replay {

class ReplayEngine
{
public:
    // Adds a line to the simulator's journal. Never called with the replay's own lock held.
    using Note = ReplayDepartures::Note;
    using StateNotifyFn = ProgramNotifications::StateNotifyFn;

    // The recorded call that answers; none when the call departs (or the replay has ended).
    struct CallMatch
    {
        ReplayStep *step = nullptr;
        bool ended = false;
    };

    // `key` checks commands recorded keyed; empty: they match by their length. `problems` hears
    // of every departure.
    ReplayEngine(ReplayPlan plan, ReplayOptions options, std::string key, Note note, std::FILE *problems);
    ~ReplayEngine();
    ReplayEngine(const ReplayEngine &) = delete;
    ReplayEngine &operator=(const ReplayEngine &) = delete;

    // The recorded call that answers the program's, begun in its place.
    CallMatch Serve(const ProgramCall &inputs);
    // Before a served call returns: its nested notifications, then the events recorded while it
    // was under way.
    void Complete(const CallMatch &match);
    // A call that departs: strict, TOLVEX_SIM_STATUS_REPLAY_DEPARTED; ended, ..._ENDED; follow:
    // nullopt, to be answered from the state.
    std::optional<TolvexStatus> RefusalOf(const CallMatch &match) const;
    // What `read` makes of the state the recording had reached, under the replay's lock.
    template <typename Read> auto ReadState(Read read)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return read(order_.State());
    }
    const std::string &Key() const { return matcher_.Key(); }
    // The program's function for the notifications of `kind` to come.
    void SetNotify(tolvexrec::NotificationKind kind, StateNotifyFn notify)
    {
        notifications_.Set(kind, notify);
    }
    // The session has no end record: the status says so.
    void MarkIncomplete();

    // "OK replaying, strict, speed 0: 12 of 40 calls served, ..."
    std::string Status();
    // Ends the replay for good: calls under way return TOLVEX_SIM_STATUS_REPLAY_ENDED, no
    // notification comes; its thread ends as it is destroyed.
    void Stop();
    // Whether this thread is the replay's own, which delivers the notifications from the library's
    // thread: the replay cannot end on it.
    bool OnItsThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    using Clock = ReplayOrder::Clock;
    using Step = ReplayStep;

    // Waits until `ready` holds, the replay ends or stops; when nothing moves for long enough the
    // event that holds everything up departs (RecoverLocked). False when the replay ended first.
    template <typename Ready> bool WaitLocked(std::unique_lock<std::mutex> &lock, Ready ready);
    // False when nothing is left to give up.
    bool RecoverLocked();
    // A call returns once the program's functions for the notifications from the library's thread
    // that began before it returned in the recording have returned too, unless something of such a
    // function is recorded after the call returned: the recording does not say when a function
    // returned, and a call such as a flush, or a close that waits for the library's thread, returned
    // after it. Bounded; never a departure.
    void AwaitNotificationsEndedLocked(std::unique_lock<std::mutex> &lock, const Step &call);
    // A departure has been said: the first one ends the replay when stop-on-departure is on.
    void DepartedLocked();
    void EndLocked();
    void RunNotifications();

    ReplayOptions options_;
    std::vector<int64_t> free_;
    size_t calls_ = 0;
    size_t nestedNotifications_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    ReplayOrder order_;   // under mutex_
    CallMatcher matcher_; // under mutex_
    size_t nextFree_ = 0;
    std::set<int64_t> unfinished_; // free notifications whose program's function has not returned
    size_t deliveredFree_ = 0;
    ReplayDepartures departures_; // under mutex_, but for Flush
    bool complete_ = true;
    bool ended_ = false;
    bool stopping_ = false;

    ProgramNotifications notifications_;
    std::thread thread_;
};

} // namespace tolvexsim::replay

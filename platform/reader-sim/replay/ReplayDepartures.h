// What the replay says where the program departs from the recording, where it gives up an event
// that holds everything up, and where the recording surprises it: loud lines on stderr at once,
// and every line in the journal once the replay's lock is let go of (Flush); the departures
// counted for the status. Called under the replay's lock, but for Flush.
#pragma once

#include "CallMatcher.h"
#include "ReplayOptions.h"
#include "ReplayPlan.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tolvexsim::replay {

class ReplayDepartures
{
public:
    // Adds a line to the simulator's journal. Never called with a lock of the replay's held.
    using Note = std::function<void(std::string)>;

    ReplayDepartures(ReplayMode mode, Note note, std::FILE *problems);

    // The call under way that should have returned `waited` ago is given up as returned.
    void CallOverdue(const ReplayStep &late, std::chrono::steady_clock::duration waited);
    // The event due `waited` ago that did not come (a call) or could not be delivered is skipped.
    void EventMissing(const ReplayStep &missing, std::chrono::steady_clock::duration waited);
    // The program's call matches no recorded call `where` it came; `known`: the thread is one of
    // the recording's; `expected`: the recorded call due there, if any. Strict: it returns
    // TOLVEX_SIM_STATUS_REPLAY_DEPARTED; follow: it is answered from the recording's state.
    void CallDeparted(const ProgramCall &inputs, const std::string &where, bool known,
                      const ReplayStep *expected);
    // Follow: the program went on to `target`, past the recorded call `skipped`.
    void CallSkipped(const ReplayStep &skipped, const ReplayStep &target);
    // The recording has `call` begun, never returned.
    void NeverReturned(const ReplayStep &call);
    // `call` returns while the function of the notification at `notificationSeq` has not, which
    // in the recording it had. Said in the journal only.
    void ReturnedBeforeNotification(const ReplayStep &call, int64_t notificationSeq);
    // The first departure ended the replay (stop-on-departure).
    void ReplayEnded();

    // Hands the lines said so far to the journal. Called with no lock of the replay's held.
    void Flush();

    size_t Departures() const { return departures_; }
    size_t AnsweredFromState() const { return answeredFromState_; }
    size_t Skipped() const { return skipped_; }

private:
    void Say(const std::string &text, bool loud);
    const char *Mode() const { return mode_ == ReplayMode::Strict ? "strict" : "follow"; }

    ReplayMode mode_;
    Note note_;
    std::FILE *problems_;
    size_t departures_ = 0;
    size_t answeredFromState_ = 0;
    size_t skipped_ = 0;
    std::mutex notesMutex_;
    std::vector<std::string> notes_;
};

} // namespace tolvexsim::replay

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

#include "ReplayEngine.h"
#include "ReplayOptions.h"
#include "Session.h"
#include "TolvexFunctions.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

    // The reader functions, each answered as the recording has it; a registration keeps the function
    // for the notifications to come.
    TOLVEX_READER_FUNCTIONS(TOLVEX_READER_METHOD)
    // A registration answered as the recording has it, its function not kept (where a fault says
    // the call writes nothing).
    TolvexStatus RegistrationNotKept(tolvexrec::ReaderFunction registration, bool functionGiven);

    // "OK replaying, strict, speed 0: 12 of 40 calls served, ..."
    std::string Status();
    // Ends the replay for good: calls under way return TOLVEX_SIM_STATUS_REPLAY_ENDED, no
    // notification comes; its thread ends as it is destroyed.
    void Stop();
    // Whether this thread is the replay's own, which delivers the notifications from the library's
    // thread: the replay cannot end on it.
    bool OnItsThread() const { return engine_.OnItsThread(); }

private:
    using StateNotifyFn = ReplayEngine::StateNotifyFn;
    using CallMatch = ReplayEngine::CallMatch;

    SessionReplay(ReplayPlan plan, ReplayOptions options, std::string key, Note note, std::FILE *problems);

    // The status and outputs of a call: the recorded ones, or (follow) the recording's state.
    TolvexStatus RecordedStatus(const ProgramCall &inputs);
    TolvexStatus StateQuery(tolvexrec::ReaderFunction function, int32_t *out,
                            std::optional<int32_t> ReachedState::*followValue);
    TolvexStatus RegisterNotify(tolvexrec::ReaderFunction function, tolvexrec::NotificationKind kind,
                                StateNotifyFn notify);

    Note note_;
    ReplayEngine engine_;
};

} // namespace tolvexsim::replay

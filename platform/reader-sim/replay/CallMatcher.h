// The recorded calls a program's call is matched among. A program's threads are mapped to the
// recorded threads by their first matching call, and each thread's calls are matched in that
// thread's recorded order; a call made inside a notification is matched among the calls recorded
// inside that notification. Not thread-safe: the replay calls it under its lock.
#pragma once

#include "ReplayPlan.h"
#include "Session.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvexsim::replay {

// What the program passed, to match against the recorded call.
struct ProgramCall
{
    tolvexrec::ReaderFunction function;
    bool nullArgument = false;
    std::optional<std::string> text; // device name or delimiter
    std::optional<std::string> command;
    std::optional<bool> callbackSet;
};

class CallMatcher
{
public:
    // `steps` outlives the matcher. `key` checks commands recorded keyed; empty: they match by
    // their length.
    CallMatcher(const std::vector<ReplayStep> &steps, std::map<int64_t, std::deque<int64_t>> threadCalls,
                std::map<int64_t, std::deque<int64_t>> notifyCalls, std::string key);

    // The recorded calls the calling thread's next call is matched among: those of the notification
    // at `delivering` when the call is made inside it, else those of the thread's recorded thread,
    // mapping the thread to one by this first call when it has none yet; nullptr when no recorded
    // thread begins so. `where` says which, for a departure.
    std::deque<int64_t> *QueueFor(const ProgramCall &inputs, std::optional<int64_t> delivering,
                                  std::string &where);
    bool Matches(const tolvexrec::CallEvent &call, const ProgramCall &inputs) const;
    const std::string &Key() const { return key_; }

private:
    // Maps the calling thread to the recorded thread, not yet taken, that began first with this call.
    std::deque<int64_t> *Map(const ProgramCall &inputs, std::string &where);
    bool CommandMatches(const tolvexrec::ProtectedText &recorded, const std::string &command) const;
    const ReplayStep &At(int64_t seq) const { return steps_[static_cast<size_t>(seq - 1)]; }

    const std::vector<ReplayStep> &steps_;
    std::map<int64_t, std::deque<int64_t>> threadCalls_; // by recorded thread, outside notifications
    std::map<int64_t, std::deque<int64_t>> notifyCalls_; // by the notification whose function made them
    std::string key_;
    std::map<std::thread::id, int64_t> threadOf_;
    std::set<int64_t> claimed_;
};

} // namespace tolvexsim::replay

// Where the replay has taken the recording: which events have begun and returned, the first not
// yet begun, and when it last moved, by the clock and in the recording's time. Every event of the
// recording has its place (its seq); an event begins only once every event before it has begun and
// every call that had returned before it in the recording has returned. Not thread-safe: the
// replay uses it under its lock, and each move wakes whoever waits on `changed`.
#pragma once

#include "ReachedState.h"
#include "ReplayOptions.h"
#include "ReplayPlan.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace tolvexsim::replay {

// How long nothing may move before the event that holds the replay up departs, beyond the time
// the recording took to come to it: strict waits for a slow thread, follow sooner goes on.
inline constexpr std::chrono::milliseconds kStrictStall{5000};
inline constexpr std::chrono::milliseconds kFollowStall{1000};

class ReplayOrder
{
public:
    using Clock = std::chrono::steady_clock;

    ReplayOrder(std::vector<ReplayStep> steps, const ReplayOptions &options,
                std::condition_variable &changed);

    ReplayStep &At(int64_t seq) { return steps_[static_cast<size_t>(seq - 1)]; }
    const ReplayStep &At(int64_t seq) const { return steps_[static_cast<size_t>(seq - 1)]; }
    const std::vector<ReplayStep> &Steps() const { return steps_; }
    int64_t Size() const { return static_cast<int64_t>(steps_.size()); }
    // Every event before it has begun (or departed).
    int64_t Frontier() const { return frontier_; }

    // The event at `seq` may begin: those before it have, and every call that returned before it
    // in the recording has returned.
    bool MayBegin(int64_t seq) const;
    void Begin(ReplayStep &step);
    // A call given up for departed meanwhile stays so.
    void Return(ReplayStep &step);
    void Skip(ReplayStep &step);
    // The call under way that holds the replay up: it should have returned before the frontier.
    ReplayStep *OverdueCall();

    // When a notification from the library's thread is due, at the replay's speed.
    Clock::time_point Due(const ReplayStep &notification) const;
    // When, nothing having moved, the event that holds the replay up departs.
    Clock::time_point StallDeadline() const;
    uint64_t Moves() const { return moves_; }
    Clock::time_point MovedAt() const { return movedAt_; }

    // What the recording had reached by the events begun or skipped.
    ReachedState &State() { return state_; }
    // The recorded calls begun.
    size_t Served() const { return served_; }

private:
    void NoteMove(int64_t recordedMicros);

    std::vector<ReplayStep> steps_;
    ReplayOptions options_;
    std::condition_variable &changed_;
    int64_t frontier_ = 1;
    std::set<std::pair<int64_t, int64_t>> underWay_; // (returnedBefore, seq) of calls begun, not returned
    uint64_t moves_ = 0;
    Clock::time_point movedAt_;
    int64_t movedRecordedMicros_ = 0; // the recorded time of the latest point reached
    Clock::time_point anchorAt_;      // when the replay reached it: notifications are timed from there
    size_t served_ = 0;
    ReachedState state_;
};

} // namespace tolvexsim::replay

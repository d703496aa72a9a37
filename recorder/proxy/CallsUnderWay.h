// The calls into the reader library that have begun and not yet returned, so that a hang, a crash
// or the process's end can still put them into the file. A fixed table without locks: a call
// takes a free place as it begins and leaves it as it returns, and a crash handler may read it.
#pragma once

#include "Session.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tolvexrec {

class CallsUnderWay
{
public:
    // The place taken, or kNoPlace when every place is taken (the call is then not tracked).
    static constexpr size_t kNoPlace = SIZE_MAX;
    size_t Begin(const BeganEvent &call) noexcept;
    void End(size_t place) noexcept;

    // The calls under way that began at or before `startedBy` (every call: INT64_MAX) and have not
    // been reported yet, in seq order.
    std::vector<BeganEvent> Unreported(int64_t startedBy) const;
    // Once its began line is where the file's writer keeps it: not returned by Unreported again.
    void MarkReported(int64_t seq) noexcept;
    // Unreported and marked at once: each is reported once.
    std::vector<BeganEvent> TakeUnreported(int64_t startedBy);

private:
    struct Place
    {
        std::atomic<int64_t> seq{0}; // 0: free
        std::atomic<int64_t> atMicros{0};
        std::atomic<int64_t> thread{0};
        std::atomic<int> function{0};
        std::atomic<int64_t> reportedSeq{0};
    };
    std::array<Place, 256> places_;
};

} // namespace tolvexrec

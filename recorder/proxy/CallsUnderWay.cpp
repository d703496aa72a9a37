#include "CallsUnderWay.h"

#include <algorithm>

namespace tolvexrec {

size_t CallsUnderWay::Begin(const BeganEvent &call) noexcept
{
    for (size_t place = 0; place < places_.size(); ++place) {
        Place &p = places_[place];
        int64_t free = 0;
        // Taken with a seq no call has, then filled in, then given the call's seq: a reader sees the
        // call's seq only once its fields are there.
        if (!p.seq.compare_exchange_strong(free, -1, std::memory_order_acquire))
            continue;
        p.atMicros.store(call.atMicros, std::memory_order_relaxed);
        p.thread.store(call.thread, std::memory_order_relaxed);
        p.function.store(static_cast<int>(call.function), std::memory_order_relaxed);
        p.seq.store(call.seq, std::memory_order_release);
        return place;
    }
    return kNoPlace;
}

void CallsUnderWay::End(size_t place) noexcept
{
    if (place < places_.size())
        places_[place].seq.store(0, std::memory_order_release);
}

std::vector<BeganEvent> CallsUnderWay::Unreported(int64_t startedBy) const
{
    std::vector<BeganEvent> calls;
    for (const Place &p : places_) {
        const int64_t seq = p.seq.load(std::memory_order_acquire);
        if (seq <= 0 || p.reportedSeq.load(std::memory_order_relaxed) == seq)
            continue;
        BeganEvent call;
        call.seq = seq;
        call.atMicros = p.atMicros.load(std::memory_order_relaxed);
        call.thread = p.thread.load(std::memory_order_relaxed);
        call.function = static_cast<ReaderFunction>(p.function.load(std::memory_order_relaxed));
        // The place may have been left and taken again meanwhile: then it is another call's.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (p.seq.load(std::memory_order_acquire) != seq || call.atMicros > startedBy)
            continue;
        calls.push_back(call);
    }
    std::sort(calls.begin(), calls.end(),
              [](const BeganEvent &a, const BeganEvent &b) { return a.seq < b.seq; });
    return calls;
}

void CallsUnderWay::MarkReported(int64_t seq) noexcept
{
    for (Place &p : places_)
        if (p.seq.load(std::memory_order_acquire) == seq)
            p.reportedSeq.store(seq, std::memory_order_relaxed);
}

std::vector<BeganEvent> CallsUnderWay::TakeUnreported(int64_t startedBy)
{
    std::vector<BeganEvent> calls = Unreported(startedBy);
    for (const BeganEvent &call : calls)
        MarkReported(call.seq);
    return calls;
}

} // namespace tolvexrec

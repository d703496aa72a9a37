// The one recorder of a process: the reader library it forwards to, the session it writes, its
// clock and its numbering of calls and threads. Made by the first call into the proxy, from the
// environment of that moment.
#pragma once

#include "SessionWriter.h"
#include "TargetLibrary.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace tolvexrec {

// What every reader function returns when the proxy has no reader library to forward to.
constexpr TolvexStatus kNoReaderLibraryStatus = -1;

class Recorder
{
public:
    // nullptr only where not even the recorder could be made (out of memory).
    static Recorder *Instance() noexcept;

    bool HasTarget() const { return hasTarget_; }
    const TargetFunctions &Target() const { return target_; }

    int64_t Micros() const;
    int64_t NextSeq() { return nextSeq_.fetch_add(1, std::memory_order_relaxed); }
    // The seq the next event to begin will get.
    int64_t UpcomingSeq() const { return nextSeq_.load(std::memory_order_relaxed); }
    // 1 for the first thread that calls in or is notified, 2 for the next, and so on.
    static int64_t ThreadNumber();

    void Add(EventAsSeen event);
    // Waits until every event so far is in the file: at the device's close, so that a process
    // that ends soon after (whose threads the system may stop at once) loses nothing.
    void Flush();
    // Writes what is left and ends the writer; later events are dropped.
    void Finish();
    // As a Windows process ends (see SessionWriter::WriteRestAtExit).
    static void FinishAtExit();

private:
    Recorder();

    TargetFunctions target_;
    bool hasTarget_ = false;
    std::unique_ptr<SessionWriter> writer_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<int64_t> nextSeq_{1};
};

} // namespace tolvexrec

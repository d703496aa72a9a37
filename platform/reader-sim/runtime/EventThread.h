// The simulator's own thread: it delivers the notifications queued for it, runs storms (bursts of
// state changes and swipes) and the autopilot (a sample swipe every so often while the device is
// open). It runs under the simulator's lock and lets go of it between two pieces of work whenever
// another thread waits, so that callers are never shut out.
//
// Every piece of work from another thread takes the next number when it is given; what the thread
// causes while doing a piece (a notification whose function clears the buffer) takes that piece's
// number. A flush waits only for the numbers given out before it, so it ends in bounded time
// however much work other threads add after it, yet never before what it waited for has settled.
#pragma once

#include "FairRecursiveMutex.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <thread>

namespace tolvexsim {

class EventThread
{
public:
    // What the work is, done for the thread by the simulator; each is called on the thread with
    // the lock held, and may let go of it while notifying.
    class Work
    {
    public:
        virtual ~Work() = default;
        // Delivers the oldest queued notification; false when none is queued.
        virtual bool DeliverQueued(SimLock &lock) = 0;
        virtual void ToggleConnection(SimLock &lock, bool holdLock) = 0;
        virtual void SwipeSample(SimLock &lock, int number, bool holdLock) = 0;
        virtual bool DeviceOpen() const = 0;
        virtual bool ReadsCards() const = 0;
    };

    EventThread(FairRecursiveMutex &mutex, Work &work);
    EventThread(const EventThread &) = delete;
    EventThread &operator=(const EventThread &) = delete;
    // Stops the thread and waits for it.
    ~EventThread() { Stop(); }

    // The rest are called with the lock held, except Stop.

    // So many notifications were queued for the thread.
    void NotificationsQueued(uint64_t count);
    // A sample swipe every `intervalMs` while the device is open, from now on; 0 stops it.
    void SetAutopilot(int32_t intervalMs);
    // The device has just been opened: the autopilot's first swipe is one interval away.
    void DeviceOpened();
    // Adds to the storm that many device-state changes and swipes, which take turns while both
    // last; every other pair is delivered holding the lock whatever hold-lock says.
    void AddStorm(uint64_t stateChanges, uint64_t swipes);

    // Waits until the work given before this call has been done or cancelled. Returns at once on
    // the thread itself or inside a notification, where waiting could never end.
    void WaitUntilDone(SimLock &lock);
    // Cancels the storm, the autopilot and the queued notifications (which the caller drops), and
    // waits for the piece of work in progress, wakes every waiting flush.
    void Cancel(SimLock &lock);

    // For unload: stops the thread for good and waits for it (unless called on it). Work given
    // from then on is never done. Called without the lock.
    void Stop();
    bool Stopped() const { return stopping_; }

    // How many pieces of work are still to do.
    uint64_t Pending() const;

private:
    using Clock = std::chrono::steady_clock;

    void EnsureRunning();
    void Run();
    // Does one piece of work; false when there is none due.
    bool DoOne(SimLock &lock);
    bool MayWait() const;
    // The number for work given now: a new one, or, on this thread, the piece in progress's.
    uint64_t NumberForNewWork();
    void Given(uint64_t number, uint64_t count);
    void Done(uint64_t number);

    FairRecursiveMutex &mutex_;
    Work &work_;
    std::condition_variable_any wake_;
    std::condition_variable_any progress_;

    uint64_t lastNumber_ = 0;
    // How many pieces of each number are still to do.
    std::map<uint64_t, uint64_t> pending_;
    // The numbers of the queued notifications, oldest first, as the simulator queued them.
    std::deque<uint64_t> queuedNumbers_;
    struct StormPart
    {
        uint64_t number;
        uint64_t steps;
    };
    std::deque<StormPart> stormParts_;
    bool busy_ = false;
    uint64_t inProgress_ = 0;

    uint64_t stormStateChanges_ = 0;
    uint64_t stormSwipes_ = 0;
    uint64_t stormStep_ = 0;

    int32_t autopilotMs_ = 0;
    Clock::time_point nextAutopilotSwipe_;
    int autopilotCard_ = 0;

    std::thread thread_;
    std::thread::id threadId_;
    bool stopping_ = false;
};

// Keeps the library in memory for the rest of the process once a thread of its own runs, so that
// nothing unloads code such a thread is executing (Windows, where the loader's lock forbids
// joining a thread at unload; elsewhere the thread is joined at unload instead).
void KeepLibraryLoaded();

} // namespace tolvexsim

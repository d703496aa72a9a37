/*
 * Runs queued notifications, storm steps and autopilot swipes on one thread, started when work
 * first needs it. Callers add work under the simulator's lock and signal wake_; Run does one piece
 * at a time through DoOne, counts it off in pending_ and signals progress_ for flushes and
 * cancels. Both condition variables wait on the simulator's lock, which guards the shared counters
 * and queues.
 */
#include "EventThread.h"

#include "Notifier.h"
#include "SampleCards.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tolvexsim {

void KeepLibraryLoaded()
{
#ifdef _WIN32
    HMODULE self = nullptr;
    // The function's own address tells Windows which module to pin.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&KeepLibraryLoaded), &self);
#endif
}

EventThread::EventThread(FairRecursiveMutex &mutex, Work &work) : mutex_(mutex), work_(work)
{}

uint64_t EventThread::NumberForNewWork()
{
    // If piece 5 causes a notification, that also counts under 5, so a flush waiting for 5 waits
    // for it as well.
    return busy_ && std::this_thread::get_id() == threadId_ ? inProgress_ : ++lastNumber_;
}

void EventThread::Given(uint64_t number, uint64_t count)
{
    pending_[number] += count;
}

void EventThread::Done(uint64_t number)
{
    const auto found = pending_.find(number);
    // Finished numbers must leave the map, because WaitUntilDone takes its first key as the oldest
    // unfinished work.
    if (found != pending_.end() && --found->second == 0)
        pending_.erase(found);
}

uint64_t EventThread::Pending() const
{
    uint64_t count = 0;
    for (const auto &[number, pieces] : pending_)
        count += pieces;
    return count;
}

void EventThread::NotificationsQueued(uint64_t count)
{
    if (count == 0)
        return;
    const uint64_t number = NumberForNewWork();
    Given(number, count);
    // One entry for each notification, all with the same number: three under number 8 make
    // pending_[8] 3, and each delivery takes one off.
    queuedNumbers_.insert(queuedNumbers_.end(), count, number);
    EnsureRunning();
    wake_.notify_all();
}

void EventThread::SetAutopilot(int32_t intervalMs)
{
    autopilotMs_ = intervalMs;
    nextAutopilotSwipe_ = Clock::now() + std::chrono::milliseconds(intervalMs);
    if (intervalMs > 0)
        EnsureRunning();
    // The thread may be asleep until an older deadline, or with none at all.
    wake_.notify_all();
}

void EventThread::DeviceOpened()
{
    nextAutopilotSwipe_ = Clock::now() + std::chrono::milliseconds(autopilotMs_);
    wake_.notify_all();
}

void EventThread::AddStorm(uint64_t stateChanges, uint64_t swipes)
{
    // 64 bits: a count no run of commands can overflow.
    const uint64_t steps = stateChanges + swipes;
    if (steps == 0)
        return;
    stormStateChanges_ += stateChanges;
    stormSwipes_ += swipes;
    const uint64_t number = NumberForNewWork();
    Given(number, steps);
    stormParts_.push_back({number, steps});
    EnsureRunning();
    wake_.notify_all();
}

bool EventThread::MayWait() const
{
    return !Notifier::InsideNotification() && std::this_thread::get_id() != threadId_;
}

void EventThread::WaitUntilDone(SimLock &lock)
{
    if (!MayWait())
        return;
    // Fixed before the wait, so later work cannot extend it. With target 5, pending numbers 5 and
    // 7 keep it waiting; 7 alone lets it return.
    const uint64_t target = lastNumber_;
    progress_.wait(lock, [&] { return pending_.empty() || pending_.begin()->first > target || stopping_; });
}

void EventThread::Cancel(SimLock &lock)
{
    stormStateChanges_ = 0;
    stormSwipes_ = 0;
    stormStep_ = 0;
    autopilotMs_ = 0;
    autopilotCard_ = 0;
    queuedNumbers_.clear();
    stormParts_.clear();
    pending_.clear();
    // The piece in progress still ends with a call to Done, so it goes back into the emptied map
    // and a flush keeps waiting for it.
    if (busy_)
        Given(inProgress_, 1);
    progress_.notify_all();
    if (MayWait())
        progress_.wait(lock, [&] { return !busy_ || stopping_; });
}

void EventThread::Stop()
{
    {
        // Let go before the join: Run needs this lock to see stopping_ and return.
        const SimLock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        progress_.notify_all();
    }
    if (thread_.joinable() && std::this_thread::get_id() != threadId_)
        thread_.join();
}

void EventThread::EnsureRunning()
{
    if (thread_.joinable() || stopping_)
        return;
    KeepLibraryLoaded();
    // The caller holds the lock, so Run cannot get past its first line until threadId_ is set.
    thread_ = std::thread(&EventThread::Run, this);
    threadId_ = thread_.get_id();
}

bool EventThread::DoOne(SimLock &lock)
{
    // Queued notifications go before storm steps, and the autopilot gets a turn only when both are
    // empty.
    if (!queuedNumbers_.empty()) {
        inProgress_ = queuedNumbers_.front();
        queuedNumbers_.pop_front();
        // Set before the work starts, as the work may let go of the lock and let Cancel look at
        // it.
        busy_ = true;
        work_.DeliverQueued(lock);
        return true;
    }
    if (!stormParts_.empty()) {
        inProgress_ = stormParts_.front().number;
        if (--stormParts_.front().steps == 0)
            stormParts_.pop_front();
        busy_ = true;
        const uint64_t step = stormStep_++;
        // Steps 0 and 1 do not ask for the lock to be held, 2 and 3 do, 4 and 5 do not, so both
        // kinds of step meet both ways of delivery.
        const bool holdLock = (step / 2) % 2 == 1;
        // Even steps change the connection and odd ones swipe; once one kind runs out, the other
        // takes every step.
        if (stormStateChanges_ > 0 && (stormSwipes_ == 0 || step % 2 == 0)) {
            --stormStateChanges_;
            work_.ToggleConnection(lock, holdLock);
        } else {
            --stormSwipes_;
            // Uses the count left after this swipe, so the samples run downwards and the storm's
            // last swipe, with 0 left, is sample 1.
            work_.SwipeSample(lock, static_cast<int>(stormSwipes_ % kSampleCardCount) + 1, holdLock);
        }
        return true;
    }
    if (autopilotMs_ > 0 && work_.DeviceOpen() && Clock::now() >= nextAutopilotSwipe_) {
        inProgress_ = ++lastNumber_;
        Given(inProgress_, 1);
        busy_ = true;
        // A reader that is not connected reads no card: the autopilot skips its turn.
        if (work_.ReadsCards()) {
            // Goes from 0 to 1 on the first swipe, and from kSampleCardCount back to 1.
            autopilotCard_ = autopilotCard_ % kSampleCardCount + 1;
            work_.SwipeSample(lock, autopilotCard_, false);
        }
        // Counted from the end of this turn, so slow notification functions do not make swipes
        // pile up.
        nextAutopilotSwipe_ = Clock::now() + std::chrono::milliseconds(autopilotMs_);
        return true;
    }
    return false;
}

void EventThread::Run()
{
    SimLock lock(mutex_);
    while (!stopping_) {
        const bool didWork = DoOne(lock);
        busy_ = false;
        if (didWork) {
            Done(inProgress_);
            progress_.notify_all();
            // The lock is fair: letting go puts this thread behind every caller now waiting.
            if (mutex_.Waiters() > 0) {
                lock.unlock();
                lock.lock();
            }
            continue;
        }
        progress_.notify_all();
        // A copy: the wait reads its deadline again after letting go of the lock.
        const Clock::time_point due = nextAutopilotSwipe_;
        if (autopilotMs_ > 0 && work_.DeviceOpen())
            wake_.wait_until(lock, due);
        else
            wake_.wait(lock);
    }
}

} // namespace tolvexsim

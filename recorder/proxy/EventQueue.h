// The hand-over between the program's threads and the session's writer: two buffers, one filled
// by the program's threads while the writer writes the other as its batch. Bounded: a program
// that calls faster than the file takes its events waits, only while the queue holds its most.
// Laid out so that a Windows process's end, which finds every other thread stopped wherever it
// was (holding the lock, in the middle of an add), finds every event still held without a lock.
#pragma once

#include "EventAsSeen.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tolvexrec {

class LineWriter;

class EventQueue
{
public:
    // `lines` says when the file takes nothing more: an event added after that is only counted.
    explicit EventQueue(const LineWriter &lines);
    EventQueue(const EventQueue &) = delete;
    EventQueue &operator=(const EventQueue &) = delete;

    // Called on the program's threads; waits only while the queue holds its most.
    void Add(EventAsSeen event);
    // Waits until everything added so far is written.
    void WaitUntilWritten();
    // The events added once nothing more was written. Without the lock: at a Windows process's
    // end a stopped thread may hold it.
    int64_t DroppedUnqueued() const { return droppedUnqueued_.load(); }

    // The session's last turn is asked for: the writer's wait, and every other, ends. False where
    // it had been asked for already.
    bool Stop();
    // The same as a Windows process ends, when a stopped thread may hold the lock: none is taken.
    void StopWithoutLock() { stopping_ = true; }

    // A crash handler claims the crash turn (false where it was claimed already): from then on
    // nothing is added, and nobody waits for the writer.
    bool ClaimCrash();
    // Then asks for it, once what the writer writes as the crash's line is in place.
    void AskForCrashTurn() { crash_ = 1; }
    bool CrashWritten() const { return crash_ == 2; }
    bool CrashClaimed() const { return crash_ != 0; }

    // The writer's turn, found under the queue's lock and holding it until TakeBatch, and again
    // from ReleaseBatch to its end: what woke the writer, and the buffer the program's threads
    // filled.
    class Turn
    {
    public:
        bool Last() const { return last_; }                 // the session is stopping
        bool Crashed() const { return crashed_; }           // a crash handler waits for the file
        bool CrashWritten() const { return crashWritten_; } // nothing is written any more
        // Puts a began line after the events added, while the buffer has room (it is never
        // moved); false where it has none.
        bool AddBegan(const BeganEvent &call);

    private:
        friend class EventQueue;
        std::unique_lock<std::mutex> lock_;
        std::vector<EventAsSeen> *filled_ = nullptr;
        unsigned filledIndex_ = 0;
        size_t added_ = 0; // the events the program's threads added to it
        bool last_ = false;
        bool crashed_ = false;
        bool crashWritten_ = false;
    };
    // On the writer's thread: waits `interval` at most for a reason to write.
    Turn AwaitTurn(std::chrono::milliseconds interval);
    // Makes the filled buffer the batch, and the other the one filled, and lets the lock go.
    const std::vector<EventAsSeen> &TakeBatch(Turn &turn);
    // The batch is written: from now on the process's end passes it by.
    void PassBatch(const Turn &turn);
    // Empties the batch, then, under the lock again, counts its events written and wakes who waits
    // for them; after a crash's turn, marks the crash written.
    void ReleaseBatch(Turn &turn);

    // As a Windows process ends: every event still held, those of the batch from `batchWritten`
    // on (the writer's batch, where it was writing one), then those added since, in order.
    std::vector<EventAsSeen> LeftAtExit(size_t batchWritten);

private:
    // The state word: which buffer the program's threads fill, and whether the other holds a batch
    // the writer is writing. Both change in one store.
    static constexpr unsigned kFillingMask = 1;
    static constexpr unsigned kBatchLive = 2;

    std::vector<EventAsSeen> &Filling();

    const LineWriter &lines_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    // Reserved for the longest queue at the start, so that adding an event never moves the others:
    // a thread stopped while it adds leaves the buffer whole.
    std::vector<EventAsSeen> buffers_[2];
    std::atomic<unsigned> state_{0};
    size_t queuedBytes_ = 0;
    uint64_t added_ = 0;
    uint64_t done_ = 0;
    std::atomic<int64_t> droppedUnqueued_{0}; // added once nothing more is written
    std::atomic<bool> stopping_{false};
    std::atomic<int> crash_{0}; // -1: claimed, 1: asked for, 2: written
};

} // namespace tolvexrec

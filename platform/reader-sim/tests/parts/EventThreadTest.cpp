// The event thread, with a stand-in for the simulator's work: queued notifications first, storms
// taking turns, the autopilot, and flushes and cancels that end in bounded time under any load.
#include "EventThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using tolvexsim::EventThread;
using tolvexsim::FairRecursiveMutex;
using tolvexsim::SimLock;

// An upper bound for waits that normally end far sooner. It only decides how long a failing test
// takes to give up.
constexpr auto kGenerousWait = std::chrono::seconds(10);

// Writes each turn down as a short text: N1 is notification 1, T a toggle, S3 a swipe of sample 3,
// and a trailing ! means the turn was asked to hold the lock.
class RecordingWork : public EventThread::Work
{
public:
    explicit RecordingWork(FairRecursiveMutex &mutex) : mutex_(mutex) {}

    // Returns false on an empty queue, so the caller learns that nothing was delivered. The number
    // is copied and popped before the lock is let go, because other threads may push to the queue
    // during the sleep.
    bool DeliverQueued(SimLock &lock) override
    {
        if (queued.empty())
            return false;
        const int number = queued.front();
        queued.pop_front();
        // As a notification's function would: unlocked, slowly, then calling back in.
        if (causeWhileDelivering) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The lock must be back before the function runs, since it changes the queue and tells
            // the thread about it.
            lock.lock();
            causeWhileDelivering(number);
        }
        // Recorded only after the function has returned, so whatever it causes is already queued
        // when this entry appears.
        Record("N" + std::to_string(number));
        return true;
    }
    void ToggleConnection(SimLock &, bool holdLock) override { Record(holdLock ? "T!" : "T"); }
    void SwipeSample(SimLock &, int number, bool holdLock) override
    {
        Record("S" + std::to_string(number) + (holdLock ? "!" : ""));
    }
    bool DeviceOpen() const override { return open; }
    bool ReadsCards() const override { return connected; }

    // All under the lock.
    std::deque<int> queued;
    std::vector<std::string> done;
    bool open = false;
    bool connected = true;
    // Called on the thread while a queued notification is delivered, with the lock held.
    std::function<void(int)> causeWhileDelivering;
    // Once one record is made without the lock this stays false, so a single check at the end of a
    // test covers every turn.
    bool lockAlwaysHeld = true;
    // Switched off for the storm of billions of turns, where one string for each turn run would
    // pile up in memory.
    bool keepRecords = true;

private:
    void Record(std::string what)
    {
        lockAlwaysHeld = lockAlwaysHeld && mutex_.HeldByThisThread();
        if (keepRecords)
            done.push_back(std::move(what));
    }

    FairRecursiveMutex &mutex_;
};

class EventThreadTest : public ::testing::Test
{
protected:
    // Runs a flush on a thread of its own; the future is ready once it returned.
    std::future<void> FlushElsewhere()
    {
        // The lock is taken on the new thread, so a caller that holds it keeps the flush from
        // starting. The future's destructor also blocks until the flush has returned, so a test
        // must let the flush end before leaving scope.
        return std::async(std::launch::async, [this] {
            SimLock lock(mutex);
            thread.WaitUntilDone(lock);
        });
    }

    FairRecursiveMutex mutex;
    RecordingWork work{mutex};
    // Declared last, so it is built after the mutex and the work it is given and destroyed before
    // them. Keep this order.
    EventThread thread{mutex, work};
};

TEST_F(EventThreadTest, DeliversQueuedNotificationsBeforeAStormWhoseTurnsHoldEveryOtherPair)
{
    // Held from before the storm is added until WaitUntilDone lets turns run. The thread therefore
    // finds the storm and both notifications together, and the order in the record does not depend
    // on timing.
    SimLock lock(mutex);
    thread.AddStorm(3, 3);
    work.queued = {1, 2};
    // The count matches the two numbers just put in the queue. Pending returning to 0 at the end
    // shows that the count and the deliveries agree.
    thread.NotificationsQueued(2);
    thread.WaitUntilDone(lock);
    // The storm was given first but runs after N1 and N2. Its three pairs are T S3, T! S2! and T
    // S1: the swipe number counts down from 3, and only the middle pair holds the lock.
    EXPECT_EQ(work.done, (std::vector<std::string>{"N1", "N2", "T", "S3", "T!", "S2!", "T", "S1"}));
    EXPECT_TRUE(work.lockAlwaysHeld);
    EXPECT_EQ(thread.Pending(), 0u);
}

TEST_F(EventThreadTest, TheAutopilotSwipesTheCardsInTurnWhileTheDeviceIsOpen)
{
    SimLock lock(mutex);
    work.open = true;
    thread.SetAutopilot(1);
    const bool sawThree = [&] {
        const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
        // The record is read only with the lock held, and the lock is let go for 2 ms each round
        // so that the autopilot can take its turn.
        while (work.done.size() < 3 && std::chrono::steady_clock::now() < deadline) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            lock.lock();
        }
        return work.done.size() >= 3;
    }();
    // Switched off before the assertion, which leaves the test at once when it fails. More than
    // three swipes may have been recorded by then, so only the first three are compared.
    thread.SetAutopilot(0);
    ASSERT_TRUE(sawThree);
    EXPECT_EQ(std::vector<std::string>(work.done.begin(), work.done.begin() + 3),
              (std::vector<std::string>{"S1", "S2", "S3"}));
}

// An open reader that is not connected reads no card: the autopilot's turns pass without a swipe,
// and the cards go on in turn from the first once it is connected again.
TEST_F(EventThreadTest, TheAutopilotSkipsItsTurnsWhileTheDeviceIsNotConnected)
{
    SimLock lock(mutex);
    work.open = true;
    work.connected = false;
    thread.SetAutopilot(1);
    lock.unlock();
    // The lock is free during this sleep, so a swipe made in spite of the missing connection would
    // have time to show up in the record.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    lock.lock();
    EXPECT_TRUE(work.done.empty());
    work.connected = true;
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (work.done.empty() && std::chrono::steady_clock::now() < deadline) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.lock();
    }
    thread.SetAutopilot(0);
    ASSERT_FALSE(work.done.empty());
    EXPECT_EQ(work.done.front(), "S1");
}

TEST_F(EventThreadTest, AFlushWaitsOnlyForTheWorkGivenBeforeItWhateverComesAfter)
{
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        // The feeder keeps adding work until told to stop, so a flush that waited for an empty
        // queue might never return.
        for (int i = 0; feeding; ++i) {
            SimLock lock(mutex);
            work.queued.push_back(i);
            thread.NotificationsQueued(1);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::future<void> flush = FlushElsewhere();
    const bool flushed = flush.wait_for(kGenerousWait) == std::future_status::ready;
    // The feeder is stopped and joined before the result is checked, so that even a late flush can
    // finish and the future's destructor does not block for good.
    feeding = false;
    feeder.join();
    EXPECT_TRUE(flushed) << "the flush waited for work given after it";
}

TEST_F(EventThreadTest, AFlushAlsoWaitsForWhatTheWorkBeforeItCausesOnTheThread)
{
    // Each delivery below 3 queues the next number: 1 causes 2, 2 causes 3, and 3 causes nothing.
    // The flush starts with only the first one given, yet must return after all three.
    work.causeWhileDelivering = [&](int number) {
        if (number < 3) {
            work.queued.push_back(number + 1);
            thread.NotificationsQueued(1);
        }
    };
    SimLock lock(mutex);
    work.queued = {1};
    thread.NotificationsQueued(1);
    thread.WaitUntilDone(lock);
    EXPECT_EQ(work.done, (std::vector<std::string>{"N1", "N2", "N3"}));
}

TEST_F(EventThreadTest, AStormOfAnySizeIsCountedExactlyAndACancelWakesAWaitingFlush)
{
    {
        SimLock lock(mutex);
        work.keepRecords = false;
        // 2200 storms of 2,000,000 turns make 4,400,000,000, which is more than an unsigned 32-bit
        // count can hold; such a count would have wrapped to 105,032,704. The lock is held
        // throughout, so no turn lowers the count before it is read.
        for (int i = 0; i < 2200; ++i)
            thread.AddStorm(1000000, 1000000);
        EXPECT_EQ(thread.Pending(), 4'400'000'000u);
    }
    std::future<void> flush = FlushElsewhere();
    // The timeout shows that the flush is still waiting, so the cancel below has a waiter to wake.
    EXPECT_EQ(flush.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    {
        SimLock lock(mutex);
        thread.Cancel(lock);
        EXPECT_EQ(thread.Pending(), 0u);
    }
    EXPECT_EQ(flush.wait_for(kGenerousWait), std::future_status::ready);
}

TEST_F(EventThreadTest, AfterStopNothingRunsAndNothingWaits)
{
    thread.Stop();
    SimLock lock(mutex);
    thread.AddStorm(1, 1);
    // After Stop no thread is left to run the storm, so this has to return with the work undone;
    // waiting for it would hang the test.
    thread.WaitUntilDone(lock);
    EXPECT_TRUE(work.done.empty());
    EXPECT_TRUE(thread.Stopped());
}

} // namespace

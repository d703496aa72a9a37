// The simulator's lock: recursive, and threads enter in the order they asked, so that one thread
// letting go and asking again cannot shut another out.
#include "FairRecursiveMutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using tolvexsim::FairRecursiveMutex;

// Waits, for a bounded while, until `count` threads wait for the lock.
bool WaitForWaiters(const FairRecursiveMutex &mutex, int32_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mutex.Waiters() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(FairRecursiveMutex, TheSameThreadMayTakeItAgain)
{
    FairRecursiveMutex mutex;
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.HeldByThisThread());
    mutex.unlock();
    EXPECT_TRUE(mutex.HeldByThisThread()) << "held until the last unlock";
    mutex.unlock();
    EXPECT_FALSE(mutex.HeldByThisThread());
}

TEST(FairRecursiveMutex, ThreadsEnterInTheOrderTheyAskedEvenAgainstOneThatAsksAgain)
{
    FairRecursiveMutex mutex;
    std::vector<int> order;
    mutex.lock();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            mutex.lock();
            order.push_back(i);
            mutex.unlock();
        });
        ASSERT_TRUE(WaitForWaiters(mutex, i + 1));
    }
    // Letting go and asking again at once: every earlier asker goes first.
    mutex.unlock();
    mutex.lock();
    order.push_back(-1);
    mutex.unlock();
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, -1}));
}

} // namespace

// The simulator's lock: recursive, so that a notification made while it is held may call back in,
// and fair, so that threads enter in the order they asked. A thread that lets go and asks again
// queues behind those already waiting, so no caller (a flush, a reset) waits without bound.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tolvexsim {

class FairRecursiveMutex
{
public:
    void lock();
    void unlock();

    // How many threads are waiting for their turn right now.
    int32_t Waiters() const { return waiters_.load(); }
    bool HeldByThisThread() const { return owner_.load() == std::this_thread::get_id(); }

private:
    std::mutex guard_;
    std::condition_variable turn_;
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
    std::atomic<int32_t> waiters_{0};
};

using SimLock = std::unique_lock<FairRecursiveMutex>;

} // namespace tolvexsim

/*
 * A ticket lock: each outermost lock() draws a number and sleeps until serving_ reaches it, and
 * the matching unlock() moves serving_ on by one.
 */
#include "FairRecursiveMutex.h"

namespace tolvexsim {

void FairRecursiveMutex::lock()
{
    if (HeldByThisThread()) {
        ++depth_;
        return;
    }
    ++waiters_;
    std::unique_lock<std::mutex> guard(guard_);
    const uint64_t ticket = nextTicket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
    --waiters_;
    owner_ = std::this_thread::get_id();
    depth_ = 1;
}

void FairRecursiveMutex::unlock()
{
    if (--depth_ > 0)
        return;
    owner_ = std::thread::id();
    {
        const std::lock_guard<std::mutex> guard(guard_);
        ++serving_;
    }
    // Wakes all waiters, since only the one holding the next ticket can proceed.
    turn_.notify_all();
}

} // namespace tolvexsim

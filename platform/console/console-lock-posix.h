// The console lock, a mutex that costs next to nothing while nobody else
// wants it: the console functions take it on every call, millions of times a
// second while output flows.
#pragma once

#include <atomic>

namespace posix {

// Uncontended, taking and releasing it is one atomic instruction each,
// inline; a thread that finds it taken sleeps in the kernel (a futex) until
// it is released.  The thread that holds it may take it again: a fault
// inside a console call reaches the exit path, which uses the console too.
// Only the outermost release lets it go.
class ConsoleMutex {
public:
    void lock()
    {
        if (depth_++ > 0)
            return;
        int free = 0;
        if (!state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire))
            LockContended();
    }
    void unlock()
    {
        if (--depth_ > 0)
            return;
        if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor)
            WakeOne();
    }
    // True while the calling thread holds it more than once: releasing it
    // then does not let it go, so such a thread must not wait for another.
    bool HeldAgain() const { return depth_ > 1; }

private:
    enum { kFree, kTaken, kWaitedFor };
    void LockContended();
    void WakeOne();
    std::atomic<int> state_{kFree};
    static thread_local int depth_; // how often this thread holds it
};

} // namespace posix

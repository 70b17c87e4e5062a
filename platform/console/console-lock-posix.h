// The console lock, a mutex that costs next to nothing on the thread that
// takes it most: the console functions take it on every call, millions of
// times a second while output flows, nearly always on one thread.
#pragma once

#include <atomic>

namespace posix {

// Two ways in.  The favoured thread (the one that made the mutex, where the
// kernel offers process-wide memory barriers) takes it with plain loads and
// stores: it marks itself inside, then looks whether another thread wants
// the mutex, and if so steps back and queues as others do.  Another thread
// takes the futex mutex below, marks that it wants in, has every thread of
// the process pass a memory barrier (membarrier), and then waits until the
// favoured thread is not inside.  The barrier orders the favoured thread's
// mark before its look, so at most one of the two gets in; neither pays for
// that ordering on the favoured thread's path.  Without membarrier no thread
// is favoured and every thread takes the futex mutex.
//
// The futex mutex: uncontended, taking and releasing it is one atomic
// instruction each; a thread that finds it taken sleeps in the kernel until
// it is released.
//
// The thread that holds the console lock may take it again: a fault inside a
// console call reaches the exit path, which uses the console too.  Only the
// outermost release lets it go.
class ConsoleMutex {
public:
    ConsoleMutex();
    ConsoleMutex(const ConsoleMutex&) = delete;
    ConsoleMutex& operator=(const ConsoleMutex&) = delete;

    void lock()
    {
        if (depth_++ > 0)
            return;
        if (Favoured()) {
            inside_.store(1, std::memory_order_relaxed);
            // Only the compiler is kept from reordering here; a thread that
            // wants in makes the processor's barrier for us.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (othersWant_.load(std::memory_order_acquire) == 0)
                return;
            StepBack();
            LockFutex();
            return;
        }
        LockFutex();
        if (hasFavoured_)
            ExcludeFavoured();
    }
    void unlock()
    {
        if (--depth_ > 0)
            return;
        if (Favoured()) {
            if (inside_.load(std::memory_order_relaxed) != 0) {
                inside_.store(0, std::memory_order_release);
                std::atomic_signal_fence(std::memory_order_seq_cst);
                if (othersWant_.load(std::memory_order_relaxed) != 0)
                    WakeWanting();
                return;
            }
        } else if (hasFavoured_) {
            othersWant_.store(0, std::memory_order_release);
        }
        UnlockFutex();
    }
    // True while the calling thread holds it more than once: releasing it
    // then does not let it go, so such a thread must not wait for another.
    bool HeldAgain() const { return depth_ > 1; }

private:
    enum { kFree, kTaken, kWaitedFor };
    // A thread is known by the address of its own depth_: cheaper to get
    // than its thread id.
    bool Favoured() const { return &depth_ == favouredDepth_; }
    void LockFutex()
    {
        int free = kFree;
        if (!state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire))
            LockContended();
    }
    void UnlockFutex()
    {
        if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor)
            WakeOne();
    }
    void LockContended();
    void WakeOne();
    // The favoured thread's retreat when another thread wants in.
    void StepBack();
    // Another thread, holding the futex mutex: waits until the favoured
    // thread is not inside.
    void ExcludeFavoured();
    void WakeWanting();

    std::atomic<int> state_{kFree};      // the futex mutex
    std::atomic<int> inside_{0};         // the favoured thread holds the lock
    std::atomic<int> othersWant_{0};     // a thread that holds the futex mutex wants in
    const int* favouredDepth_ = nullptr; // the favoured thread's depth_
    bool hasFavoured_ = false;
    static thread_local int depth_; // how often this thread holds it
};

} // namespace posix

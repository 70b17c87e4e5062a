// The console lock, a mutex that costs next to nothing on the thread that
// takes it most: the console functions take it on every call, millions of
// times a second while output flows, nearly always on one thread.
#pragma once

#include "platform/api/compiler.h"
#include "platform/api/thread-annotations.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>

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
class CAPABILITY("mutex") ConsoleMutex {
public:
    // Without favour no thread is favoured, as where the kernel has no
    // membarrier.
    enum Favour { kFavourMaker, kNoFavour };
    explicit ConsoleMutex(Favour favour = kFavourMaker);
    ConsoleMutex(const ConsoleMutex&) = delete;
    ConsoleMutex& operator=(const ConsoleMutex&) = delete;

    // Inline only the favoured thread's way; everything else is out of line.
    // The hints keep the favoured thread's ways straight: another thread
    // seldom wants in.
    ALWAYS_INLINE void lock() ACQUIRE()
    {
        if (Favoured()) {
            if (favouredDepth_++ > 0)
                return;
            inside_.store(1, std::memory_order_relaxed);
            // Only the compiler is kept from reordering here; a thread that
            // wants in makes the processor's barrier for us.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (__builtin_expect(othersWant_.load(std::memory_order_acquire) == 0, 1))
                return;
        } else if (depth_++ > 0) {
            return;
        }
        LockSlowly();
    }
    ALWAYS_INLINE void unlock() RELEASE()
    {
        if (Favoured()) {
            if (--favouredDepth_ > 0)
                return;
            if (inside_.load(std::memory_order_relaxed) != 0) {
                inside_.store(0, std::memory_order_release);
                std::atomic_signal_fence(std::memory_order_seq_cst);
                if (__builtin_expect(othersWant_.load(std::memory_order_relaxed) != 0, 0))
                    WakeWanting();
                return;
            }
        } else if (--depth_ > 0) {
            return;
        }
        UnlockSlowly();
    }
    // The favoured thread's quickest way in, for a call that holds the mutex
    // once and calls no function meanwhile: true when it is in; false, with
    // nothing held, on any other thread, when it holds the mutex already or
    // when another thread wants in.  lock() is then the way.
    ALWAYS_INLINE bool TryLockQuickly() TRY_ACQUIRE(true)
    {
        if (__builtin_expect(!Favoured() || favouredDepth_ != 0, 0))
            return false;
        favouredDepth_ = 1;
        inside_.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (__builtin_expect(othersWant_.load(std::memory_order_acquire) == 0, 1))
            return true;
        StepBack();
        return false;
    }
    // Lets go what TryLockQuickly took.
    ALWAYS_INLINE void UnlockQuickly() RELEASE()
    {
        favouredDepth_ = 0;
        inside_.store(0, std::memory_order_release);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (__builtin_expect(othersWant_.load(std::memory_order_relaxed) != 0, 0))
            WakeWanting();
    }
    // Tells the analysis that the calling thread holds it, where a lock
    // taken by a call opening (InputCall, ScreenCall, QuickScreen) guards what follows;
    // the debug build checks it.
    void AssertHeld() const ASSERT_CAPABILITY(this)
    {
        assert((Favoured() ? favouredDepth_ : depth_) > 0);
    }
    // True while the calling thread holds it more than once: releasing it
    // then does not let it go, so such a thread must not wait for another.
    bool HeldAgain() const { return (Favoured() ? favouredDepth_ : depth_) > 1; }

private:
    enum { kFree, kTaken, kWaitedFor };
    // A thread is known by the address of its own depth_: cheaper to get
    // than its thread id.
    bool Favoured() const { return &depth_ == favouredThread_; }
    // The favoured thread that found another wanting in (it steps back), or
    // any other thread.  Out of line, also under link-time optimisation, so
    // that the inline ways stay small in the console calls.
    __attribute__((noinline)) void LockSlowly();
    // The futex mutex's release, by any thread but the favoured one on its
    // own way.
    __attribute__((noinline)) void UnlockSlowly();
    __attribute__((noinline)) void WakeWanting();
    // TryLockQuickly found another thread wanting in: it lets go and wakes it.
    __attribute__((noinline)) void StepBack();

    std::atomic<int> state_{kFree};           // the futex mutex
    std::atomic<int> inside_{0};              // the favoured thread holds the lock
    std::atomic<int> othersWant_{0};          // a thread that holds the futex mutex wants in
    const int* favouredThread_ = nullptr;     // the favoured thread's depth_, if one is
    int favouredDepth_ = 0;                   // how often the favoured thread holds it
    static thread_local int depth_ CONSTINIT; // how often another thread holds it
};

// Holds a ConsoleMutex for its scope, from its start or, deferred, from its
// first lock.  lock and unlock are also for condition variables
// (std::condition_variable_any), whose waits release it and take it again;
// code that releases it meanwhile does so with a ConsoleUnlock.
class SCOPED_CAPABILITY ConsoleLock {
public:
    ALWAYS_INLINE explicit ConsoleLock(ConsoleMutex& mutex) ACQUIRE(mutex)
        : mutex_(mutex), owns_(true)
    {
        mutex_.lock();
    }
    ConsoleLock(ConsoleMutex& mutex, std::defer_lock_t) EXCLUDES(mutex) : mutex_(mutex) {}
    // For a scope inside one that holds the mutex already; Keep at its end
    // leaves it held for the outer one.
    ConsoleLock(ConsoleMutex& mutex, std::adopt_lock_t) REQUIRES(mutex) : mutex_(mutex), owns_(true)
    {
    }
    ALWAYS_INLINE ~ConsoleLock() RELEASE()
    {
        if (owns_)
            mutex_.unlock();
    }
    ConsoleLock(const ConsoleLock&) = delete;
    ConsoleLock& operator=(const ConsoleLock&) = delete;

    ALWAYS_INLINE void lock() ACQUIRE()
    {
        mutex_.lock();
        owns_ = true;
    }
    ALWAYS_INLINE void unlock() RELEASE()
    {
        owns_ = false;
        mutex_.unlock();
    }
    // The scope ends without releasing the mutex.
    void Keep() { owns_ = false; }

private:
    ConsoleMutex& mutex_;
    bool owns_ = false;
};

// Releases a ConsoleMutex that the calling thread holds for its scope and
// takes it again at its end: the one way to wait for the terminal from a
// console call.  The calls that may wait (terminal-posix.h) are EXCLUDES
// the console lock, so the analysis accepts them only in such a scope, and
// refuses any use of what the lock guards there.
class SCOPED_CAPABILITY ConsoleUnlock {
public:
    explicit ConsoleUnlock(ConsoleMutex& mutex) RELEASE(mutex) : mutex_(mutex) { mutex_.unlock(); }
    ~ConsoleUnlock() RELEASE() { mutex_.lock(); }
    ConsoleUnlock(const ConsoleUnlock&) = delete;
    ConsoleUnlock& operator=(const ConsoleUnlock&) = delete;

private:
    ConsoleMutex& mutex_;
};

// A condition variable on the console lock, for a wait for another thread.
// A wait releases the lock meanwhile and takes it again, so it REQUIRES it,
// held once: held twice, the lock would stay taken while the thread waits,
// and the thread it waits for could never come (the debug build checks it).
class ConsoleCondition {
public:
    void Wait(ConsoleMutex& lock, ConsoleLock& held) REQUIRES(lock)
    {
        assert(!lock.HeldAgain());
        (void)lock;
        condition_.wait(held);
    }
    // Until time, or once notified.
    void WaitUntil(ConsoleMutex& lock, ConsoleLock& held,
                   std::chrono::steady_clock::time_point time) REQUIRES(lock)
    {
        assert(!lock.HeldAgain());
        (void)lock;
        condition_.wait_until(held, time);
    }
    void NotifyOne() { condition_.notify_one(); }
    void NotifyAll() { condition_.notify_all(); }

private:
    std::condition_variable_any condition_;
};

} // namespace posix

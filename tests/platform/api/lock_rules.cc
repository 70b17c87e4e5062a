// Code that keeps or breaks a lock rule, one rule a macro: the thread-safety
// analysis must accept the first and refuse each of the others
// (test_lock_rules.py compiles it once a case).
#include "platform/api/mutex-posix.h"
#include "platform/api/thread-annotations.h"

namespace {

struct Counter {
    posix::Mutex lock;
    int value GUARDED_BY(lock) = 0;
};

int ValueHeld(Counter& c) REQUIRES(c.lock)
{
    return c.value;
}

} // namespace

int Rules(Counter& c)
{
#if defined(READ_UNLOCKED)
    return c.value;
#elif defined(WRITE_AFTER_UNLOCK)
    c.lock.lock();
    c.lock.unlock();
    c.value = 1;
    return 0;
#elif defined(CALL_UNLOCKED)
    return ValueHeld(c);
#else
    posix::MutexLock held(c.lock);
    c.value++;
    return ValueHeld(c);
#endif
}

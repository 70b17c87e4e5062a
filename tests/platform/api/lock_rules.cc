// Code that keeps or breaks a lock rule, one rule a macro: the thread-safety
// analysis must accept the first and refuse each of the others
// (test_lock_rules.py compiles it once a case).
#include "platform/api/mutex-posix.h"
#include "platform/api/thread-annotations.h"

namespace {

// A class whose fields are its own, kept under its owner's lock.
class Tally {
public:
    int Add() { return ++count_; }

private:
    int count_ = 0;
};

struct Counter {
    posix::Mutex lock;
    int value GUARDED_BY(lock) = 0;
    Tally tally GUARDED_BY(lock);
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
#elif defined(MEMBER_CALL_UNLOCKED)
    return c.tally.Add();
#else
    posix::MutexLock held(c.lock);
    c.value++;
    c.tally.Add();
    return ValueHeld(c);
#endif
}

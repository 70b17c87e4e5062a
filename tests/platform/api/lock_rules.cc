// Code that keeps or breaks a lock rule, one rule a macro: the thread-safety
// analysis must accept the first and refuse each of the others
// (test_lock_rules.py compiles it once a case).
#include "platform/api/mutex-posix.h"
#include "platform/api/thread-annotations.h"
#include "platform/console/console-lock-posix.h"
#include "platform/console/console-state-posix.h"
#include "platform/console/terminal-posix.h"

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

// The console's lock, what it guards, and the terminal, whose calls that
// may wait exclude the lock.
struct Console {
    posix::ConsoleMutex lock;
    int rows GUARDED_BY(lock) = 0;
    posix::ConsoleCondition drawn;
    posix::Terminal terminal;
};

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

int ConsoleRules(Console& c)
{
    posix::ConsoleLock held(c.lock);
    c.rows++;
#if defined(WRITE_UNDER_THE_LOCK)
    c.terminal.Write(c.lock, "x");
#elif defined(READ_UNDER_THE_LOCK)
    char byte;
    c.terminal.ReadAvailable(c.lock, &byte, 1);
#elif defined(FOREGROUND_WAIT_UNDER_THE_LOCK)
    c.terminal.TakeModes(c.lock);
#elif defined(GUARDED_USE_WHILE_RELEASED)
    {
        posix::ConsoleUnlock unlocked(c.lock);
        c.rows++;
    }
#elif defined(CONDITION_WAIT_WITHOUT_THE_LOCK)
    {
        posix::ConsoleUnlock unlocked(c.lock);
        c.drawn.Wait(c.lock, held);
    }
#else
    {
        posix::ConsoleUnlock unlocked(c.lock);
        c.terminal.Write(c.lock, "x");
        c.terminal.WaitReadable(c.lock, 0);
    }
    while (c.rows == 0)
        c.drawn.Wait(c.lock, held);
#endif
    return c.rows;
}

// The console itself: what needs its lock says so.
void RealConsoleRules(posix::Console& console)
{
#if defined(CONSOLE_MEMBER_UNLOCKED)
    console.RedrawScreen();
#else
    posix::ConsoleLock held(console.Lock());
    console.RedrawScreen();
#endif
}

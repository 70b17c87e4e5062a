// The openings of the POSIX console's calls: the console's lifetime from
// first use to shutdown, the opening of each call on console input and on
// the screen buffer, and the reading of the terminal into the input queue.
// Above the frames, which they start and end; the console's notices to the
// signal side (control-posix.h) are here too.
//
// First use: the first console function given a console handle (or WriteFile
// or ReadFile on one) opens the terminal and catches the signals; the
// terminal's modes are taken (no echo, no line editing, so that keys typed
// from then on wait as events, unseen) once the screen or the keys are first
// needed.  Every way out of the process puts the modes back, through
// ConsoleShutdown or the signal handlers (control-posix.cc).
#pragma once

#include "platform/api/compiler.h"
#include "platform/console/console-screen-posix.h"
#include "platform/console/console-state-posix.h"

namespace posix {

// Puts the terminal back as it was found and sends what is still batched;
// called once the process is about to end, whichever way it ends.
void ConsoleShutdown();

// Sets the last error and answers FALSE, for a call that fails.
BOOL Fail(DWORD error);

// The handle's object when it is a console handle of that kind, else null.
ALWAYS_INLINE HandleObject* ConsoleHandle(HANDLE h, HandleKind kind)
{
    HandleObject* object = FindHandle(h);
    return object && object->kind == kind ? object : nullptr;
}

// Whether h is a console handle of kind and the arguments are valid; when
// not, sets the error (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER) and
// answers false.
ALWAYS_INLINE bool CheckCall(HANDLE h, HandleKind kind, bool argumentsValid)
{
    if (!ConsoleHandle(h, kind))
        return Fail(ERROR_INVALID_HANDLE);
    if (!argumentsValid)
        return Fail(ERROR_INVALID_PARAMETER);
    return true;
}

// The opening of each call on console input: the handle is checked, then
// the arguments, the console lock is taken for the call and the terminal
// given our modes for key input.  The caller tells the thread-safety
// analysis that it holds the lock (State().Lock().AssertHeld()): the lock
// is taken here only when the checks pass.
class InputCall {
public:
    // Fails as CheckCall does for a handle that is no console input.
    explicit InputCall(HANDLE input, bool argumentsValid = true) NO_THREAD_SAFETY_ANALYSIS;
    InputCall(const InputCall&) = delete;
    InputCall& operator=(const InputCall&) = delete;

    explicit operator bool() const { return ready_; }
    Console& State() { return console_; }
    ConsoleLock& Held() { return held_; }

private:
    Console& console_;
    ConsoleLock held_;
    bool ready_ = false;
};

// The handle that the quick way takes (QuickScreen, below): the console
// output handle that a call of the general way found last, once the screen
// is set up, which it stays.  Before that, and once that handle is closed, an
// address that is no handle.
extern std::atomic<HANDLE> quickScreenHandle;
// Forgets the handle where it is the quick way's, before it is closed.
void ForgetQuickScreen(HANDLE closing);

// Wakes the frame thread for what a call on the screen buffer changed, or
// draws it at once (ScreenChanged); out of line, under the lock the call
// holds.
void ShowCallChanges(Console& c) REQUIRES(c.Lock());

// The opening and closing of each call on the screen buffer that does not
// take the quick way (QuickScreen, below): the handle is checked, then the
// arguments, the console lock is taken for the call and the screen set up
// on first use.  On leaving, what the call changed goes to the frames.
class ScreenCall {
public:
    // Fails as CheckCall does for a handle that is no console output, and
    // with ERROR_INVALID_HANDLE when there is no terminal.
    ALWAYS_INLINE explicit ScreenCall(HANDLE output,
                                      bool argumentsValid = true) NO_THREAD_SAFETY_ANALYSIS
        : console_(TheConsole())
    {
        if (!CheckCall(output, HandleKind::ConsoleOutput, argumentsValid))
            return;
        console_.lock_.lock();
        locked_ = true;
        ready_ = console_.screen_ == Console::Screen::Ready || OpenScreen();
        if (ready_)
            quickScreenHandle.store(output, std::memory_order_relaxed);
    }
    ALWAYS_INLINE ~ScreenCall() NO_THREAD_SAFETY_ANALYSIS
    {
        if (!locked_)
            return;
        // Most calls of a write change the model; a query changes nothing.
        if (ready_ && !console_.frames_.Woken() &&
            (console_.model_.Changed() || console_.frames_.Ringing()))
            ShowCallChanges(console_);
        console_.lock_.unlock();
    }
    ScreenCall(const ScreenCall&) = delete;
    ScreenCall& operator=(const ScreenCall&) = delete;

    explicit operator bool() const { return ready_; }
    ScreenModel& Model() NO_THREAD_SAFETY_ANALYSIS { return console_.model_; }
    Console& State() { return console_; }

private:
    // Out of line, the rare way: it holds the lock in a scope of its own
    // that it keeps for the call.  Sets up the screen on first use; fails
    // with ERROR_INVALID_HANDLE when there is no terminal.
    bool OpenScreen() NO_THREAD_SAFETY_ANALYSIS;

    Console& console_;
    bool locked_ = false;
    bool ready_ = false;
};

// The quick way of a call on the screen buffer, which nearly every call of
// a write takes: its handle is the quick way's (quickScreenHandle) and the
// favoured thread gets the lock at once.  It calls no function, so that a
// call taking it needs no frame of its own.  The console, its lock held, or
// null (nothing held) when the call must go the general way, ScreenCall.
ALWAYS_INLINE Console* QuickScreen(HANDLE output) NO_THREAD_SAFETY_ANALYSIS
{
    if (output != quickScreenHandle.load(std::memory_order_relaxed))
        return nullptr;
    Console* c = &TheConsole();
    return c->lock_.TryLockQuickly() ? c : nullptr;
}

// Ends a call that QuickScreen opened, as ScreenCall ends one.  While output
// flows the frame thread is nearly always woken already.
ALWAYS_INLINE void QuickScreenDone(Console& c) NO_THREAD_SAFETY_ANALYSIS
{
    if (__builtin_expect(!c.frames_.Woken() && (c.model_.Changed() || c.frames_.Ringing()), 0))
        ShowCallChanges(c);
    c.lock_.UnlockQuickly();
}

} // namespace posix

// The openings of the POSIX console's calls: the console's lifetime from
// first use to shutdown, and the opening of each call on console input and
// on the screen buffer.  Above the frames, which they start and end.
//
// First use: the first console function given a console handle (or WriteFile
// or ReadFile on one) opens the terminal and catches the signals; the
// terminal's modes are taken (no echo, no line editing, so that keys typed
// from then on wait as events, unseen) once the screen or the keys are first
// needed.  Every way out of the process puts the modes back, through
// ConsoleShutdown or the signal handlers (control-posix.cc).
#pragma once

#include "platform/console/console-state-posix.h"

namespace posix {

// Puts the terminal back as it was found and sends what is still batched;
// called once the process is about to end, whichever way it ends.
void ConsoleShutdown();

// Sets the last error and answers FALSE, for a call that fails.
BOOL Fail(DWORD error);

// The handle's object when it is a console handle of that kind, else null.
HandleObject* ConsoleHandle(HANDLE h, HandleKind kind);

// First use: opens the terminal and catches the signals (once).
void Start(Console& c) REQUIRES(c.lock);

// Starts the console and gives the terminal our modes, for the screen or for
// key input.
void TakeTerminal(Console& c) REQUIRES(c.lock);

// The lock is released meanwhile on first use, while the cursor position
// report is awaited.
// Sets up the screen on first use; false when there is no terminal to draw on.
bool EnsureScreen(Console& c, ConsoleLock& held) REQUIRES(c.lock);

// The lock is released while waiting.
// Draws what is still to be drawn and waits until there are input events
// (true) or the input has ended (false).  Keys held as the start of an
// escape sequence become keys once the decoder gives them up.
bool WaitForEvents(Console& c, ConsoleLock& held) REQUIRES(c.lock);

// Whether h is a console handle of kind and the arguments are valid; when
// not, sets the error (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER) and
// answers false.
bool CheckCall(HANDLE h, HandleKind kind, bool argumentsValid);

// The opening of each call on console input: the handle is checked, then
// the arguments, the console lock is taken for the call and the terminal
// given our modes for key input.  The caller tells the thread-safety
// analysis that it holds the lock (State().lock.AssertHeld()): the lock is
// taken here only when the checks pass.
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

// The opening and closing of each call on the screen buffer: the handle is
// checked, then the arguments, the console lock is taken for the call and
// the screen set up on first use.  On leaving, what the call changed goes to
// the frames.
class ScreenCall {
public:
    // Fails as CheckCall does for a handle that is no console output, and
    // with ERROR_INVALID_HANDLE when there is no terminal.
    explicit ScreenCall(HANDLE output, bool argumentsValid = true) NO_THREAD_SAFETY_ANALYSIS;
    ~ScreenCall() NO_THREAD_SAFETY_ANALYSIS;
    ScreenCall(const ScreenCall&) = delete;
    ScreenCall& operator=(const ScreenCall&) = delete;

    explicit operator bool() const { return ready_; }
    ScreenModel& Model() NO_THREAD_SAFETY_ANALYSIS { return console_.model; }
    Console& State() { return console_; }

private:
    Console& console_;
    ConsoleLock held_;
    bool ready_ = false;
};

} // namespace posix

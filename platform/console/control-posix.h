// The signals of the POSIX console (control-posix.cc): the console control
// events, the signals that end the process, job control, and the start of
// threads that take none of them.
#pragma once

#include <cstddef>

namespace posix {

// What the signal side tells the console, which hands it over at its first
// use: the control thread calls each on a thread of its own (where none can
// be started, the console's part waits for the next frame instead).  Ctrl+C
// typed as a key goes to the console's input queue, lock-free
// (InputQueue::QueueCtrlC).
class ConsoleNotices {
public:
    // After the process was stopped and continued: takes the terminal's
    // modes again and draws the whole screen anew, when the process is in
    // the terminal's foreground.
    virtual void Resumed() = 0;
    // After SIGWINCH: the screen is drawn for the terminal's new size, also
    // while nothing else is written.
    virtual void Resized() = 0;

protected:
    ~ConsoleNotices() = default;
};

// CatchControlEvents installs
// the handlers of the control events (SIGINT, SIGQUIT, SIGHUP) once, for
// SetConsoleCtrlHandler; CatchControlSignals, for the console's first use,
// those and the handlers of every signal that must put the terminal's modes
// back or redraw the screen, with the console's notices.  Later calls do
// nothing.  TakeResized answers
// whether SIGWINCH came since the last call; TakeContinued whether the
// process was continued, its modes taken again by the handler itself (no
// control thread), since the last call.  DieOfSignal puts the terminal's modes
// back and ends the process of sig, as sig's default action does; safe in a
// signal handler.
void CatchControlEvents();
void CatchControlSignals(ConsoleNotices& notices);
bool TakeResized();
bool TakeContinued();
[[noreturn]] void DieOfSignal(int sig);

// The stack of each thread of the layer: far beyond what they use (the
// frame thread's fault handling included), small enough to start under a
// tight memory limit.
constexpr size_t kThreadStackBytes = 256 * 1024;

// Starts a detached thread with a stack of kThreadStackBytes that takes no
// asynchronous signal: those go to the threads that run the program.  With takesFaults, the
// processor faults its own code raises reach the fault handler; without, they end the process.
// False when no thread could be started.
bool StartThread(void* (*run)(void*), bool takesFaults);

} // namespace posix

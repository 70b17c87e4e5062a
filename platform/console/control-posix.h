// The signals of the POSIX console (control-posix.cc): the console control
// events, the signals that end the process, job control, and the start of
// threads that take none of them.
#pragma once

#include <cstddef>

namespace posix {

// CatchControlEvents installs
// the handlers of the control events (SIGINT, SIGQUIT, SIGHUP) once, for
// SetConsoleCtrlHandler; CatchControlSignals, for the console's first use,
// those and the handlers of every signal that must put the terminal's modes
// back or redraw the screen.  Later calls do nothing.  TakeResized answers
// whether SIGWINCH came since the last call; TakeContinued whether the
// process was continued, its modes taken again by the handler itself (no
// control thread), since the last call.  DieOfSignal puts the terminal's modes
// back and ends the process of sig, as sig's default action does; safe in a
// signal handler.
void CatchControlEvents();
void CatchControlSignals();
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

// What the files of the POSIX console share: the console's part in the file
// and process functions (handed down as posix::consoleHooks), the signals,
// and the start of threads that take none of them.
#pragma once

#include "platform/api/errors-posix.h"
#include "platform/system/handles-posix.h"
#include "platform/system/seh-posix.h"

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace posix {

// The console's part in ReadFile and WriteFile on console handles.
BOOL ConsoleWriteFile(HandleObject& handle, const void* bytes, DWORD count, DWORD* written);
BOOL ConsoleReadFile(HandleObject& handle, void* bytes, DWORD count, DWORD* read);
// Puts the terminal back as it was found and sends what is still batched;
// called once the process is about to end, whichever way it ends.
void ConsoleShutdown();
// After the process was stopped and continued: takes the terminal's modes
// again and draws the whole screen anew, when the process is in the
// terminal's foreground.
void ConsoleResumed();
// After SIGWINCH: the screen is drawn for the terminal's new size, also
// while nothing else is written.
void ConsoleResized();
// Waits up to timeoutMs for console input; true when there is some.  False
// at once when there is no console input to wait for (no console in use,
// input ended).
bool ConsoleWaitInput(int timeoutMs);
// Queues the key Ctrl+C (character 3) as console input.  Lock-free: called
// by the control thread.
void ConsoleQueueCtrlC();

// Signals, implemented by control-posix.cc.  CatchControlEvents installs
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

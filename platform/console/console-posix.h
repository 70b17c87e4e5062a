// The console's side of input and of the signals (console-posix.cc): its
// part in ReadFile, the wait for input, a resume, a resize and Ctrl+C typed
// as a key; and its registration with the file and process functions.
#pragma once

#include "platform/api/winapi-posix.h"
#include "platform/console/console-state-posix.h"
#include "platform/system/handles-posix.h"

namespace posix {

enum class PumpFor {
    Key,    // until there is an event
    Report, // until the awaited cursor position report has come
};

// Reads what the terminal has sent, without waiting, until what is read for
// has come, and decodes it into events.  The lock is released while
// reading.
void Pump(Console& c, ConsoleLock& held, PumpFor what) REQUIRES(c.lock);

// The console's part in ReadFile on console handles.
BOOL ConsoleReadFile(HandleObject& handle, void* bytes, DWORD count, DWORD* read);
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
// by the control thread and the signal handlers.
void ConsoleQueueCtrlC();

} // namespace posix

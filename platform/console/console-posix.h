// The console's side of input and of the signals (console-posix.cc): its
// part in ReadFile, the wait for input, a resume, a resize and Ctrl+C typed
// as a key; and its registration with the file and process functions.
#pragma once

#include "platform/api/winapi-posix.h"
#include "platform/system/handles-posix.h"

namespace posix {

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

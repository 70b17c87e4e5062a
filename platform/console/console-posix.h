// The console's side of input (console-posix.cc): its part in ReadFile and
// the wait for input; and its registration with the file and process
// functions.
#pragma once

#include "platform/api/winapi-posix.h"
#include "platform/console/console-state-posix.h"
#include "platform/system/handles-posix.h"

namespace posix {

// The console's part in ReadFile on console handles.
BOOL ConsoleReadFile(HandleObject& handle, void* bytes, DWORD count, DWORD* read);
// Waits up to timeoutMs for console input; true when there is some.  False
// at once when there is no console input to wait for (no console in use,
// input ended).
bool ConsoleWaitInput(int timeoutMs);

} // namespace posix

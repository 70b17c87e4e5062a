// The Windows console output functions on a POSIX terminal
// (console-output-posix.cc), and the console's part in WriteFile.
#pragma once

#include "platform/api/winapi-posix.h"
#include "platform/console/console-state-posix.h"
#include "platform/system/handles-posix.h"

namespace posix {

// The console's part in WriteFile on console handles.
BOOL ConsoleWriteFile(HandleObject& handle, const void* bytes, DWORD count, DWORD* written);

} // namespace posix

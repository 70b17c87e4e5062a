// The calling thread's last error, and the one place where errno values
// become Windows error numbers (errors-posix.cc).
#pragma once

#include "platform/api/compiler.h"
#include "platform/api/winapi-posix.h"

namespace posix {

// What GetLastError answers on this thread.
extern thread_local DWORD lastError CONSTINIT;

// errno to Windows error number, and SetLastError with the result.
DWORD WindowsErrorFromErrno(int error);
void SetLastErrorFromErrno(int error);

} // namespace posix

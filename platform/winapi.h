// The Windows functions, types and constants the program uses: the real ones
// on Windows, our own POSIX implementation of them elsewhere.  Code outside
// platform/ includes this header and nothing system-specific.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/api/winapi-posix.h"
// ReadFile and SetFilePointer, with their common case inline.
#include "platform/system/filecache-posix.h"
#endif

#include "platform/system/process.h"

// The Windows functions, types and constants the program uses: the real ones
// on Windows, our own POSIX implementation of them elsewhere.  Code outside
// platform/ includes this header and nothing system-specific.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "winapi-posix.h"
#endif

#include "process.h"

// Whether the platform's read-ahead serves a file's next byte on the common
// way of its file calls.
//
// On Linux, SetFilePointer and ReadFile on the regular file opened last are
// served from a block read ahead, with their common case inline in the
// caller (filecache-posix.h).  A caller that makes the end test's four moves
// and the read of one byte can ask first whether all five take that common
// way for the next byte.  Where the answer is true, the compiler knows every
// other test of those inline paths from it and drops them; the calls, their
// order and their results stay the same.  Windows has no such path, and the
// answer there is always false.
#pragma once

#ifdef _WIN32
#include <windows.h>

inline bool ReadAheadServesNextByte(HANDLE)
{
    return false;
}
#else
// Defined beside the inline paths whose tests it makes.
#include "platform/system/filecache-posix.h"
#endif

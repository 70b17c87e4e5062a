// The raw routines on a file handle, under the data file operations: each
// is one or a few Windows calls, and stores a failure through MAPOSERROR
// without looking at the I/O result first.
#pragma once

#include "platform/winapi.h"

#include <cstdint>

namespace verscan {

// ReadFile; answers the bytes read.  A broken pipe is the end of the data
// and stores nothing.
int32_t RAWREAD(::HANDLE handle, void* buffer, int32_t count);

// Positions and sizes in bytes, through SetFilePointer.  RAWSIZE puts the
// position back where it was.
int64_t RAWPOS(::HANDLE handle);
void RAWSEEK(::HANDLE handle, int64_t position);
int64_t RAWSEEKEND(::HANDLE handle);
int64_t RAWSIZE(::HANDLE handle);

// CloseHandle, except on a standard handle, which is never closed.
void RAWCLOSE(::HANDLE handle);

} // namespace verscan

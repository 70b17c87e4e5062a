// The raw routines on a file handle: straight Windows calls, each failure
// stored through MAPOSERROR.  They never look at the I/O result first.
#include "report/rawfile.h"

#include "frame/iostate.h"
#include "frame/textstream.h"

namespace verscan {

int32_t RAWREAD(::HANDLE handle, void* buffer, int32_t count)
{
    DWORD got = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(count), &got, nullptr)) {
        DWORD error = GetLastError();
        if (error != ERROR_BROKEN_PIPE) {
            MAPOSERROR(error);
        }
        return 0;
    }
    return static_cast<int32_t>(got);
}

// SetFilePointer, with its failure told apart from a low part of 0xFFFFFFFF.
// Inline: the scan runs it four times per byte, and the call cost more than
// the work.
static inline int64_t MOVEFILEPOINTER(::HANDLE handle, int64_t distance, DWORD method)
{
    LONG high = static_cast<LONG>(distance >> 32);
    DWORD low = SetFilePointer(handle, static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
    if (low == INVALID_SET_FILE_POINTER) {
        DWORD error = GetLastError();
        if (error != 0) {
            MAPOSERROR(error);
        }
    }
    return (static_cast<int64_t>(high) << 32) | low;
}

int64_t RAWPOS(::HANDLE handle)
{
    return MOVEFILEPOINTER(handle, 0, FILE_CURRENT);
}
int64_t RAWSEEKEND(::HANDLE handle)
{
    return MOVEFILEPOINTER(handle, 0, FILE_END);
}
void RAWSEEK(::HANDLE handle, int64_t position)
{
    MOVEFILEPOINTER(handle, position, FILE_BEGIN);
}

int64_t RAWSIZE(::HANDLE handle)
{
    int64_t position = RAWPOS(handle);
    int64_t size = RAWSEEKEND(handle);
    RAWSEEK(handle, position);
    return size;
}

void RAWCLOSE(::HANDLE handle)
{
    if (ISSTANDARDHANDLE(handle)) {
        return;
    }
    if (!CloseHandle(handle)) {
        MAPOSERROR(GetLastError());
    }
}

} // namespace verscan

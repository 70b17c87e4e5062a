// The I/O result, the one mapping of Windows error numbers onto it, and the
// mode values shared by data files and text streams.
#pragma once

#include <cstdint>

namespace verscan {

// The I/O result: 0 means no error.  A failing file or text stream operation
// stores a number here; while it is non-zero those operations do nothing.
// One for the process: the program's own code runs on one thread, and the
// console control handler, which the system runs on a thread of its own,
// touches none of it.  Thread-local storage would cost calls on Windows,
// where MinGW emulates it (TlsGetValue and GetLastError at every access).
struct IOSTATETYPE {
    uint16_t INOUTRES = 0;
};
extern IOSTATETYPE IOSTATE;
inline constexpr uint16_t& INOUTRES = IOSTATE.INOUTRES;

// Stores the I/O result for a Windows error number (maposerror.cc).  Every
// routine that turns a failed Windows file call into an I/O result goes
// through it.
void MAPOSERROR(uint32_t windowsError);

constexpr int32_t MODE_CLOSED = 0xD7B0;
constexpr int32_t MODE_INPUT = 0xD7B1;
constexpr int32_t MODE_OUTPUT = 0xD7B2;
constexpr int32_t MODE_INOUT = 0xD7B3;

inline bool ISOPENMODE(int32_t mode)
{
    return mode == MODE_INPUT || mode == MODE_OUTPUT || mode == MODE_INOUT;
}

// Whether a variable in this mode may be read.
inline bool ISREADMODE(int32_t mode)
{
    return mode == MODE_INPUT || mode == MODE_INOUT;
}

// Any other value means that the variable was never assigned.
inline bool ISMODEVALUE(int32_t mode)
{
    return mode == MODE_CLOSED || ISOPENMODE(mode);
}

// The test before an open, for data files and text streams alike: true
// when the variable holds a mode value (an open one is closed first by the
// caller); otherwise stores 102, for a variable that was never assigned.
inline bool CHECKASSIGNED(int32_t mode)
{
    if (!ISMODEVALUE(mode)) {
        INOUTRES = 102;
        return false;
    }
    return true;
}

// The test before an operation that needs an open variable: true when it
// is open; otherwise stores 103.  The failing case is written first: the
// other way round, the compiler lays out the scan's end test, which makes
// this test three times per byte, with several instructions more.
inline bool CHECKOPEN(int32_t mode)
{
    if (!ISOPENMODE(mode)) {
        INOUTRES = 103;
        return false;
    }
    return true;
}

} // namespace verscan

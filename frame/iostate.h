// The I/O result, the one mapping of Windows error numbers onto it, and the
// mode values shared by data files and text streams.
#pragma once

#include <cstdint>

namespace verscan {

// The I/O result: 0 means no error.  A failing file or text stream operation
// stores a number here; while it is non-zero those operations do nothing.
extern thread_local uint16_t INOUTRES;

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

// Any other value means that the variable was never assigned.
inline bool ISMODEVALUE(int32_t mode)
{
    return mode == MODE_CLOSED || ISOPENMODE(mode);
}

} // namespace verscan

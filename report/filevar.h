// Byte-wise access to a data file through the Windows file functions, with
// failures reported through INOUTRES.  The version report binds its data
// file with ASSIGN, opens it with RESET and a record size of 1, and reads
// it with EOF and TYPED_READ until the end, then CLOSE.
#pragma once

#include "frame/iostate.h"
#include "frame/shortstring.h"
#include "platform/system/readahead.h"
#include "platform/winapi.h"

#include <cstdint>

// The C library's end-of-file macro would hide our EOF operation.
#undef EOF

namespace verscan {

struct FILEVAR {
    ::HANDLE HANDLE;
    int32_t MODE;
    int32_t RECSIZE;
    uint8_t _PRIVATE[32];
    uint8_t USERDATA[32];
    char16_t NAME[256];
};

struct FILEVARSTATETYPE {
    uint8_t FILEMODE = 2;
    uint32_t FMSHAREDENYNONEFLAGS = FILE_SHARE_READ | FILE_SHARE_WRITE;
};
extern FILEVARSTATETYPE FILEVARSTATE;
inline constexpr uint8_t& FILEMODE = FILEVARSTATE.FILEMODE;
inline constexpr uint32_t& FMSHAREDENYNONEFLAGS = FILEVARSTATE.FMSHAREDENYNONEFLAGS;

// Each operation but ASSIGN does nothing while INOUTRES is non-zero.
void ASSIGN(FILEVAR& f, const SHORTSTRING<255>& name);
void RESET(FILEVAR& f, int32_t recordSize);
bool EOF(FILEVAR& f);
int64_t FILEPOS(FILEVAR& f);
int64_t FILESIZE(FILEVAR& f);
void TYPED_READ(int32_t elementSize, FILEVAR& f, void* buffer);
void CLOSE(FILEVAR& f);

// Whether the next EOF on f and TYPED_READ of one byte from it can take
// only their common way: no I/O result pending, f open for reading, and the
// platform's read-ahead serving the byte.  Inline, for a caller that tests
// it before the two: where it holds, the compiler knows their other tests
// from it.  They do the same either way; a wrong answer would cost time,
// never change a result.  With the hint, the compiler tests the mode, which
// no byte changes, outside the caller's loop.
inline bool NEXTBYTESERVED(const FILEVAR& f)
{
    if (__builtin_expect(INOUTRES != 0 || !ISREADMODE(f.MODE), 0)) {
        return false;
    }
    return ReadAheadServesNextByte(f.HANDLE);
}

// The inner routines of the open.
void OPENFILE(FILEVAR& f, const char16_t* name, uint32_t openFlags, bool changeable);
void FIXSEPARATORS(const char16_t*& name, bool changeable);

} // namespace verscan

// The run-time error report, written by the exit sequence when an error was
// recorded:
//   Runtime error N at $XXXXXXXX
//     $XXXXXXXX                   the same address
//     $XXXXXXXX                   the return address of each calling frame,
//                                 outward, at most MAX_FRAME_DUMP + 1 lines
//   (an empty line)
// each line ended by the stream's line end.  Addresses are 8 uppercase
// hexadecimal digits.
#pragma once

#include "frame/textstream.h"

#include <cstdint>

namespace verscan {

struct BACKTRACESTRING {
    uint8_t BYTES[12]; // short string: "  $" and 8 hexadecimal digits
};
void SYSBACKTRACESTR(void* address, BACKTRACESTRING& result);

using BACKTRACESTRFUNCTYPE = void (*)(void* address, BACKTRACESTRING& result);

struct ERRORREPORTSTATETYPE {
    uint16_t MAX_FRAME_DUMP = 8;
    // One past the top of the main thread's stack: the frame walk stays
    // below it.  The program's entry sets it before anything can stop the
    // run.
    void* STACKTOP = nullptr;
    BACKTRACESTRFUNCTYPE BACKTRACESTRFUNC = SYSBACKTRACESTR;
};
extern ERRORREPORTSTATETYPE ERRORREPORTSTATE;
inline constexpr uint16_t& MAX_FRAME_DUMP = ERRORREPORTSTATE.MAX_FRAME_DUMP;
inline constexpr void*& STACKTOP = ERRORREPORTSTATE.STACKTOP;
inline constexpr BACKTRACESTRFUNCTYPE& BACKTRACESTRFUNC = ERRORREPORTSTATE.BACKTRACESTRFUNC;

// One line per calling frame, starting at frame.
void DUMP_STACK(TEXTREC& t, void* frame, void* address);

// The whole report of ERRORCODE at ERRORADDR, its frames from ERRORBASE.
void WRITEREPORT(TEXTREC& t);

} // namespace verscan

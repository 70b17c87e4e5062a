// The run-time core's start-up: the code page of single-byte strings and the
// five standard streams bound straight to the standard handles with the
// default handle driver.  The program's module table runs RUNTIMECOREINIT
// first of all; the exit sequence flushes the streams with SYSFLUSHSTDIO.
#pragma once

#include <cstdint>

namespace verscan {

struct STANDARDSTREAMSSTATETYPE {
    // The code page of single-byte strings (file names): the ANSI code page.
    uint16_t DEFAULTSYSTEMCODEPAGE = 0;
};
extern STANDARDSTREAMSSTATETYPE STANDARDSTREAMSSTATE;
inline constexpr uint16_t& DEFAULTSYSTEMCODEPAGE = STANDARDSTREAMSSTATE.DEFAULTSYSTEMCODEPAGE;

// Sets DEFAULTSYSTEMCODEPAGE, binds the standard streams (SYSINITSTDIO) and
// clears the I/O result.  Memory needs no set-up of ours.
void RUNTIMECOREINIT();

// Fetches the standard handles and binds INPUT, OUTPUT, ERROUTPUT, STDOUT
// and STDERR to them.
void SYSINITSTDIO();

// Flushes OUTPUT, ERROUTPUT, STDOUT and STDERR, each only when it is open
// for output.
void SYSFLUSHSTDIO();

} // namespace verscan

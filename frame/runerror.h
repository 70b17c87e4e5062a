// The run-time error stop: it records the error number, the code address
// just after the failing check and the frame the check was called from, and
// runs the exit sequence (exit.h), which writes the report and ends the
// process with the number as exit status.  No stop returns to its caller.
//
// The program stops through IOCHECK, RANGEERROR, HANDLEERROR and the fault
// handler.  RUNERROR belongs to the same set of stops, but no run of verscan
// calls it.
#pragma once

#include "frame/iostate.h"

#include <cstdint>

namespace verscan {

extern uint16_t ERRORCODE;
extern void* ERRORADDR; // not null: a report is due
extern void* ERRORBASE; // frame in which the error arose

// The I/O check: stops the run with INOUTRES when it is non-zero.  It
// follows every input/output operation, so the test is inline and only the
// stop is a call; the report names the address just after that call.
// IOCHECKSTOP is not declared noreturn: a call the compiler knows never
// returns may be the last instruction of its routine, and the address after
// it would then lie in the next one.
__attribute__((cold)) void IOCHECKSTOP();
inline void IOCHECK()
{
    if (INOUTRES != 0) {
        IOCHECKSTOP();
    }
}

// Each of these stops the run with the error raised at its caller: the
// address just after the call and the caller's frame.
[[noreturn]] void RANGEERROR(); // run-time error 201
[[noreturn]] void HANDLEERROR(int32_t number);
[[noreturn]] void RUNERROR(uint16_t number);

// Records the error as given and halts with its number.
[[noreturn]] void HANDLEERRORADDRFRAME(int32_t number, void* address, void* frame);

// Sets the exit code and runs the exit sequence.
[[noreturn]] void HALT(int32_t exitCode);

} // namespace verscan

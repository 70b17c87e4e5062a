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
#include "platform/api/compiler.h"

#include <cstdint>

namespace verscan {

struct RUNERRORSTATETYPE {
    uint16_t ERRORCODE = 0;
    void* ERRORADDR = nullptr; // not null: a report is due
    void* ERRORBASE = nullptr; // frame in which the error arose
};
extern RUNERRORSTATETYPE RUNERRORSTATE;
inline constexpr uint16_t& ERRORCODE = RUNERRORSTATE.ERRORCODE;
inline constexpr void*& ERRORADDR = RUNERRORSTATE.ERRORADDR;
inline constexpr void*& ERRORBASE = RUNERRORSTATE.ERRORBASE;

// The I/O check: stops the run with INOUTRES when it is non-zero.  It
// follows every input/output operation, so the test is inline and only the
// stop is a call; the report names the address just after that call.
//
// Every check calls a stop routine of its own: IOCHECK() hands IOCHECKAT a
// lambda, whose type belongs to that one place in the source, and the stop
// is instantiated for it.  Two checks thus call two different routines, and
// no optimisation can merge their calls into one call that both would
// report.  The stops are kept out of inlining and identical-code folding
// (NOIPA).
#define IOCHECK() IOCHECKAT([] {})

// The part of the stop that all checks share: takes INOUTRES, sets it back
// to 0 and raises the error at the address and frame given.
[[noreturn]] void IOCHECKFAILED(void* address, void* frame);

template <class SITE>
NOIPA __attribute__((cold)) void IOCHECKSTOP()
{
    // With frame pointers kept, the first word of a frame is the caller's frame.
    IOCHECKFAILED(__builtin_return_address(0), *static_cast<void**>(__builtin_frame_address(0)));
}

// A stop never returns, and the trap after its call says so: the compiler
// then has no path after the call to tailor a copy of the call for, and
// the return address still lies in the calling routine (the call of a
// routine declared noreturn may be the routine's last instruction).
// INOUTRES is read as volatile: knowing its value on some path (an
// operation that has just stored a number), the compiler would copy the
// stop's call onto that path, and the check would have two addresses.
//
// The check is inlined in every build, unoptimised ones too, so that the
// report names the statement that did the operation.
template <class SITE>
__attribute__((always_inline)) inline void IOCHECKAT(SITE)
{
    if (*static_cast<volatile uint16_t*>(&INOUTRES) != 0) {
        IOCHECKSTOP<SITE>();
        __builtin_trap();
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

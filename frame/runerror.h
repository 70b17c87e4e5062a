// The run-time error stop and the exit sequence.
#pragma once

#include "frame/textstream.h"

#include <cstdint>

namespace verscan {

extern uint16_t ERRORCODE;
extern void* ERRORADDR;   // not null: a report is due
extern void* ERRORBASE;   // frame in which the error arose
extern int32_t operatingsystem_result;
extern void (*EXITPROC)();
extern bool WRITEERRORSTOSTDERR;
extern uint16_t MAX_FRAME_DUMP;
extern void* STACKTOP;

struct BACKTRACESTRING {
    uint8_t BYTES[12]; // short string: "  $" and 8 hexadecimal digits
};
extern void (*BACKTRACESTRFUNC)(void* address, BACKTRACESTRING& result);
void SYSBACKTRACESTR(void* address, BACKTRACESTRING& result);

// The I/O check: stops the run with INOUTRES when it is non-zero.  It
// follows every input/output operation, so the test is inline and only the
// stop is a call; the report names the address just after that call.
// IOCHECKSTOP is not declared noreturn: a call the compiler knows never
// returns may be the last instruction of its routine, and the address after
// it would then lie in the next one.
__attribute__((cold)) void IOCHECKSTOP();
inline void IOCHECK()
{
    if (INOUTRES != 0) IOCHECKSTOP();
}
[[noreturn]] void RANGEERROR();
[[noreturn]] void HANDLEERROR(int32_t number);
[[noreturn]] void HANDLEERRORADDRFRAME(int32_t number, void* address, void* frame);
[[noreturn]] void RUNERROR(uint16_t number);
[[noreturn]] void HALT(int32_t exitCode);
[[noreturn]] void DO_EXIT();

void DUMP_STACK(TEXTREC& t, void* frame, void* address);

} // namespace verscan

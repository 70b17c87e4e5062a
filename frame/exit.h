// The exit sequence, the same after a complete run and after a run-time
// error stop: the exit procedures, the report when an error was recorded,
// the flush of the output streams, the finalisation of the modules and
// ExitProcess with the exit code.
#pragma once

#include <cstdint>

namespace verscan {

// The exit code handed to ExitProcess.
extern int32_t operatingsystem_result;
// Head of the exit procedure chain; nothing installs one.
extern void (*EXITPROC)();
// The report goes to STDERR when true, to STDOUT when false.
extern bool WRITEERRORSTOSTDERR;

// Finalises the modules that completed their initialisation, in reverse
// order.  The program's module table sets it when the initialisation
// begins; until then there is nothing to finalise and it stays null.
extern void (*FINALIZEUNITSFUNC)();

[[noreturn]] void DO_EXIT();

} // namespace verscan

// The exit sequence, the same after a complete run and after a run-time
// error stop: the exit procedures, the report when an error was recorded,
// the flush of the output streams, the finalisation of the modules and
// ExitProcess with the exit code.
#pragma once

#include <cstdint>

namespace verscan {

struct EXITSTATETYPE {
    // The exit code handed to ExitProcess.
    int32_t operatingsystem_result = 0;
    // Head of the exit procedure chain; nothing installs one.
    void (*EXITPROC)() = nullptr;
    // The report goes to STDERR when true, to STDOUT when false.
    bool WRITEERRORSTOSTDERR = true;
    // Finalises the modules that completed their initialisation, in
    // reverse order.  The program's module table sets it when the
    // initialisation begins; until then there is nothing to finalise and it
    // stays null.
    void (*FINALIZEUNITSFUNC)() = nullptr;
};
extern EXITSTATETYPE EXITSTATE;
inline constexpr int32_t& operatingsystem_result = EXITSTATE.operatingsystem_result;
inline constexpr auto& EXITPROC = EXITSTATE.EXITPROC;
inline constexpr bool& WRITEERRORSTOSTDERR = EXITSTATE.WRITEERRORSTOSTDERR;
inline constexpr auto& FINALIZEUNITSFUNC = EXITSTATE.FINALIZEUNITSFUNC;

[[noreturn]] void DO_EXIT();

} // namespace verscan

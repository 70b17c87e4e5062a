// The process entry: from the toolchain's start-up to the main program.
#include "frame/errorreport.h"
#include "frame/faults.h"
#include "platform/winapi.h"
#include "report/versionreport.h"

namespace verscan {

// Registers the fault handler and calls the main program with an empty
// frame link, so that every walk of the frame chain ends at the main program.
[[noreturn]] __attribute__((noinline)) void EXE_ENTRY()
{
    STACKTOP = GetThreadStackTop();
    ExceptionHandlerRegistration registration(DEFAULT_HANDLER);
    CallWithNullFrame(MAINPROGRAM);
}

[[noreturn]] __attribute__((noinline)) void _mainCRTStartup()
{
    EXE_ENTRY();
}

} // namespace verscan

// The toolchain's own start-up code calls main; from there on it is ours.
int main()
{
    verscan::_mainCRTStartup();
}

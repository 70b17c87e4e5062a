// The exit sequence.
#include "frame/exit.h"

#include "frame/errorreport.h"
#include "frame/runerror.h"
#include "frame/standardstreams.h"
#include "platform/winapi.h"

namespace verscan {

EXITSTATETYPE EXITSTATE;

void DO_EXIT()
{
    while (EXITPROC != nullptr) {
        INOUTRES = 0;
        void (*procedure)() = EXITPROC;
        // Cleared before the call, so a procedure that installs another gets it run by the next
        // pass, and one that re-enters the exit sequence is not run twice.
        EXITPROC = nullptr;
        procedure();
    }
    TEXTREC& reportStream = WRITEERRORSTOSTDERR ? STDERR : STDOUT;
    if (ERRORADDR != nullptr) {
        WRITEREPORT(reportStream);
    }
    // ExitProcess does not write out the program's own buffers, so text still held there, the
    // report's included, has to leave first.
    SYSFLUSHSTDIO();
    if (FINALIZEUNITSFUNC != nullptr) {
        FINALIZEUNITSFUNC();
    }
    ExitProcess(static_cast<UINT>(operatingsystem_result));
}

} // namespace verscan

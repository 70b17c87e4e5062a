// The break chain: console control events offered to the installed break
// handler.  The handlers run on the thread the system starts for an event
// and only read what the set-up wrote before the run began.
#include "console/console.h"

namespace verscan {

TCTRLBREAKHANDLER SYSSETCTRLBREAKHANDLER(TCTRLBREAKHANDLER handler)
{
    TCTRLBREAKHANDLER previous = BREAKHANDLERSLOT;
    if (previous == nullptr && handler != nullptr) {
        SetConsoleCtrlHandler(CTRLEVENTHANDLER, TRUE);
    } else if (previous != nullptr && handler == nullptr) {
        SetConsoleCtrlHandler(CTRLEVENTHANDLER, FALSE);
    }
    BREAKHANDLERSLOT = handler;
    return previous;
}

BOOL WINAPI CTRLEVENTHANDLER(DWORD eventType)
{
    TCTRLBREAKHANDLER handler = BREAKHANDLERSLOT;
    if (handler == nullptr) {
        return FALSE;
    }
    // Bit 0 set: a break (CTRL_BREAK_EVENT 1); Ctrl+C (0) and close (2) not.
    return handler((eventType & 1) != 0) ? TRUE : FALSE;
}

bool CONSOLEBREAKHANDLER(bool isBreak)
{
    if (PREVBREAKHANDLER != nullptr && PREVBREAKHANDLER(isBreak)) {
        return true;
    }
    return isBreak ? !CHECKBREAK : false;
}

} // namespace verscan

// The Windows console input functions on a POSIX terminal, thin over the
// console (console-state-posix.h): console modes, key events and line input
// through ReadFile.  The console's lifetime, the reading of the terminal and
// its side of the signals are in console-calls-posix.cc, the output
// functions in console-output-posix.cc, the signals themselves in
// control-posix.cc.
//
// Modes: the terminal is switched to no echo and no line editing when it is
// first needed: for the screen buffer (at set-up, when standard output is
// the terminal) or for key input (standard output elsewhere, as with a
// pager reading it: then only once the key wait begins).  Keys typed from
// then on wait as events, unseen; every way out of the process puts the
// modes back through ConsoleShutdown, or through the signal handlers
// (control-posix.cc) without the console's lock.
#include "platform/console/console-posix.h"

#include "platform/console/console-calls-posix.h"
#include "platform/console/console-output-posix.h"
#include "platform/console/control-posix.h"

namespace posix {
namespace {

// The opening of GetConsoleMode and SetConsoleMode: the handle must be a
// console handle, input or output, and the arguments valid; then the
// console is started.  Null, with the error set as CheckCall sets it, when
// the call fails.
HandleObject* ModeCall(HANDLE h, bool argumentsValid)
{
    HandleObject* object = FindHandle(h);
    if (!object || object->kind == HandleKind::File) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!argumentsValid) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Console& c = TheConsole();
    // Read without the lock on every call: GetConsoleMode comes with every
    // write to the console.
    if (!c.Started()) {
        ConsoleLock held(c.Lock());
        c.Start();
    }
    return object;
}

} // namespace

BOOL ConsoleReadFile(HandleObject& handle, void* bytes, DWORD count, DWORD* read)
{
    InputCall call(&handle);
    if (!call)
        return FALSE;
    Console& c = call.State();
    c.Lock().AssertHeld();
    const DWORD n = c.ReadLine(call.Held(), bytes, count);
    if (read)
        *read = n;
    return TRUE;
}

bool ConsoleWaitInput(int timeoutMs)
{
    return TheConsole().WaitInput(timeoutMs);
}

// Hands the system layer below the console's part in closing a handle,
// ReadFile, WriteFile, Sleep and the end of the process, before main runs and
// before any handle is used.
__attribute__((constructor)) void HookConsole()
{
    consoleHooks.handleRemoved = ForgetQuickScreen;
    consoleHooks.readFile = ConsoleReadFile;
    consoleHooks.writeFile = ConsoleWriteFile;
    consoleHooks.waitInput = ConsoleWaitInput;
    consoleHooks.shutdown = ConsoleShutdown;
    consoleHooks.dieOfSignal = DieOfSignal;
}

} // namespace posix

using posix::Console;
using posix::HandleKind;
using posix::HandleObject;

BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode)
{
    const HandleObject* h = posix::ModeCall(hConsoleHandle, lpMode != nullptr);
    if (!h)
        return FALSE;
    const Console& c = posix::TheConsole();
    *lpMode = h->kind == HandleKind::ConsoleInput ? c.InputMode() : c.OutputMode();
    return TRUE;
}

BOOL SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode)
{
    const HandleObject* h = posix::ModeCall(hConsoleHandle, true);
    if (!h)
        return FALSE;
    Console& c = posix::TheConsole();
    if (h->kind == HandleKind::ConsoleInput)
        c.SetInputMode(dwMode);
    else
        c.SetOutputMode(dwMode);
    return TRUE;
}

UINT GetConsoleCP()
{
    return posix::TheConsole().InputCodePage();
}

BOOL GetNumberOfConsoleInputEvents(HANDLE hConsoleInput, LPDWORD lpcNumberOfEvents)
{
    posix::InputCall call(hConsoleInput, lpcNumberOfEvents != nullptr);
    if (!call)
        return FALSE;
    Console& c = call.State();
    c.Lock().AssertHeld();
    // Input that has ended (the terminal is gone) answers no number once
    // its last event is taken, as ReadConsoleInputA fails then.
    if (!c.CountEvents(call.Held(), *lpcNumberOfEvents))
        return posix::Fail(ERROR_BROKEN_PIPE);
    return TRUE;
}

BOOL ReadConsoleInputA(HANDLE hConsoleInput, PINPUT_RECORD lpBuffer, DWORD nLength,
                       LPDWORD lpNumberOfEventsRead)
{
    posix::InputCall call(hConsoleInput, lpBuffer && lpNumberOfEventsRead);
    if (!call)
        return FALSE;
    Console& c = call.State();
    c.Lock().AssertHeld();
    *lpNumberOfEventsRead = 0;
    if (nLength == 0)
        return TRUE;
    // Waits for at least one event, as the console does.
    if (!c.ReadEvents(call.Held(), lpBuffer, nLength, *lpNumberOfEventsRead))
        return posix::Fail(ERROR_BROKEN_PIPE);
    return TRUE;
}

HWND SetActiveWindow(HWND)
{
    return nullptr;
}

// The Windows console input functions on a POSIX terminal: console modes,
// key events and line input through ReadFile, from the input queue
// (console-input-posix.h).  The console's state is in console-state-posix.h,
// its lifetime, the reading of the terminal and the console's side of the
// signals in console-calls-posix.h, the output functions in
// console-output-posix.cc, the signals themselves in control-posix.cc.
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
#include "platform/console/console-screen-posix.h"
#include "platform/console/control-posix.h"
#include "platform/system/clock-posix.h"

#include <string>

namespace posix {
namespace {

// The lock is released while waiting.
// Waits for and takes one key-down character for line input; false at the
// end of input.
bool NextChar(Console& c, ConsoleLock& held, char& ch) REQUIRES(c.lock)
{
    while (WaitForEvents(c, held)) {
        INPUT_RECORD r;
        while (c.input.Take(r)) {
            const KEY_EVENT_RECORD& key = r.Event.KeyEvent;
            if (r.EventType == KEY_EVENT && key.bKeyDown && key.uChar.AsciiChar) {
                ch = key.uChar.AsciiChar;
                return true;
            }
        }
    }
    return false;
}

void Echo(Console& c, ConsoleLock& held, const std::string& s) REQUIRES(c.lock)
{
    if (!(c.inputMode & ENABLE_ECHO_INPUT) || !EnsureScreen(c, held))
        return;
    PutConsoleText(c, s.data(), s.size());
    ScreenChanged(c, held);
}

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
    if (!c.started) {
        ConsoleLock held(c.lock);
        Start(c);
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
    c.lock.AssertHeld();
    ConsoleLock& held = call.Held();
    if (c.input.LineEmpty()) {
        if (c.inputMode & ENABLE_LINE_INPUT) {
            // Line input: Backspace takes back a character, Enter ends the
            // line, which is handed out with CR LF.
            std::string line;
            char ch;
            while (NextChar(c, held, ch)) {
                if (ch == '\r') {
                    Echo(c, held, "\r\n");
                    line += "\r\n";
                    break;
                }
                if (ch == '\b') {
                    if (!line.empty()) {
                        line.pop_back();
                        Echo(c, held, "\b \b");
                    }
                    continue;
                }
                line += ch;
                Echo(c, held, std::string(1, ch));
            }
            c.input.SetLine(std::move(line));
        } else {
            char ch;
            if (NextChar(c, held, ch)) {
                c.input.SetLine(std::string(1, ch));
                Echo(c, held, std::string(1, ch));
            }
        }
        ShowFrame(c, held);
    }
    const DWORD n = c.input.TakeLine(bytes, count);
    if (read)
        *read = n;
    return TRUE;
}

bool ConsoleWaitInput(int timeoutMs)
{
    Console& c = TheConsole();
    {
        ConsoleLock held(c.lock);
        if (!c.started || c.shutDown || c.input.Ended() || c.terminal.ReadFd() < 0)
            return false;
        if (c.input.Ready())
            return true;
    }
    // The descriptor is fixed once the console has started.
    return c.terminal.WaitReadable(c.lock, timeoutMs);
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
    *lpMode = h->kind == HandleKind::ConsoleInput ? c.inputMode : c.outputMode;
    return TRUE;
}

BOOL SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode)
{
    const HandleObject* h = posix::ModeCall(hConsoleHandle, true);
    if (!h)
        return FALSE;
    Console& c = posix::TheConsole();
    posix::ConsoleLock held(c.lock);
    if (h->kind == HandleKind::ConsoleInput) {
        c.inputMode = dwMode;
        if (!c.shutDown) {
            posix::ConsoleUnlock unlocked(c.lock);
            c.terminal.SetConsoleModes(c.lock, dwMode & ENABLE_PROCESSED_INPUT);
        }
    } else {
        c.outputMode = dwMode;
    }
    return TRUE;
}

UINT GetConsoleCP()
{
    Console& c = posix::TheConsole();
    posix::ConsoleLock held(c.lock);
    return c.inputCP;
}

BOOL GetNumberOfConsoleInputEvents(HANDLE hConsoleInput, LPDWORD lpcNumberOfEvents)
{
    posix::InputCall call(hConsoleInput, lpcNumberOfEvents != nullptr);
    if (!call)
        return FALSE;
    Console& c = call.State();
    c.lock.AssertHeld();
    posix::ShowFrame(c, call.Held());
    posix::Pump(c, call.Held(), posix::PumpFor::Key);
    // Input that has ended (the terminal is gone) answers no number once
    // its last event is taken, as ReadConsoleInputA fails then.
    if (c.input.Empty() && c.input.Ended())
        return posix::Fail(ERROR_BROKEN_PIPE);
    *lpcNumberOfEvents = DWORD(c.input.Count());
    return TRUE;
}

BOOL ReadConsoleInputA(HANDLE hConsoleInput, PINPUT_RECORD lpBuffer, DWORD nLength,
                       LPDWORD lpNumberOfEventsRead)
{
    posix::InputCall call(hConsoleInput, lpBuffer && lpNumberOfEventsRead);
    if (!call)
        return FALSE;
    Console& c = call.State();
    c.lock.AssertHeld();
    *lpNumberOfEventsRead = 0;
    if (nLength == 0)
        return TRUE;
    // Waits for at least one event, as the console does.
    if (!posix::WaitForEvents(c, call.Held()))
        return posix::Fail(ERROR_BROKEN_PIPE);
    DWORD n = 0;
    while (n < nLength && c.input.Take(lpBuffer[n]))
        ++n;
    *lpNumberOfEventsRead = n;
    return TRUE;
}

HWND SetActiveWindow(HWND)
{
    return nullptr;
}

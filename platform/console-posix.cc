// Placeholder console area: no terminal is treated as a console yet, so
// every console call fails and the file functions write to the terminal's
// descriptor as to any other.
#include "posix-internal.h"

#include <unistd.h>

#include <cerrno>

namespace posix {

BOOL ConsoleWriteFile(HandleObject& handle, const void* bytes, DWORD count, DWORD* written)
{
    ssize_t n = ::write(handle.fd, bytes, count);
    if (n < 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    *written = static_cast<DWORD>(n);
    return TRUE;
}

BOOL ConsoleReadFile(HandleObject& handle, void* bytes, DWORD count, DWORD* read)
{
    ssize_t n = ::read(handle.fd, bytes, count);
    if (n < 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    *read = static_cast<DWORD>(n);
    return TRUE;
}

void ConsoleShutdown() {}

} // namespace posix

static BOOL NotAConsole()
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL GetConsoleMode(HANDLE, LPDWORD) { return NotAConsole(); }
BOOL SetConsoleMode(HANDLE, DWORD) { return NotAConsole(); }
BOOL GetConsoleScreenBufferInfo(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO) { return NotAConsole(); }
BOOL SetConsoleCursorPosition(HANDLE, COORD) { return NotAConsole(); }
BOOL WriteConsoleOutputCharacterA(HANDLE, LPCSTR, DWORD, COORD, LPDWORD) { return NotAConsole(); }
BOOL WriteConsoleOutputAttribute(HANDLE, const WORD*, DWORD, COORD, LPDWORD) { return NotAConsole(); }
BOOL ScrollConsoleScreenBufferA(HANDLE, const SMALL_RECT*, const SMALL_RECT*, COORD, const CHAR_INFO*)
{
    return NotAConsole();
}
UINT GetConsoleOutputCP() { return 65001; }
BOOL SetConsoleOutputCP(UINT) { return TRUE; }
UINT GetConsoleCP() { return 65001; }
BOOL GetNumberOfConsoleInputEvents(HANDLE, LPDWORD) { return NotAConsole(); }
BOOL ReadConsoleInputA(HANDLE, PINPUT_RECORD, DWORD, LPDWORD) { return NotAConsole(); }
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE, BOOL) { return TRUE; }
HWND SetActiveWindow(HWND) { return nullptr; }

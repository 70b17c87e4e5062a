// The Windows functions, types and constants the program uses, for the
// POSIX build: declared here, implemented by this layer over POSIX
// descriptors and a VT terminal.  Types have their Windows sizes; each
// function answers and fails as the Windows one does in the cases the
// program meets, with the same error numbers for GetLastError.
#pragma once

#include <cstdint>

#define WINAPI

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef int16_t SHORT;
typedef uint32_t DWORD;
// Fixed at 32 bits because a plain long is 64 bits on most 64-bit POSIX systems but 32 on Windows.
typedef int32_t LONG;
typedef uint32_t UINT;
typedef char CHAR;
// UTF-16 units, two bytes each as on Windows. The wchar_t of most POSIX systems has four, so
// literals passed as LPCWSTR need the u"" prefix, not L"".
typedef char16_t WCHAR;
typedef void* HANDLE;
typedef void* HWND;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef uintptr_t SIZE_T;

#define TRUE 1
#define FALSE 0

// The cast through intptr_t widens -1 to pointer size first, so all bits of the handle are set. It
// differs from a null handle, and a test for one does not catch the other.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// Standard handles
#define STD_INPUT_HANDLE ((DWORD)-10)
// Negative numbers seen as unsigned: -11 becomes 0xFFFFFFF5. The cast lets them compare equal to a
// DWORD parameter.
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

// CreateFileW
#define GENERIC_READ 0x80000000u
// Access rights are bits and may be joined: read and write together give 0xC0000000.
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
// The dispositions are alternatives numbered 1 to 5, not bits, so exactly one is passed. Joining
// two would name a third: 1 | 2 is 3, OPEN_EXISTING.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

// SetFilePointer
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// 0xFFFFFFFF can also be the low half of a valid position in a large file, so under the Windows
// contract only GetLastError tells a failure from such a position.
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

// MultiByteToWideChar
#define CP_ACP 0
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u

// System error codes
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_ACCESS 12L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_SEEK 25L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_DIRECTORY 267L
#define ERROR_NO_SUCH_DEVICE 433L
#define ERROR_NO_DATA 232L
#define ERROR_PARTIAL_COPY 299L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_CANT_RESOLVE_FILENAME 1921L

// Left incomplete on purpose of use: callers can pass a pointer, in practice null, but cannot
// create an object of this type from this header.
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// ---- Console ----------------------------------------------------------

struct COORD {
    // Column first, then row, both counted from 0 in the console calls. They are signed 16-bit
    // values, so a negative coordinate can arrive and has to be range-checked.
    SHORT X;
    SHORT Y;
};

// All four edges are inclusive: a window of 80 by 25 is {0, 0, 79, 24}, and its width is Right -
// Left + 1.
struct SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
};

// In this layer the window is the whole buffer, so srWindow starts at 0, 0 and dwMaximumWindowSize
// equals dwSize.
struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
};
typedef CONSOLE_SCREEN_BUFFER_INFO* PCONSOLE_SCREEN_BUFFER_INFO;

// ScrollConsoleScreenBufferA reads AsciiChar and converts it through the output code page, so a
// fill has to be stored as a byte, not through UnicodeChar.
struct CHAR_INFO {
    union {
        WCHAR UnicodeChar;
        CHAR AsciiChar;
    } Char;
    WORD Attributes;
};

struct KEY_EVENT_RECORD {
    BOOL bKeyDown;
    WORD wRepeatCount;
    WORD wVirtualKeyCode;
    WORD wVirtualScanCode;
    // Both members share storage. Line input reads AsciiChar and skips key events where it is 0,
    // as for keys that give no character.
    union {
        WCHAR UnicodeChar;
        CHAR AsciiChar;
    } uChar;
    DWORD dwControlKeyState;
};

struct MOUSE_EVENT_RECORD {
    COORD dwMousePosition;
    DWORD dwButtonState;
    DWORD dwControlKeyState;
    DWORD dwEventFlags;
};

struct WINDOW_BUFFER_SIZE_RECORD {
    COORD dwSize;
};

struct MENU_EVENT_RECORD {
    UINT dwCommandId;
};

struct FOCUS_EVENT_RECORD {
    BOOL bSetFocus;
};

// EventType says which member of Event is valid; check it before reading the union.
struct INPUT_RECORD {
    WORD EventType;
    union {
        KEY_EVENT_RECORD KeyEvent;
        MOUSE_EVENT_RECORD MouseEvent;
        WINDOW_BUFFER_SIZE_RECORD WindowBufferSizeEvent;
        MENU_EVENT_RECORD MenuEvent;
        FOCUS_EVENT_RECORD FocusEvent;
    } Event;
};
typedef INPUT_RECORD* PINPUT_RECORD;

// INPUT_RECORD.EventType
#define KEY_EVENT 0x0001
#define MOUSE_EVENT 0x0002
#define WINDOW_BUFFER_SIZE_EVENT 0x0004
#define MENU_EVENT 0x0008
#define FOCUS_EVENT 0x0010

// KEY_EVENT_RECORD.dwControlKeyState
#define RIGHT_ALT_PRESSED 0x0001
// Left and right keys have separate bits, so a test for either Ctrl key needs both: 0x0004 |
// 0x0008.
#define LEFT_ALT_PRESSED 0x0002
#define RIGHT_CTRL_PRESSED 0x0004
#define LEFT_CTRL_PRESSED 0x0008
#define SHIFT_PRESSED 0x0010
#define NUMLOCK_ON 0x0020
#define SCROLLLOCK_ON 0x0040
#define CAPSLOCK_ON 0x0080
#define ENHANCED_KEY 0x0100

// Console input modes
#define ENABLE_PROCESSED_INPUT 0x0001
// With this bit, a ReadFile on the console collects characters until Enter and hands the line out
// with CR LF; without it, a read waits for a single character.
#define ENABLE_LINE_INPUT 0x0002
#define ENABLE_ECHO_INPUT 0x0004
#define ENABLE_WINDOW_INPUT 0x0008
#define ENABLE_MOUSE_INPUT 0x0010
// Console output modes
#define ENABLE_PROCESSED_OUTPUT 0x0001
// When clear, output reaching the last column stays there, and each further character overwrites
// that cell.
#define ENABLE_WRAP_AT_EOL_OUTPUT 0x0002

// Character attributes
#define FOREGROUND_BLUE 0x0001
// The low four bits colour the character and the next four its background, each background bit
// being the foreground bit shifted left by 4. The starting attribute 0x07 is blue, green and red
// on black; 0x1F is bright white on blue.
#define FOREGROUND_GREEN 0x0002
#define FOREGROUND_RED 0x0004
#define FOREGROUND_INTENSITY 0x0008
#define BACKGROUND_BLUE 0x0010
#define BACKGROUND_GREEN 0x0020
#define BACKGROUND_RED 0x0040
#define BACKGROUND_INTENSITY 0x0080

// Virtual-key codes
#define VK_BACK 0x08
// Letters and digits have no names here because their key codes are their uppercase ASCII values;
// the console layer queues Ctrl+C with the key code 'C'.
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
// The keypad digits run on from VK_NUMPAD0, so keypad 5 is 0x65.
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// Console control events
#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
// By the Windows contract a handler returns TRUE when it has dealt with the event, and FALSE to
// pass it to the next handler.
typedef BOOL (*PHANDLER_ROUTINE)(DWORD dwCtrlType);

// ---- Files (files-posix.cc) ---------------------------------------------

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// ReadFile and SetFilePointer are inline, with the general paths they call,
// in platform/system/filecache-posix.h (included by platform/winapi.h).
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
BOOL CloseHandle(HANDLE hObject);

// ---- The last error (errors-posix.cc) -----------------------------------

DWORD GetLastError();
// The console functions set the error only when they fail and leave it alone on success, so read
// it right after a failing call and before another one can replace it.
void SetLastError(DWORD dwErrCode);

// ---- Code pages (codepages-posix.cc) ------------------------------------

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
UINT GetACP();

// ---- Console (console-posix.cc, console-output-posix.cc, control-posix.cc)

BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode);
// The kind of handle picks the mode: an input handle changes the input mode, an output handle the
// mode shared by standard output and error.
BOOL SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode);
// Also where a changed terminal size is noticed. The first call that needs the screen may wait up
// to a second for the terminal to report its cursor.
BOOL GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                PCONSOLE_SCREEN_BUFFER_INFO lpConsoleScreenBufferInfo);
// Besides moving the cursor, this sends the collected changes to the terminal. Cells written by
// the three functions below stay unseen until this call, an input call, a console WriteFile or the
// end of the process.
BOOL SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition);
BOOL WriteConsoleOutputCharacterA(HANDLE hConsoleOutput, LPCSTR lpCharacter, DWORD nLength,
                                  COORD dwWriteCoord, LPDWORD lpNumberOfCharsWritten);
BOOL WriteConsoleOutputAttribute(HANDLE hConsoleOutput, const WORD* lpAttribute, DWORD nLength,
                                 COORD dwWriteCoord, LPDWORD lpNumberOfAttrsWritten);
BOOL ScrollConsoleScreenBufferA(HANDLE hConsoleOutput, const SMALL_RECT* lpScrollRectangle,
                                const SMALL_RECT* lpClipRectangle, COORD dwDestinationOrigin,
                                const CHAR_INFO* lpFill);
UINT GetConsoleOutputCP();
// Affects only bytes converted afterwards, since cells already hold Unicode characters. An unknown
// page fails with ERROR_INVALID_PARAMETER.
BOOL SetConsoleOutputCP(UINT wCodePageID);
UINT GetConsoleCP();
BOOL GetNumberOfConsoleInputEvents(HANDLE hConsoleInput, LPDWORD lpcNumberOfEvents);
// Blocks until at least one event is there, then returns what is queued, up to nLength, so the
// count may be lower than asked. At the end of input with nothing queued it fails with
// ERROR_BROKEN_PIPE.
BOOL ReadConsoleInputA(HANDLE hConsoleInput, PINPUT_RECORD lpBuffer, DWORD nLength,
                       LPDWORD lpNumberOfEventsRead);
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);
HWND SetActiveWindow(HWND hWnd);

// ---- Process (process-posix.cc) -----------------------------------------

HANDLE GetStdHandle(DWORD nStdHandle);
void Sleep(DWORD dwMilliseconds);
[[noreturn]] void ExitProcess(UINT uExitCode);
HANDLE GetCurrentProcess();
BOOL ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                       SIZE_T* lpNumberOfBytesRead);

// One fake of the Windows functions for the unit tests, linked with the
// product libraries in place of the platform layer.  It supplies what the
// inline paths of ReadFile and SetFilePointer use (filecache-posix.h): no
// handle is ever the cached file, so every call takes the general path,
// which is the fake's.
//
// It records every call in order and fails on request, and it holds what
// the functions work on: a data file in memory, the bytes written to and
// read from the standard handles, and a console with its screen buffer (the
// platform layer's own screen model, so that cells and scrolling follow one
// set of rules), its modes, code pages and queue of input events.
//
// ExitProcess throws Exited, and Sleep throws NoMoreKeys once a key wait
// has polled 1000 times, so that a test sees both instead of hanging or
// ending.
#pragma once

#include "platform/vt/console-model-posix.h"
#include "platform/winapi.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace fake {

// The handles GetStdHandle answers at first, and the handle CreateFileW
// answers for the data file.
inline HANDLE const STDIN = reinterpret_cast<HANDLE>(0x10);
inline HANDLE const STDOUT = reinterpret_cast<HANDLE>(0x11);
inline HANDLE const STDERR = reinterpret_cast<HANDLE>(0x12);
inline HANDLE const DATAHANDLE = reinterpret_cast<HANDLE>(0x1000);

// One recorded call.  text is the call as the console tests compare it (the
// function, with the arguments that matter in brackets); the other fields
// are filled for the function named.  GetStdHandle, GetACP (1252) and
// GetConsoleCP (437) only answer fixed values and are recorded only when
// asked for (Windows::recordEveryCall).
struct Call {
    std::string function;
    std::string text;
    HANDLE handle = nullptr;
    // SetFilePointer
    LONG distance = 0;
    bool hasHigh = false;
    LONG high = 0;
    DWORD method = 0;
    // ReadFile, WriteFile
    DWORD count = 0;
    // CreateFileW
    std::u16string name;
    DWORD access = 0;
    DWORD share = 0;
    bool hasSecurity = false;
    SECURITY_ATTRIBUTES security = {};
    DWORD disposition = 0;
    DWORD attributes = 0;
    HANDLE templateFile = nullptr;
    // MultiByteToWideChar
    UINT codePage = 0;
    DWORD flags = 0;
    int byteCount = 0;
    bool hasOutput = false;
};

struct Windows {
    // The data file.  Bytes past the end of `bytes` up to `size` read as 'x',
    // so that a test can make a file of several GiB without holding it.
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    int64_t position = 0;
    HANDLE createResult = DATAHANDLE;
    DWORD createError = 0;           // the last error that goes with createResult
    DWORD readError = 0;             // ReadFile fails with it
    std::map<int, DWORD> seekErrors; // SetFilePointer call number (from 1) -> error
    int seekCalls = 0;
    DWORD closeError = 0;
    int unitsPerByte = 1; // MultiByteToWideChar makes this many UTF-16 units of a byte

    // The standard handles, as GetStdHandle answers them now.
    HANDLE stdIn = STDIN;
    HANDLE stdOut = STDOUT;
    HANDLE stdErr = STDERR;
    std::string written;            // what WriteFile took, on any handle
    DWORD writeError = 0;           // WriteFile fails with it
    DWORD writeShortBy = 0;         // WriteFile reports this many bytes fewer
    std::deque<uint8_t> inputBytes; // what ReadFile reads from standard input

    // The console.  False: standard output (input) is a file or a pipe, and
    // every console call on it fails.
    bool outputIsConsole = true;
    bool inputIsConsole = true;
    posix::ScreenModel screen; // cells, cursor and current attributes
    SMALL_RECT window = {0, 0, 0, 0};
    UINT outputCP = 437;
    DWORD inputMode = 0x1F7;
    std::deque<INPUT_RECORD> events;
    std::vector<PHANDLER_ROUTINE> ctrlHandlers;
    int sleeps = 0;
    int wrongHandles = 0; // screen calls on a handle that is not standard output now

    DWORD lastError = 0;
    std::vector<Call> calls;
    bool recordEveryCall = false; // GetStdHandle, GetACP and GetConsoleCP too
};

// The one instance every fake function works on.
extern Windows windows;

// Puts the fake back to its start state: no data file, a console of no size.
void Reset();

// The start state with a console of width x height cells, every cell `fill`
// in `fillAttr`, and the window, cursor and current attributes given.
void ResetConsole(int width, int height, SMALL_RECT window, COORD cursor, WORD attributes,
                  char fill = '.', WORD fillAttr = 0x01);

// The start state with standard output and input that are no console.
void ResetRedirected();

// A data file of these bytes, position 0.
void SetFile(const std::string& content);

// The recorded calls since the last Forget: their functions, their texts,
// and the texts of one function's calls.
std::vector<std::string> FunctionNames();
std::vector<std::string> Log();
std::vector<std::string> Calls(const std::string& function);
void Forget();

// A screen cell as a byte and its attribute.
struct Cell {
    char ch;
    WORD attr;
};
Cell At(int x, int y);
void SetCell(int x, int y, Cell cell);
// The screen buffer's rows as text.
std::vector<std::string> Rows();

// Console input records.
INPUT_RECORD KeyDown(WORD virtualKey, WORD scanCode, char character, DWORD state = 0);
INPUT_RECORD KeyUp(WORD virtualKey, WORD scanCode, char character, DWORD state = 0);
INPUT_RECORD MouseMove();

// Thrown by ExitProcess, which must not return.  No test reaches it; one
// that did would fail on the exception instead of ending the test program.
struct Exited {
    UINT code;
};

// Thrown by Sleep when a key wait would never end.
struct NoMoreKeys {};

} // namespace fake

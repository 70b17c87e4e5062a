// The fake Windows functions (fake_windows.h), and the helpers the tests use
// to set it up and read what it recorded.
#include "tests/fakes/fake_windows.h"

#include "platform/system/process.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace fake {

// Imitates the Windows file, console and process calls in memory, so that tests can run code
// written for them and look at what it did. This one object holds all that the tests set up and
// the fakes change: handles, screen, file position, queued input, errors to report and the log of
// calls. A typical fake logs its call first, then checks the handle or the failure asked for, and
// only then acts, so refused calls show in the log too. A test resets the object, sets its fields,
// runs the code and reads the log, the screen or the written bytes.
Windows windows;

// Replacing the whole object drops the log, the counters and the failures asked for in one step.
// The variables of namespace posix defined below are not part of it and keep their values.
void Reset()
{
    windows = Windows();
}

// Reset comes first, since it would wipe everything set after it, and the screen gets its size
// before its cells are filled. The cells are written straight to the screen, so none of this shows
// in the log.
void ResetConsole(int width, int height, SMALL_RECT window, COORD cursor, WORD attributes,
                  char fill, WORD fillAttr)
{
    Reset();
    windows.screen.Reset(width, height);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            SetCell(x, y, Cell{fill, fillAttr});
        }
    }
    windows.screen.SetCursor(cursor);
    windows.screen.SetAttributes(attributes);
    windows.window = window;
}

// The handles keep their values; only the two flags change. Console calls on them then fail with
// ERROR_INVALID_HANDLE, while ReadFile and WriteFile still work.
void ResetRedirected()
{
    Reset();
    windows.outputIsConsole = false;
    windows.inputIsConsole = false;
}

// The size is kept apart from the bytes: a test may raise windows.size afterwards to get a file
// longer than its content, whose further bytes ReadFile makes up.
void SetFile(const std::string& content)
{
    windows.bytes.assign(content.begin(), content.end());
    windows.size = static_cast<int64_t>(content.size());
    windows.position = 0;
}

std::vector<std::string> FunctionNames()
{
    std::vector<std::string> names;
    for (const Call& call : windows.calls) {
        names.push_back(call.function);
    }
    return names;
}

// The texts carry the arguments where a fake formats them, as in "SetConsoleCursorPosition(3,4)";
// for the others the text is just the function's name.
std::vector<std::string> Log()
{
    std::vector<std::string> texts;
    for (const Call& call : windows.calls) {
        texts.push_back(call.text);
    }
    return texts;
}

// Compares the bare function name and answers the texts, in the order of the calls; empty when the
// function was not called.
std::vector<std::string> Calls(const std::string& function)
{
    std::vector<std::string> texts;
    for (const Call& call : windows.calls) {
        if (call.function == function) {
            texts.push_back(call.text);
        }
    }
    return texts;
}

// Clears the log alone. Counters such as seekCalls and sleeps run on, so a seek failure is still
// numbered from the last Reset, not from here.
void Forget()
{
    windows.calls.clear();
}

// Narrows the screen's character to one byte, so a value SetCell stored comes back as the same
// char.
Cell At(int x, int y)
{
    const posix::Cell& cell = windows.screen.At(x, y);
    return Cell{static_cast<char>(cell.ch), cell.attr};
}

void SetCell(int x, int y, Cell cell)
{
    COORD at = {static_cast<SHORT>(x), static_cast<SHORT>(y)};
    // By way of uint8_t, since a signed char would be sign-extended: byte 0xB0 has to become 0xB0
    // and not 0xFFFFFFB0.
    char32_t glyph = static_cast<uint8_t>(cell.ch);
    windows.screen.WriteGlyphs(at, &glyph, 1);
    windows.screen.WriteAttributes(at, &cell.attr, 1);
}

// Each string is as long as the screen is wide, blanks at the end included, so an expected row has
// to be padded to the full width.
std::vector<std::string> Rows()
{
    std::vector<std::string> rows;
    for (int y = 0; y < windows.screen.Height(); y++) {
        std::string row;
        for (int x = 0; x < windows.screen.Width(); x++) {
            row += At(x, y).ch;
        }
        rows.push_back(row);
    }
    return rows;
}

// The record starts zeroed, so what is not set here stays 0. The repeat count of 1 makes one
// record stand for one press or release.
static INPUT_RECORD Key(BOOL down, WORD virtualKey, WORD scanCode, char character, DWORD state)
{
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.wVirtualScanCode = scanCode;
    record.Event.KeyEvent.uChar.AsciiChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

INPUT_RECORD KeyDown(WORD virtualKey, WORD scanCode, char character, DWORD state)
{
    return Key(TRUE, virtualKey, scanCode, character, state);
}

INPUT_RECORD KeyUp(WORD virtualKey, WORD scanCode, char character, DWORD state)
{
    return Key(FALSE, virtualKey, scanCode, character, state);
}

// A record that is no key event, with all its mouse details 0, to put among the keys in the queue.
INPUT_RECORD MouseMove()
{
    INPUT_RECORD record = {};
    record.EventType = MOUSE_EVENT;
    return record;
}

// ---- Helpers of the fake functions ----------------------------------------

static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
static std::string Format(const char* format, ...)
{
    // vsnprintf cuts longer text to 255 characters and still ends it with a NUL.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Records a call; its text is the function's name unless given.
static Call& Record(const char* function, HANDLE handle, const std::string& text = "")
{
    Call call;
    call.function = function;
    call.text = text.empty() ? function : text;
    call.handle = handle;
    windows.calls.push_back(call);
    // The caller may fill in further fields through this reference, but must do so at once: it
    // points into the log, which Forget and Reset empty and further calls extend.
    return windows.calls.back();
}

// Lets a fake set the error and return in one statement. FALSE is 0, so it also serves
// MultiByteToWideChar, which reports failure as 0.
static BOOL Fail(DWORD error)
{
    windows.lastError = error;
    return FALSE;
}

// The start of ReadFile and WriteFile: the call recorded with its count, no
// bytes done yet, and the failure asked for (error not 0).  False when the
// call fails.
static bool StartTransfer(const char* function, HANDLE handle, DWORD count, LPDWORD done,
                          DWORD error)
{
    // The count logged is the one asked for, not the one transferred. The caller's counter must
    // not be null: it is cleared before the error check, so a failed transfer reports 0 bytes.
    Record(function, handle).count = count;
    *done = 0;
    if (error != 0) {
        windows.lastError = error;
        return false;
    }
    return true;
}

// Whether a call for the screen buffer reaches it.
static bool IsScreen(HANDLE handle)
{
    // A wrong handle is counted even when the output is redirected, so a test can find calls that
    // went to another handle than standard output whatever they returned.
    if (handle != windows.stdOut) {
        windows.wrongHandles++;
    }
    return windows.outputIsConsole && handle == windows.stdOut;
}

// Unlike IsScreen this counts nothing, so a refused input handle leaves wrongHandles as it was.
static bool IsConsoleInput(HANDLE handle)
{
    return windows.inputIsConsole && handle == windows.stdIn;
}

// Gives the corners in the order left, top, right, bottom: rows 1 to 24 of an 80-column screen
// become "0,1,79,24".
static std::string Rect(const SMALL_RECT& r)
{
    return Format("%d,%d,%d,%d", r.Left, r.Top, r.Right, r.Bottom);
}

} // namespace fake

using fake::Record;
using fake::windows;

// ---- Files --------------------------------------------------------------

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    fake::Call& call = Record("CreateFileW", nullptr);
    call.name = reinterpret_cast<const char16_t*>(lpFileName);
    call.access = dwDesiredAccess;
    call.share = dwShareMode;
    call.hasSecurity = lpSecurityAttributes != nullptr;
    // The structure is copied, as the caller's own may be gone by the time the test looks; a
    // pointer inside it is copied only as a pointer.
    if (call.hasSecurity) {
        call.security = *lpSecurityAttributes;
    }
    call.disposition = dwCreationDisposition;
    call.attributes = dwFlagsAndAttributes;
    call.templateFile = hTemplateFile;
    // Error and result are set independently. A test of a failed open has to set createResult to
    // the failure value as well; with a good handle the error goes along with a success, as
    // Windows does with ERROR_ALREADY_EXISTS.
    if (windows.createError != 0) {
        windows.lastError = windows.createError;
    }
    return windows.createResult;
}

// What the inline paths of ReadFile and SetFilePointer test: the cached
// file's handle is no handle the fake hands out, so every call comes to the
// general paths below.
namespace posix {
static char noFile;
CachedFile cachedFile = {&noFile, FileCache()};
// Separate from windows.lastError, which is the one GetLastError and SetLastError below use.
thread_local DWORD lastError = 0;
} // namespace posix

// Standard input gives its bytes, any other handle the data file's.
BOOL posix::ReadFileGeneral(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                            LPDWORD lpNumberOfBytesRead, LPOVERLAPPED /*lpOverlapped*/)
{
    if (!fake::StartTransfer("ReadFile", hFile, nNumberOfBytesToRead, lpNumberOfBytesRead,
                             windows.readError)) {
        return FALSE;
    }
    uint8_t* out = static_cast<uint8_t*>(lpBuffer);
    DWORD got = 0;
    // Takes bytes off the queue, so each is read once. With the queue empty the call succeeds with
    // 0 bytes, which is how ReadFile reports the end of input.
    if (hFile == windows.stdIn) {
        while (got < nNumberOfBytesToRead && !windows.inputBytes.empty()) {
            out[got++] = windows.inputBytes.front();
            windows.inputBytes.pop_front();
        }
    } else {
        // The size ends the read, not the stored content; positions past the content read as 'x'.
        // With 3 bytes stored, size 5 and position 0, a read of 10 gives the 3 bytes and "xx",
        // reports 5 and leaves the position at 5; the next read gives 0.
        while (got < nNumberOfBytesToRead && windows.position < windows.size) {
            size_t at = static_cast<size_t>(windows.position);
            out[got++] = at < windows.bytes.size() ? windows.bytes[at] : 'x';
            windows.position++;
        }
    }
    *lpNumberOfBytesRead = got;
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED /*lpOverlapped*/)
{
    if (!fake::StartTransfer("WriteFile", hFile, nNumberOfBytesToWrite, lpNumberOfBytesWritten,
                             windows.writeError)) {
        return FALSE;
    }
    // Output to every handle is joined in this one string, and the data file's position does not
    // move. The whole buffer is kept even when writeShortBy makes the reported count smaller.
    windows.written.append(static_cast<const char*>(lpBuffer), nNumberOfBytesToWrite);
    *lpNumberOfBytesWritten = nNumberOfBytesToWrite - windows.writeShortBy;
    return TRUE;
}

DWORD posix::SetFilePointerGeneral(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                   DWORD dwMoveMethod)
{
    fake::Call& call = Record("SetFilePointer", hFile);
    call.distance = lDistanceToMove;
    call.hasHigh = lpDistanceToMoveHigh != nullptr;
    call.high = call.hasHigh ? *lpDistanceToMoveHigh : 0;
    call.method = dwMoveMethod;
    // Counted before the lookup, so with a counter that starts at 0 the key 1 in seekErrors fails
    // the first seek. A failed seek returns before the position changes.
    windows.seekCalls++;
    auto failure = windows.seekErrors.find(windows.seekCalls);
    if (failure != windows.seekErrors.end()) {
        windows.lastError = failure->second;
        return INVALID_SET_FILE_POINTER;
    }
    // Joins the two halves into one signed 64-bit distance. The low half goes through uint32_t so
    // that its sign does not spread over the high half: high -1 and low -16 give
    // 0xFFFFFFFFFFFFFFF0, which is -16.
    int64_t distance = static_cast<int64_t>((static_cast<uint64_t>(call.high) << 32) |
                                            static_cast<uint32_t>(lDistanceToMove));
    int64_t base = dwMoveMethod == FILE_CURRENT ? windows.position
                   : dwMoveMethod == FILE_END   ? windows.size
                                                : 0;
    windows.position = base + distance;
    if (lpDistanceToMoveHigh != nullptr) {
        *lpDistanceToMoveHigh = static_cast<LONG>(windows.position >> 32);
    }
    // Cleared because the low half of a valid position can equal INVALID_SET_FILE_POINTER; the
    // caller then tells success from failure by the last error alone.
    windows.lastError = 0;
    return static_cast<DWORD>(windows.position);
}

BOOL CloseHandle(HANDLE hObject)
{
    Record("CloseHandle", hObject);
    if (windows.closeError != 0) {
        return fake::Fail(windows.closeError);
    }
    return TRUE;
}

// Neither this nor SetLastError is logged, so error checks in the code under test do not disturb
// an expected list of calls.
DWORD GetLastError()
{
    return windows.lastError;
}

void SetLastError(DWORD dwErrCode)
{
    windows.lastError = dwErrCode;
}

// Every byte becomes windows.unitsPerByte copies of itself as UTF-16 units.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar)
{
    fake::Call& call = Record("MultiByteToWideChar", nullptr);
    call.codePage = CodePage;
    call.flags = dwFlags;
    call.byteCount = cbMultiByte;
    call.hasOutput = lpWideCharStr != nullptr;
    // Worked out from the byte count, so the caller has to pass the text's real length.
    int units = cbMultiByte * windows.unitsPerByte;
    // A null output buffer is the size query: the caller learns the number of units, allocates
    // them and calls again, and both calls are logged.
    if (lpWideCharStr == nullptr) {
        return units;
    }
    if (cchWideChar < units) {
        return fake::Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // With unitsPerByte 2, "AB" becomes the four units A, A, B, B. The cast to uint8_t keeps bytes
    // from 0x80 up from being sign-extended.
    for (int i = 0; i < units; i++) {
        lpWideCharStr[i] = static_cast<uint8_t>(lpMultiByteStr[i / windows.unitsPerByte]);
    }
    return units;
}

UINT GetACP()
{
    // Logged only on request, as in GetConsoleCP and GetStdHandle, so that tests comparing the
    // full log need not list these queries.
    if (windows.recordEveryCall) {
        Record("GetACP", nullptr, "GetACP()");
    }
    return 1252;
}

// ---- Console ------------------------------------------------------------

BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode)
{
    // Any handle but standard output is logged as "in". The comparison is made here and not with
    // IsScreen, which would count a query of the input handle as a wrong one.
    bool output = hConsoleHandle == windows.stdOut;
    Record("GetConsoleMode", hConsoleHandle, output ? "GetConsoleMode(out)" : "GetConsoleMode(in)");
    if (output) {
        if (!windows.outputIsConsole) {
            return fake::Fail(ERROR_INVALID_HANDLE);
        }
        *lpMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
        return TRUE;
    }
    if (!fake::IsConsoleInput(hConsoleHandle)) {
        return fake::Fail(ERROR_INVALID_HANDLE);
    }
    *lpMode = windows.inputMode;
    return TRUE;
}

// Only the input mode can be set; the output handle is refused. The stored mode is what
// GetConsoleMode reports next, so a test can check that a changed mode is put back.
BOOL SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode)
{
    Record("SetConsoleMode", hConsoleHandle,
           fake::Format("SetConsoleMode(0x%X)", static_cast<unsigned>(dwMode)));
    if (!fake::IsConsoleInput(hConsoleHandle)) {
        return fake::Fail(ERROR_INVALID_HANDLE);
    }
    windows.inputMode = dwMode;
    return TRUE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                PCONSOLE_SCREEN_BUFFER_INFO lpConsoleScreenBufferInfo)
{
    Record("GetConsoleScreenBufferInfo", hConsoleOutput, "GetConsoleScreenBufferInfo()");
    if (!fake::IsScreen(hConsoleOutput)) {
        return fake::Fail(ERROR_INVALID_HANDLE);
    }
    // The maximum window size is given as the whole buffer, while srWindow is the window the test
    // chose and may be smaller. On failure the caller's structure is left untouched.
    COORD size = {static_cast<SHORT>(windows.screen.Width()),
                  static_cast<SHORT>(windows.screen.Height())};
    lpConsoleScreenBufferInfo->dwSize = size;
    lpConsoleScreenBufferInfo->dwCursorPosition = windows.screen.Cursor();
    lpConsoleScreenBufferInfo->wAttributes = windows.screen.Attributes();
    lpConsoleScreenBufferInfo->srWindow = windows.window;
    lpConsoleScreenBufferInfo->dwMaximumWindowSize = size;
    return TRUE;
}

BOOL SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition)
{
    Record("SetConsoleCursorPosition", hConsoleOutput,
           fake::Format("SetConsoleCursorPosition(%d,%d)", dwCursorPosition.X, dwCursorPosition.Y));
    // The handle is checked first, so the cursor stays put on a wrong one. A position the screen
    // refuses gives the same ERROR_INVALID_HANDLE.
    if (!fake::IsScreen(hConsoleOutput) || !windows.screen.SetCursor(dwCursorPosition)) {
        return fake::Fail(ERROR_INVALID_HANDLE);
    }
    return TRUE;
}

BOOL WriteConsoleOutputCharacterA(HANDLE hConsoleOutput, LPCSTR lpCharacter, DWORD nLength,
                                  COORD dwWriteCoord, LPDWORD lpNumberOfCharsWritten)
{
    // The text shows only the first character, with the length and the place: 80 times 'A' from
    // column 0 of row 24 is logged as (0x41,80,0,24). The first byte is read before any check, so
    // the buffer must hold at least one.
    Record("WriteConsoleOutputCharacterA", hConsoleOutput,
           fake::Format("WriteConsoleOutputCharacterA(0x%02X,%u,%d,%d)",
                        static_cast<unsigned>(static_cast<uint8_t>(lpCharacter[0])),
                        static_cast<unsigned>(nLength), dwWriteCoord.X, dwWriteCoord.Y));
    *lpNumberOfCharsWritten = 0;
    if (!fake::IsScreen(hConsoleOutput)) {
        return fake::Fail(ERROR_INVALID_HANDLE);
    }
    std::u32string glyphs;
    for (DWORD i = 0; i < nLength; i++) {
        glyphs += static_cast<char32_t>(static_cast<uint8_t>(lpCharacter[i]));
    }
    // A negative result means that the screen refused the write; otherwise it is the number of
    // cells written, which the caller gets.
    long done = windows.screen.WriteGlyphs(dwWriteCoord, glyphs.data(), nLength);
    if (done < 0) {
        return fake::Fail(ERROR_INVALID_PARAMETER);
    }
    *lpNumberOfCharsWritten = static_cast<DWORD>(done);
    return TRUE;
}

BOOL WriteConsoleOutputAttribute(HANDLE hConsoleOutput, const WORD* lpAttribute, DWORD nLength,
                                 COORD dwWriteCoord, LPDWORD lpNumberOfAttrsWritten)
{
    // As for characters, only the first attribute is in the text, so a run of differing attributes
    // has to be checked on the screen itself.
    Record("WriteConsoleOutputAttribute", hConsoleOutput,
           fake::Format("WriteConsoleOutputAttribute(0x%04X,%u,%d,%d)",
                        static_cast<unsigned>(lpAttribute[0]), static_cast<unsigned>(nLength),
                        dwWriteCoord.X, dwWriteCoord.Y));
    *lpNumberOfAttrsWritten = 0;
    if (!fake::IsScreen(hConsoleOutput)) {
        return fake::Fail(ERROR_INVALID_HANDLE);
    }
    long done = windows.screen.WriteAttributes(dwWriteCoord, lpAttribute, nLength);
    if (done < 0) {
        return fake::Fail(ERROR_INVALID_PARAMETER);
    }
    *lpNumberOfAttrsWritten = static_cast<DWORD>(done);
    return TRUE;
}

BOOL ScrollConsoleScreenBufferA(HANDLE hConsoleOutput, const SMALL_RECT* lpScrollRectangle,
                                const SMALL_RECT* lpClipRectangle, COORD dwDestinationOrigin,
                                const CHAR_INFO* lpFill)
{
    // The scroll rectangle and the fill are read for the text before the handle is checked, so
    // they must not be null; a null clip rectangle is allowed and logged as "none". The strings
    // from Rect live until the whole statement ends, so their c_str pointers hold during Format.
    Record("ScrollConsoleScreenBufferA", hConsoleOutput,
           fake::Format("ScrollConsoleScreenBufferA(%s,%s,%d,%d,0x%02X,0x%04X)",
                        fake::Rect(*lpScrollRectangle).c_str(),
                        lpClipRectangle ? fake::Rect(*lpClipRectangle).c_str() : "none",
                        dwDestinationOrigin.X, dwDestinationOrigin.Y,
                        static_cast<unsigned>(static_cast<uint8_t>(lpFill->Char.AsciiChar)),
                        static_cast<unsigned>(lpFill->Attributes)));
    if (!fake::IsScreen(hConsoleOutput)) {
        return fake::Fail(ERROR_INVALID_HANDLE);
    }
    posix::Cell fill;
    fill.ch = static_cast<uint8_t>(lpFill->Char.AsciiChar);
    fill.attr = lpFill->Attributes;
    if (!windows.screen.Scroll(*lpScrollRectangle, lpClipRectangle, dwDestinationOrigin, fill)) {
        return fake::Fail(ERROR_INVALID_PARAMETER);
    }
    return TRUE;
}

UINT GetConsoleOutputCP()
{
    Record("GetConsoleOutputCP", nullptr, "GetConsoleOutputCP()");
    return windows.outputCP;
}

// Takes any code page and succeeds; GetConsoleOutputCP then answers it, so a test can see whether
// the former page was restored.
BOOL SetConsoleOutputCP(UINT wCodePageID)
{
    Record("SetConsoleOutputCP", nullptr, fake::Format("SetConsoleOutputCP(%u)", wCodePageID));
    windows.outputCP = wCodePageID;
    return TRUE;
}

UINT GetConsoleCP()
{
    if (windows.recordEveryCall) {
        Record("GetConsoleCP", nullptr, "GetConsoleCP()");
    }
    // Differs from the 1252 of GetACP, so a result shows which of the two code pages the code
    // used.
    return 437;
}

BOOL GetNumberOfConsoleInputEvents(HANDLE hConsoleInput, LPDWORD lpcNumberOfEvents)
{
    Record("GetNumberOfConsoleInputEvents", hConsoleInput);
    if (!fake::IsConsoleInput(hConsoleInput)) {
        return fake::Fail(ERROR_INVALID_HANDLE);
    }
    *lpcNumberOfEvents = static_cast<DWORD>(windows.events.size());
    return TRUE;
}

BOOL ReadConsoleInputA(HANDLE hConsoleInput, PINPUT_RECORD lpBuffer, DWORD /*nLength*/,
                       LPDWORD lpNumberOfEventsRead)
{
    Record("ReadConsoleInputA", hConsoleInput);
    *lpNumberOfEventsRead = 0;
    // An empty queue fails at once, where the real call would wait for input, so a test cannot
    // hang here. The buffer length is ignored: a successful call gives one record.
    if (!fake::IsConsoleInput(hConsoleInput) || windows.events.empty()) {
        return fake::Fail(ERROR_INVALID_HANDLE);
    }
    *lpBuffer = windows.events.front();
    windows.events.pop_front();
    *lpNumberOfEventsRead = 1;
    return TRUE;
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add)
{
    Record("SetConsoleCtrlHandler", nullptr,
           fake::Format("SetConsoleCtrlHandler(%s,%s)",
                        HandlerRoutine == nullptr ? "null" : "routine", Add ? "TRUE" : "FALSE"));
    std::vector<PHANDLER_ROUTINE>& handlers = windows.ctrlHandlers;
    if (Add) {
        // A routine added twice is listed twice, and a null routine is listed like any other.
        handlers.push_back(HandlerRoutine);
        return TRUE;
    }
    // Removes the first match only, so a routine added twice has to be removed twice; removing one
    // that is not listed is an error.
    auto found = std::find(handlers.begin(), handlers.end(), HandlerRoutine);
    if (found == handlers.end()) {
        return fake::Fail(ERROR_INVALID_PARAMETER);
    }
    handlers.erase(found);
    return TRUE;
}

HWND SetActiveWindow(HWND hWnd)
{
    Record("SetActiveWindow", nullptr,
           hWnd == nullptr ? "SetActiveWindow(NULL)" : "SetActiveWindow(window)");
    // Null, as when no window was active before.
    return nullptr;
}

// ---- Process ------------------------------------------------------------

HANDLE GetStdHandle(DWORD nStdHandle)
{
    if (windows.recordEveryCall) {
        const char* which = nStdHandle == STD_INPUT_HANDLE    ? "in"
                            : nStdHandle == STD_OUTPUT_HANDLE ? "out"
                                                              : "err";
        Record("GetStdHandle", nullptr, fake::Format("GetStdHandle(%s)", which));
    }
    if (nStdHandle == STD_INPUT_HANDLE) {
        return windows.stdIn;
    }
    if (nStdHandle == STD_OUTPUT_HANDLE) {
        return windows.stdOut;
    }
    // Any number other than the input's and the output's gets the error handle.
    return windows.stdErr;
}

void Sleep(DWORD /*dwMilliseconds*/)
{
    Record("Sleep", nullptr);
    // Returns without waiting. The 1001st sleep since the last Reset throws, which breaks a loop
    // that polls for a key the test never supplies.
    if (++windows.sleeps > 1000) {
        throw fake::NoMoreKeys();
    }
}

void ExitProcess(UINT uExitCode)
{
    Record("ExitProcess", nullptr);
    // The real call does not return, so the fake leaves by an exception that carries the exit code
    // to the test. Destructors on the way do run, and a catch-all handler in between would swallow
    // it.
    throw fake::Exited{uExitCode};
}

// The unit tests take addresses as they are.
uintptr_t GetProgramLoadBias()
{
    return 0;
}

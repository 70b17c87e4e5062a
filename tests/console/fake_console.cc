/*
 * One global record stands in for the console: the Windows functions below read and change it, and
 * tests set it up beforehand and inspect it afterwards. The functions that log do so before they
 * check their arguments, so a refused call shows up in the log as well. A refusal leaves its error
 * number in the same record, where GetLastError finds it. Reset replaces the record whole and has
 * to run before a test relies on the screen or on the standard handles, which are null until then.
 */
#include "fake_console.h"

#include "frame/iostate.h"
#include "frame/runerror.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace fakecon {

State state;

// Only the addresses of these two matter: they serve as distinct, non-null handles that are
// compared and never read through.
static int stdInTag, stdOutTag;

void Reset(int width, int height, SMALL_RECT window, COORD cursor, WORD attributes, char fill,
           WORD fillAttr)
{
    // Starting from a fresh State also drops the log, queued events, control handlers, error
    // numbers and counters of the previous test.
    state = State();
    state.width = width;
    state.height = height;
    state.cells.assign(size_t(width) * height, Cell{fill, fillAttr});
    state.window = window;
    state.cursor = cursor;
    state.attributes = attributes;
    state.stdOut = &stdOutTag;
    state.stdIn = &stdInTag;
}

void ResetRedirected()
{
    // The flags are cleared after this call because Reset turns both back on. The handles it sets
    // stay valid, so WriteFile still accepts standard output and collects the bytes.
    Reset(0, 0, SMALL_RECT{0, 0, 0, 0}, COORD{0, 0}, 0);
    state.isConsole = false;
    state.inputIsConsole = false;
}

std::vector<std::string> Rows()
{
    std::vector<std::string> rows;
    for (int y = 0; y < state.height; y++) {
        std::string row;
        for (int x = 0; x < state.width; x++) row += At(x, y).ch;
        rows.push_back(row);
    }
    return rows;
}

// Cells lie row by row: in a buffer 80 wide, (5,2) is cell 2 * 80 + 5 = 165. The coordinates are
// not checked, and the reference holds only until the next Reset.
const Cell& At(int x, int y)
{
    return state.cells[size_t(y) * state.width + x];
}

static Cell& CellAt(int x, int y)
{
    return state.cells[size_t(y) * state.width + x];
}

std::vector<std::string> Calls(const std::string& name)
{
    std::vector<std::string> found;
    for (const std::string& line : state.log) {
        // The whole name must match, not just its beginning: "GetConsoleMode" finds
        // "GetConsoleMode(out)", while "GetConsole" finds nothing.
        if (line.compare(0, line.find('('), name) == 0) found.push_back(line);
    }
    return found;
}

void ClearLog()
{
    state.log.clear();
}

// ---- Helpers for the console functions ----------------------------------

static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut off.
static std::string Format(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

static void Log(const std::string& line)
{
    state.log.push_back(line);
}

// The error is the same whatever the cause, including a position outside the buffer or an empty
// event queue.
static BOOL Fail()
{
    state.lastError = ERROR_INVALID_HANDLE;
    return FALSE;
}

// Counts a wrong handle even while output is redirected; the right handle on redirected output is
// refused without being counted. Callers test this before the position, so a bad position cannot
// hide a wrong handle.
static bool IsOutput(HANDLE handle)
{
    if (handle != state.stdOut) state.wrongHandles++;
    return state.isConsole && handle == state.stdOut;
}

static bool Inside(int x, int y)
{
    return x >= 0 && y >= 0 && x < state.width && y < state.height;
}

static std::string Rect(const SMALL_RECT& r)
{
    return Format("%d,%d,%d,%d", r.Left, r.Top, r.Right, r.Bottom);
}

} // namespace fakecon

using fakecon::state;

// ---- The console functions ----------------------------------------------

BOOL GetConsoleMode(HANDLE handle, LPDWORD mode)
{
    bool output = handle == state.stdOut;
    // Any handle other than standard output is logged as "in", even one that the next test then
    // refuses.
    state.log.push_back(output ? "GetConsoleMode(out)" : "GetConsoleMode(in)");
    if (output ? !state.isConsole : !(state.inputIsConsole && handle == state.stdIn))
        return fakecon::Fail();
    *mode = output ? 3 : state.inputMode;
    return TRUE;
}

BOOL SetConsoleMode(HANDLE handle, DWORD mode)
{
    fakecon::Log(fakecon::Format("SetConsoleMode(0x%X)", unsigned(mode)));
    // Only the input mode can be set; the output handle is refused here.
    if (!state.inputIsConsole || handle != state.stdIn) return fakecon::Fail();
    state.inputMode = mode;
    return TRUE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE handle, PCONSOLE_SCREEN_BUFFER_INFO info)
{
    fakecon::Log("GetConsoleScreenBufferInfo()");
    if (!fakecon::IsOutput(handle)) return fakecon::Fail();
    info->dwSize = COORD{SHORT(state.width), SHORT(state.height)};
    info->dwCursorPosition = state.cursor;
    info->wAttributes = state.attributes;
    info->srWindow = state.window;
    info->dwMaximumWindowSize = COORD{SHORT(state.width), SHORT(state.height)};
    return TRUE;
}

BOOL SetConsoleCursorPosition(HANDLE handle, COORD at)
{
    fakecon::Log(fakecon::Format("SetConsoleCursorPosition(%d,%d)", at.X, at.Y));
    // The limit is the whole buffer, not the window, and the window does not follow the cursor.
    if (!fakecon::IsOutput(handle) || !fakecon::Inside(at.X, at.Y)) return fakecon::Fail();
    state.cursor = at;
    return TRUE;
}

BOOL WriteConsoleOutputCharacterA(HANDLE handle, LPCSTR characters, DWORD length, COORD at,
                                  LPDWORD written)
{
    // The first character is read for the log before any check, so the pointer must be readable
    // even for a length of 0.
    fakecon::Log(fakecon::Format("WriteConsoleOutputCharacterA(0x%02X,%u,%d,%d)",
                                 unsigned(uint8_t(characters[0])), unsigned(length), at.X, at.Y));
    *written = 0;
    if (!fakecon::IsOutput(handle) || !fakecon::Inside(at.X, at.Y)) return fakecon::Fail();
    size_t index = size_t(at.Y) * state.width + at.X;
    // A run passes from the end of one row to the start of the next and stops at the end of the
    // buffer. In a 10 x 2 buffer, 5 characters at (8,1) start at cell 18, so 2 are written and the
    // call still succeeds.
    for (DWORD i = 0; i < length && index < state.cells.size(); i++, index++) {
        state.cells[index].ch = characters[i];
        ++*written;
    }
    return TRUE;
}

BOOL WriteConsoleOutputAttribute(HANDLE handle, const WORD* attributes, DWORD length, COORD at,
                                 LPDWORD written)
{
    fakecon::Log(fakecon::Format("WriteConsoleOutputAttribute(0x%04X,%u,%d,%d)",
                                 unsigned(attributes[0]), unsigned(length), at.X, at.Y));
    *written = 0;
    if (!fakecon::IsOutput(handle) || !fakecon::Inside(at.X, at.Y)) return fakecon::Fail();
    size_t index = size_t(at.Y) * state.width + at.X;
    // Same run rule as for characters; only the attribute changes, and the character in the cell
    // stays.
    for (DWORD i = 0; i < length && index < state.cells.size(); i++, index++) {
        state.cells[index].attr = attributes[i];
        ++*written;
    }
    return TRUE;
}

// As on Windows: the source (clipped to the buffer) moves to the destination;
// only cells inside the clip rectangle change; cells of the source that the
// moved block does not cover take the fill.
BOOL ScrollConsoleScreenBufferA(HANDLE handle, const SMALL_RECT* source, const SMALL_RECT* clip,
                                COORD destination, const CHAR_INFO* fill)
{
    fakecon::Log(fakecon::Format(
        "ScrollConsoleScreenBufferA(%s,%s,%d,%d,0x%02X,0x%04X)", fakecon::Rect(*source).c_str(),
        clip ? fakecon::Rect(*clip).c_str() : "none", destination.X, destination.Y,
        unsigned(uint8_t(fill->Char.AsciiChar)), unsigned(fill->Attributes)));
    if (!fakecon::IsOutput(handle)) return fakecon::Fail();
    SMALL_RECT bounds = {0, 0, SHORT(state.width - 1), SHORT(state.height - 1)};
    auto intersect = [](SMALL_RECT a, SMALL_RECT b) {
        return SMALL_RECT{std::max(a.Left, b.Left), std::max(a.Top, b.Top),
                          std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    };
    SMALL_RECT from = intersect(*source, bounds);
    if (from.Left > from.Right || from.Top > from.Bottom) return fakecon::Fail();
    // A clip rectangle wholly outside the buffer leaves an empty limit: no cell changes, yet the
    // call succeeds.
    SMALL_RECT limit = clip ? intersect(*clip, bounds) : bounds;
    auto inLimit = [&](int x, int y) {
        return x >= limit.Left && x <= limit.Right && y >= limit.Top && y <= limit.Bottom;
    };
    // The source is copied before anything is written, since source and destination may overlap.
    std::vector<fakecon::Cell> block;
    for (int y = from.Top; y <= from.Bottom; y++)
        for (int x = from.Left; x <= from.Right; x++) block.push_back(fakecon::At(x, y));
    // The fill goes first and the moved block over it. Moving rows 1 to 24 up to row 0 without a
    // clip fills rows 1 to 24, then rewrites rows 0 to 23, so only row 24 keeps the fill.
    for (int y = from.Top; y <= from.Bottom; y++)
        for (int x = from.Left; x <= from.Right; x++)
            if (inLimit(x, y)) fakecon::CellAt(x, y) = fakecon::Cell{fill->Char.AsciiChar, fill->Attributes};
    // Clipping the source must not shift the block: with a source starting at column -2 and
    // destination column 5, column 0 lands at 5 + (0 + 2) = 7.
    int dx = destination.X + (from.Left - source->Left);
    int dy = destination.Y + (from.Top - source->Top);
    size_t i = 0;
    for (int y = from.Top; y <= from.Bottom; y++)
        for (int x = from.Left; x <= from.Right; x++, i++) {
            int tx = dx + (x - from.Left), ty = dy + (y - from.Top);
            if (fakecon::Inside(tx, ty) && inLimit(tx, ty)) fakecon::CellAt(tx, ty) = block[i];
        }
    return TRUE;
}

UINT GetConsoleOutputCP()
{
    fakecon::Log("GetConsoleOutputCP()");
    return state.outputCP;
}

BOOL SetConsoleOutputCP(UINT codePage)
{
    fakecon::Log(fakecon::Format("SetConsoleOutputCP(%u)", codePage));
    state.outputCP = codePage;
    return TRUE;
}

UINT GetConsoleCP()
{
    return state.inputCP;
}

UINT GetACP()
{
    return state.acp;
}

BOOL GetNumberOfConsoleInputEvents(HANDLE handle, LPDWORD count)
{
    if (!state.inputIsConsole || handle != state.stdIn) return fakecon::Fail();
    *count = DWORD(state.events.size());
    return TRUE;
}

BOOL ReadConsoleInputA(HANDLE handle, PINPUT_RECORD record, DWORD, LPDWORD read)
{
    *read = 0;
    // An empty queue fails at once instead of waiting for input. Otherwise one event is taken per
    // call, however many were asked for.
    if (!state.inputIsConsole || handle != state.stdIn || state.events.empty())
        return fakecon::Fail();
    *record = state.events.front();
    state.events.pop_front();
    *read = 1;
    return TRUE;
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add)
{
    fakecon::Log(fakecon::Format("SetConsoleCtrlHandler(%s,%s)",
                                 routine == nullptr ? "null" : "routine", add ? "TRUE" : "FALSE"));
    auto& handlers = state.ctrlHandlers;
    if (add) {
        handlers.push_back(routine);
    } else {
        // A routine added twice is held twice, and a removal takes out the oldest entry only. A
        // null routine is stored and matched like any other.
        auto it = std::find(handlers.begin(), handlers.end(), routine);
        if (it == handlers.end()) return fakecon::Fail();
        handlers.erase(it);
    }
    return TRUE;
}

HWND SetActiveWindow(HWND window)
{
    fakecon::Log(window == nullptr ? "SetActiveWindow(NULL)" : "SetActiveWindow(window)");
    return nullptr;
}

// ---- Process and file functions -----------------------------------------

HANDLE GetStdHandle(DWORD id)
{
    // Handed out for any other id. It is not standard output, so WriteFile refuses it.
    static int stdErrTag;
    if (id == STD_INPUT_HANDLE) return state.stdIn;
    if (id == STD_OUTPUT_HANDLE) return state.stdOut;
    return &stdErrTag;
}

void Sleep(DWORD)
{
    // No time passes. The count runs over all sleeps since Reset, not per wait: the first 1000
    // return and the next one throws, which breaks a polling loop that gets no key.
    if (++state.sleeps > 1000) throw fakecon::NoMoreKeys();
}

BOOL WriteFile(HANDLE handle, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED)
{
    *written = 0;
    if (handle != state.stdOut) return fakecon::Fail();
    // The set error stays in force for later writes until a test clears it, and a failed write
    // adds no bytes.
    if (state.writeError != 0) {
        state.lastError = state.writeError;
        return FALSE;
    }
    state.fileBytes.append(static_cast<const char*>(bytes), count);
    *written = count;
    return TRUE;
}

BOOL ReadFile(HANDLE, LPVOID, DWORD, LPDWORD read, LPOVERLAPPED)
{
    *read = 0;
    return TRUE; // end of input
}

BOOL CloseHandle(HANDLE)
{
    return TRUE;
}

HANDLE CreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    // No open ever succeeds here, whatever the name.
    state.lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
}

DWORD GetLastError()
{
    // A successful call does not clear the number, so it is meaningful only right after a failure.
    return state.lastError;
}

void SetLastError(DWORD error)
{
    state.lastError = error;
}

// ---- The frame's I/O check ----------------------------------------------

namespace verscan {

void IOCHECKSTOP()
{
    // The number is taken and cleared before the throw. INOUTRES lies outside the fake's state, so
    // Reset would not clear it and the failure would carry over into the next test.
    int number = INOUTRES;
    INOUTRES = 0;
    throw fakecon::IoCheckStop{number};
}

} // namespace verscan

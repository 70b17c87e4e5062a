// The Windows console functions on a POSIX terminal.
//
// One console: the terminal that the standard descriptors are on.  Its
// standard input (a ConsoleInput handle) gives key events, its standard
// output and error (ConsoleOutput handles) share one screen buffer, which is
// the terminal's window: as wide and high as the terminal, cursor found by a
// cursor position report when the buffer is first needed, attributes 0x07.
//
// Modes: the terminal is switched to no echo and no line editing when it is
// first needed: for the screen buffer (at set-up, when standard output is
// the terminal) or for key input (standard output elsewhere, as with a
// pager reading it: then only once the key wait begins).  Keys typed from
// then on wait as events, unseen; every way out of the process puts the
// modes back through ConsoleShutdown, or through the signal handlers
// (control-posix.cc) without the console's lock.
//
// Output is collected: cells, attributes and scrolls change the model, and
// the renderer turns the changes into one write when the cursor is placed,
// input is read, WriteFile ends, or the process ends.
#include "codepages-posix.h"
#include "console-model-posix.h"
#include "keys-posix.h"
#include "posix-internal.h"
#include "render-posix.h"
#include "terminal-posix.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace posix {
namespace {

constexpr uint64_t kReportWaitMs = 1000; // for the cursor position report

struct Console {
    std::recursive_mutex lock;
    bool started = false;
    bool shutDown = false;
    Terminal terminal;

    bool haveScreen = false;
    ScreenModel model;
    Renderer renderer;
    std::string batch;

    KeyDecoder decoder;
    std::deque<INPUT_RECORD> events;
    bool inputEnded = false;
    std::string lineRead; // line input not yet handed out

    DWORD inputMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    DWORD outputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    UINT outputCP = 65001;
    UINT inputCP = 65001;

    // A UTF-8 character cut by the end of a WriteFile.
    char32_t utf8Value = 0;
    int utf8Missing = 0;
};

Console& TheConsole()
{
    static Console* console = new Console; // never destroyed: exit paths use it
    return *console;
}

// Ctrl+C keys queued by the control thread, not yet among the events.
std::atomic<int> pendingCtrlC{0};

HandleObject* ConsoleHandle(HANDLE h, HandleKind kind)
{
    HandleObject* object = FindHandle(h);
    return object && object->kind == kind ? object : nullptr;
}

HandleObject* StandardConsole(DWORD id, HandleKind kind)
{
    return ConsoleHandle(GetStdHandle(id), kind);
}

void Start(Console& c)
{
    if (c.started)
        return;
    c.started = true;
    HandleObject* in = StandardConsole(STD_INPUT_HANDLE, HandleKind::ConsoleInput);
    HandleObject* out = StandardConsole(STD_OUTPUT_HANDLE, HandleKind::ConsoleOutput);
    if (!out)
        out = StandardConsole(STD_ERROR_HANDLE, HandleKind::ConsoleOutput);
    c.terminal.Open(in ? in->fd : -1, out ? out->fd : -1);
    CatchControlSignals(); // before the modes are taken
    c.terminal.SetConsoleModes(c.inputMode & ENABLE_PROCESSED_INPUT);
    std::atexit(ConsoleShutdown);
}

// The terminal gets our modes from its first use for the screen or keys on.
// REQUIRES: the console lock is held
void TakeTerminal(Console& c)
{
    Start(c);
    if (!c.shutDown)
        c.terminal.TakeModes();
}

void Flush(Console& c)
{
    if (c.shutDown)
        return;
    if (c.haveScreen)
        c.renderer.Render(c.model, c.batch);
    if (!c.batch.empty()) {
        c.terminal.Write(c.batch);
        c.batch.clear();
    }
}

// Reads what the terminal has sent and decodes it into events.
void Pump(Console& c)
{
    char buffer[512];
    for (;;) {
        long n = c.terminal.ReadAvailable(buffer, sizeof buffer);
        if (n < 0)
            c.inputEnded = true;
        if (n <= 0)
            break;
        c.decoder.Feed(buffer, size_t(n), MonotonicMs());
    }
    c.decoder.Decode(MonotonicMs(), c.events, c.inputEnded);
    for (int n = pendingCtrlC.exchange(0); n > 0; --n)
        KeyDecoder::AddKey(c.events, 'C', 0x2E, 3, LEFT_CTRL_PRESSED);
}

bool EnsureScreen(Console& c)
{
    TakeTerminal(c);
    if (c.terminal.OutFd() < 0)
        return false;
    int columns, rows;
    if (c.haveScreen) {
        if (TakeResized()) {
            c.terminal.Size(columns, rows);
            if (columns != c.model.Width() || rows != c.model.Height())
                c.model.Resize(columns, rows);
        }
        return true;
    }
    c.haveScreen = true;
    c.terminal.Size(columns, rows);
    c.model.Reset(columns, rows);
    c.renderer.Reset(c.model);
    COORD cursor{0, SHORT(rows - 1)}; // when the terminal gives no report
    if (c.terminal.ReadFd() >= 0 && !c.shutDown) {
        c.decoder.ExpectCursorReport();
        c.batch += "\x1b[6n";
        c.terminal.Write(c.batch);
        c.batch.clear();
        const uint64_t end = MonotonicMs() + kReportWaitMs;
        int row, column;
        for (;;) {
            Pump(c);
            if (c.decoder.TakeCursorReport(row, column)) {
                cursor = COORD{SHORT(std::min(column, columns - 1)), SHORT(std::min(row, rows - 1))};
                break;
            }
            uint64_t now = MonotonicMs();
            if (now >= end || c.inputEnded)
                break;
            c.terminal.WaitReadable(int(end - now));
        }
    }
    c.model.SetCursor(cursor);
    return true;
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

char32_t Visible(char32_t c)
{
    return (c < 0x20 || (c >= 0x7F && c < 0xA0)) ? char32_t(0xFFFD) : c;
}

// Bytes of WriteFile to characters in the output code page; with processed
// output CR, LF, BS, BEL and TAB stay control characters, every other byte
// is a glyph.
void DecodeText(Console& c, const uint8_t* bytes, size_t n, std::u32string& text)
{
    const bool processed = c.outputMode & ENABLE_PROCESSED_OUTPUT;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        if (c.outputCP == 65001 && (b >= 0x80 || c.utf8Missing)) {
            if (c.utf8Missing && (b & 0xC0) == 0x80) {
                c.utf8Value = (c.utf8Value << 6) | (b & 0x3F);
                if (--c.utf8Missing == 0)
                    text += Visible(c.utf8Value);
                continue;
            }
            if (c.utf8Missing) { // cut short: the character is lost
                text += char32_t(0xFFFD);
                c.utf8Missing = 0;
            }
            if (b >= 0xC2 && b <= 0xDF) {
                c.utf8Value = b & 0x1F;
                c.utf8Missing = 1;
                continue;
            }
            if (b >= 0xE0 && b <= 0xEF) {
                c.utf8Value = b & 0x0F;
                c.utf8Missing = 2;
                continue;
            }
            if (b >= 0xF0 && b <= 0xF4) {
                c.utf8Value = b & 0x07;
                c.utf8Missing = 3;
                continue;
            }
            if (b >= 0x80) {
                text += char32_t(0xFFFD);
                continue;
            }
        }
        if (processed && (b == '\r' || b == '\n' || b == '\b' || b == '\a' || b == '\t'))
            text += char32_t(b);
        else
            text += CellGlyph(c.outputCP, b);
    }
}

// Waits for and takes one key-down character for line input; false at the
// end of input.
bool NextChar(Console& c, std::unique_lock<std::recursive_mutex>& held, char& ch)
{
    for (;;) {
        Flush(c);
        Pump(c);
        while (!c.events.empty()) {
            INPUT_RECORD r = c.events.front();
            c.events.pop_front();
            if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown && r.Event.KeyEvent.uChar.AsciiChar) {
                ch = r.Event.KeyEvent.uChar.AsciiChar;
                return true;
            }
        }
        if (c.inputEnded)
            return false;
        int wait = c.decoder.Holding() ? int(std::max<int64_t>(0, int64_t(c.decoder.DeadlineMs() - MonotonicMs()))) : -1;
        held.unlock();
        c.terminal.WaitReadable(wait);
        held.lock();
    }
}

void Echo(Console& c, const std::string& s)
{
    if (!(c.inputMode & ENABLE_ECHO_INPUT) || !EnsureScreen(c))
        return;
    std::u32string text;
    DecodeText(c, reinterpret_cast<const uint8_t*>(s.data()), s.size(), text);
    c.model.PutText(text.data(), text.size(), true, true);
}

} // namespace

BOOL ConsoleWriteFile(HandleObject& handle, const void* bytes, DWORD count, DWORD* written)
{
    Console& c = TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!EnsureScreen(c) || handle.kind != HandleKind::ConsoleOutput)
        return Fail(ERROR_INVALID_HANDLE);
    std::u32string text;
    DecodeText(c, static_cast<const uint8_t*>(bytes), count, text);
    int bells = c.model.PutText(text.data(), text.size(), c.outputMode & ENABLE_PROCESSED_OUTPUT,
                                c.outputMode & ENABLE_WRAP_AT_EOL_OUTPUT);
    Flush(c);
    if (bells > 0 && !c.shutDown)
        c.terminal.Write("\a");
    if (written)
        *written = count;
    return TRUE;
}

BOOL ConsoleReadFile(HandleObject& handle, void* bytes, DWORD count, DWORD* read)
{
    Console& c = TheConsole();
    std::unique_lock<std::recursive_mutex> held(c.lock);
    TakeTerminal(c);
    if (handle.kind != HandleKind::ConsoleInput)
        return Fail(ERROR_INVALID_HANDLE);
    if (c.lineRead.empty()) {
        if (c.inputMode & ENABLE_LINE_INPUT) {
            // Line input: Backspace takes back a character, Enter ends the
            // line, which is handed out with CR LF.
            std::string line;
            char ch;
            for (;;) {
                if (!NextChar(c, held, ch))
                    break;
                if (ch == '\r') {
                    Echo(c, "\r\n");
                    line += "\r\n";
                    break;
                }
                if (ch == '\b') {
                    if (!line.empty()) {
                        line.pop_back();
                        Echo(c, "\b \b");
                    }
                    continue;
                }
                line += ch;
                Echo(c, std::string(1, ch));
            }
            c.lineRead = line;
        } else {
            char ch;
            if (NextChar(c, held, ch)) {
                c.lineRead.assign(1, ch);
                Echo(c, c.lineRead);
            }
        }
        Flush(c);
    }
    DWORD n = std::min<DWORD>(count, DWORD(c.lineRead.size()));
    std::memcpy(bytes, c.lineRead.data(), n);
    c.lineRead.erase(0, n);
    if (read)
        *read = n;
    return TRUE;
}

void ConsoleResumed()
{
    if (!RetakeTerminalModes())
        return;
    Console& c = TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!c.haveScreen || c.shutDown)
        return;
    // The shell has drawn meanwhile: the renderer forgets what the terminal
    // shows, and every row of the model is drawn again.
    ScreenModel nothingShown;
    c.renderer.Reset(nothingShown);
    c.model.Resize(c.model.Width(), c.model.Height());
    Flush(c);
}

bool ConsoleWaitInput(int timeoutMs)
{
    Console& c = TheConsole();
    {
        std::lock_guard<std::recursive_mutex> guard(c.lock);
        if (!c.started || c.shutDown || c.inputEnded || c.terminal.ReadFd() < 0)
            return false;
        if (!c.events.empty() || pendingCtrlC.load() > 0)
            return true;
    }
    // The descriptor is fixed once the console has started.
    return c.terminal.WaitReadable(timeoutMs);
}

void ConsoleQueueCtrlC()
{
    pendingCtrlC.fetch_add(1);
}

void ConsoleShutdown()
{
    Console& c = TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!c.started || c.shutDown)
        return;
    Flush(c);
    if (c.haveScreen)
        c.renderer.Finish(c.batch);
    c.terminal.Write(c.batch);
    c.batch.clear();
    c.terminal.Restore();
    c.shutDown = true;
}

} // namespace posix

using posix::Console;
using posix::HandleKind;
using posix::HandleObject;

BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode)
{
    HandleObject* h = posix::FindHandle(hConsoleHandle);
    if (!h || h->kind == HandleKind::File)
        return posix::Fail(ERROR_INVALID_HANDLE);
    if (!lpMode)
        return posix::Fail(ERROR_INVALID_PARAMETER);
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    posix::Start(c);
    *lpMode = h->kind == HandleKind::ConsoleInput ? c.inputMode : c.outputMode;
    return TRUE;
}

BOOL SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode)
{
    HandleObject* h = posix::FindHandle(hConsoleHandle);
    if (!h || h->kind == HandleKind::File)
        return posix::Fail(ERROR_INVALID_HANDLE);
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    posix::Start(c);
    if (h->kind == HandleKind::ConsoleInput) {
        c.inputMode = dwMode;
        if (!c.shutDown)
            c.terminal.SetConsoleModes(dwMode & ENABLE_PROCESSED_INPUT);
    } else {
        c.outputMode = dwMode;
    }
    return TRUE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE hConsoleOutput, PCONSOLE_SCREEN_BUFFER_INFO info)
{
    if (!posix::ConsoleHandle(hConsoleOutput, HandleKind::ConsoleOutput))
        return posix::Fail(ERROR_INVALID_HANDLE);
    if (!info)
        return posix::Fail(ERROR_INVALID_PARAMETER);
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!posix::EnsureScreen(c))
        return posix::Fail(ERROR_INVALID_HANDLE);
    const SHORT w = SHORT(c.model.Width()), h = SHORT(c.model.Height());
    info->dwSize = COORD{w, h};
    info->dwCursorPosition = c.model.Cursor();
    info->wAttributes = c.model.Attributes();
    info->srWindow = SMALL_RECT{0, 0, SHORT(w - 1), SHORT(h - 1)};
    info->dwMaximumWindowSize = COORD{w, h};
    return TRUE;
}

BOOL SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition)
{
    if (!posix::ConsoleHandle(hConsoleOutput, HandleKind::ConsoleOutput))
        return posix::Fail(ERROR_INVALID_HANDLE);
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!posix::EnsureScreen(c))
        return posix::Fail(ERROR_INVALID_HANDLE);
    if (!c.model.SetCursor(dwCursorPosition))
        return posix::Fail(ERROR_INVALID_PARAMETER);
    posix::Flush(c);
    return TRUE;
}

BOOL WriteConsoleOutputCharacterA(HANDLE hConsoleOutput, LPCSTR lpCharacter, DWORD nLength,
                                  COORD dwWriteCoord, LPDWORD lpNumberOfCharsWritten)
{
    if (!posix::ConsoleHandle(hConsoleOutput, HandleKind::ConsoleOutput))
        return posix::Fail(ERROR_INVALID_HANDLE);
    if (!lpCharacter && nLength)
        return posix::Fail(ERROR_INVALID_PARAMETER);
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!posix::EnsureScreen(c))
        return posix::Fail(ERROR_INVALID_HANDLE);
    size_t room = size_t(c.model.Width()) * c.model.Height();
    std::u32string glyphs;
    for (DWORD i = 0; i < nLength && i < room; ++i)
        glyphs += posix::CellGlyph(c.outputCP, uint8_t(lpCharacter[i]));
    long n = c.model.WriteGlyphs(dwWriteCoord, glyphs.data(), glyphs.size());
    if (n < 0)
        return posix::Fail(ERROR_INVALID_PARAMETER);
    if (lpNumberOfCharsWritten)
        *lpNumberOfCharsWritten = DWORD(n);
    return TRUE;
}

BOOL WriteConsoleOutputAttribute(HANDLE hConsoleOutput, const WORD* lpAttribute, DWORD nLength,
                                 COORD dwWriteCoord, LPDWORD lpNumberOfAttrsWritten)
{
    if (!posix::ConsoleHandle(hConsoleOutput, HandleKind::ConsoleOutput))
        return posix::Fail(ERROR_INVALID_HANDLE);
    if (!lpAttribute && nLength)
        return posix::Fail(ERROR_INVALID_PARAMETER);
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!posix::EnsureScreen(c))
        return posix::Fail(ERROR_INVALID_HANDLE);
    long n = c.model.WriteAttributes(dwWriteCoord, lpAttribute, nLength);
    if (n < 0)
        return posix::Fail(ERROR_INVALID_PARAMETER);
    if (lpNumberOfAttrsWritten)
        *lpNumberOfAttrsWritten = DWORD(n);
    return TRUE;
}

BOOL ScrollConsoleScreenBufferA(HANDLE hConsoleOutput, const SMALL_RECT* lpScrollRectangle,
                                const SMALL_RECT* lpClipRectangle, COORD dwDestinationOrigin,
                                const CHAR_INFO* lpFill)
{
    if (!posix::ConsoleHandle(hConsoleOutput, HandleKind::ConsoleOutput))
        return posix::Fail(ERROR_INVALID_HANDLE);
    if (!lpScrollRectangle || !lpFill)
        return posix::Fail(ERROR_INVALID_PARAMETER);
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!posix::EnsureScreen(c))
        return posix::Fail(ERROR_INVALID_HANDLE);
    posix::Cell fill{posix::CellGlyph(c.outputCP, uint8_t(lpFill->Char.AsciiChar)), lpFill->Attributes};
    if (!c.model.Scroll(*lpScrollRectangle, lpClipRectangle, dwDestinationOrigin, fill))
        return posix::Fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}

UINT GetConsoleOutputCP()
{
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    return c.outputCP;
}

BOOL SetConsoleOutputCP(UINT wCodePageID)
{
    if (!posix::IsKnownCodePage(wCodePageID))
        return posix::Fail(ERROR_INVALID_PARAMETER);
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    c.outputCP = wCodePageID;
    return TRUE;
}

UINT GetConsoleCP()
{
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    return c.inputCP;
}

BOOL GetNumberOfConsoleInputEvents(HANDLE hConsoleInput, LPDWORD lpcNumberOfEvents)
{
    if (!posix::ConsoleHandle(hConsoleInput, HandleKind::ConsoleInput))
        return posix::Fail(ERROR_INVALID_HANDLE);
    if (!lpcNumberOfEvents)
        return posix::Fail(ERROR_INVALID_PARAMETER);
    Console& c = posix::TheConsole();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    posix::TakeTerminal(c);
    posix::Flush(c);
    posix::Pump(c);
    *lpcNumberOfEvents = DWORD(c.events.size());
    return TRUE;
}

BOOL ReadConsoleInputA(HANDLE hConsoleInput, PINPUT_RECORD lpBuffer, DWORD nLength,
                       LPDWORD lpNumberOfEventsRead)
{
    if (!posix::ConsoleHandle(hConsoleInput, HandleKind::ConsoleInput))
        return posix::Fail(ERROR_INVALID_HANDLE);
    if (!lpBuffer || !lpNumberOfEventsRead)
        return posix::Fail(ERROR_INVALID_PARAMETER);
    Console& c = posix::TheConsole();
    std::unique_lock<std::recursive_mutex> held(c.lock);
    posix::TakeTerminal(c);
    *lpNumberOfEventsRead = 0;
    if (nLength == 0)
        return TRUE;
    // Waits for at least one event, as the console does.
    for (;;) {
        posix::Flush(c);
        posix::Pump(c);
        if (!c.events.empty())
            break;
        if (c.inputEnded)
            return posix::Fail(ERROR_BROKEN_PIPE);
        int wait = -1;
        if (c.decoder.Holding())
            wait = int(std::max<int64_t>(0, int64_t(c.decoder.DeadlineMs() - posix::MonotonicMs())));
        held.unlock();
        c.terminal.WaitReadable(wait);
        held.lock();
    }
    DWORD n = std::min<DWORD>(nLength, DWORD(c.events.size()));
    for (DWORD i = 0; i < n; ++i) {
        lpBuffer[i] = c.events.front();
        c.events.pop_front();
    }
    *lpNumberOfEventsRead = n;
    return TRUE;
}

HWND SetActiveWindow(HWND)
{
    return nullptr;
}

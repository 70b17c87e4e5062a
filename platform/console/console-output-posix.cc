// The Windows console output functions on the screen-buffer model, and
// WriteFile on a console output handle.  Each changes the model only; the
// frames (console-screen-posix.h) bring the terminal to it.
#include "platform/console/console-output-posix.h"

#include "platform/api/compiler.h"
#include "platform/console/console-calls-posix.h"
#include "platform/console/console-screen-posix.h"
#include "platform/text/codepages-posix.h"

#include <algorithm>
#include <string>

namespace posix {

BOOL ConsoleWriteFile(HandleObject& handle, const void* bytes, DWORD count, DWORD* written)
{
    ScreenCall call(&handle);
    if (!call)
        return FALSE;
    call.State().Lock().AssertHeld();
    call.State().PutText(bytes, count);
    if (written)
        *written = count;
    return TRUE;
}

} // namespace posix

using posix::Console;
using posix::ScreenCall;

namespace {

void GetInfo(const posix::ScreenModel& m, CONSOLE_SCREEN_BUFFER_INFO* info)
{
    const COORD size = m.Size();
    info->dwSize = size;
    info->dwCursorPosition = m.Cursor();
    info->wAttributes = m.Attributes();
    info->srWindow = SMALL_RECT{0, 0, SHORT(size.X - 1), SHORT(size.Y - 1)};
    info->dwMaximumWindowSize = size;
}

// A cell's glyph is the byte itself for the printable ASCII bytes, in
// every code page.
bool PrintableAscii(uint8_t byte)
{
    return byte >= 0x20 && byte < 0x7F;
}

// A call on the screen buffer the quick way (QuickScreen): call(model) does
// its work and answers true, or false when the call is to go the general
// way; false too when the quick way is closed to it.
template <typename Call>
ALWAYS_INLINE bool OnScreenQuickly(HANDLE output, Call call)
{
    Console* c = posix::QuickScreen(output);
    if (c == nullptr)
        return false;
    c->Lock().AssertHeld();
    const bool done = call(c->Model());
    posix::QuickScreenDone(*c);
    return done;
}

} // namespace

// The calls a write makes for each byte take the quick way when they can
// (QuickScreen), which needs no frame; the rest, and every call that fails,
// go the general way, through ScreenCall, in a function of its own.
namespace {

__attribute__((noinline)) BOOL GetConsoleScreenBufferInfoGeneral(HANDLE hConsoleOutput,
                                                                 PCONSOLE_SCREEN_BUFFER_INFO info)
{
    ScreenCall call(hConsoleOutput, info != nullptr);
    if (!call)
        return FALSE;
    GetInfo(call.Model(), info);
    return TRUE;
}

__attribute__((noinline)) BOOL SetConsoleCursorPositionGeneral(HANDLE hConsoleOutput,
                                                               COORD dwCursorPosition)
{
    ScreenCall call(hConsoleOutput);
    if (!call)
        return FALSE;
    if (!call.Model().SetCursor(dwCursorPosition))
        return posix::Fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}

__attribute__((noinline)) BOOL
WriteConsoleOutputCharacterAGeneral(HANDLE hConsoleOutput, LPCSTR lpCharacter, DWORD nLength,
                                    COORD dwWriteCoord, LPDWORD lpNumberOfCharsWritten)
{
    ScreenCall call(hConsoleOutput, lpCharacter || !nLength);
    if (!call)
        return FALSE;
    posix::ScreenModel& m = call.Model();
    const UINT codePage = call.State().OutputCodePage();
    // In pieces, so that the glyphs need no allocation; the model stops at
    // the end of the buffer.
    constexpr DWORD kPiece = 256;
    char32_t glyphs[kPiece];
    long done = 0;
    COORD at = dwWriteCoord;
    do {
        const DWORD n = std::min(nLength - DWORD(done), kPiece);
        for (DWORD i = 0; i < n; ++i)
            glyphs[i] = posix::CellGlyph(codePage, uint8_t(lpCharacter[done + i]));
        const long wrote = m.WriteGlyphs(at, glyphs, n);
        if (wrote < 0)
            return posix::Fail(ERROR_INVALID_PARAMETER);
        done += wrote;
        if (DWORD(wrote) < n || DWORD(done) == nLength)
            break;
        const long next = long(at.Y) * m.Width() + at.X + wrote;
        at = COORD{SHORT(next % m.Width()), SHORT(next / m.Width())};
    } while (m.Contains(at.X, at.Y));
    if (lpNumberOfCharsWritten)
        *lpNumberOfCharsWritten = DWORD(done);
    return TRUE;
}

__attribute__((noinline)) BOOL WriteConsoleOutputAttributeGeneral(HANDLE hConsoleOutput,
                                                                  const WORD* lpAttribute,
                                                                  DWORD nLength, COORD dwWriteCoord,
                                                                  LPDWORD lpNumberOfAttrsWritten)
{
    ScreenCall call(hConsoleOutput, lpAttribute || !nLength);
    if (!call)
        return FALSE;
    long n = call.Model().WriteAttributes(dwWriteCoord, lpAttribute, nLength);
    if (n < 0)
        return posix::Fail(ERROR_INVALID_PARAMETER);
    if (lpNumberOfAttrsWritten)
        *lpNumberOfAttrsWritten = DWORD(n);
    return TRUE;
}

} // namespace

BOOL GetConsoleScreenBufferInfo(HANDLE hConsoleOutput, PCONSOLE_SCREEN_BUFFER_INFO info)
{
    if (info && OnScreenQuickly(hConsoleOutput, [info](const posix::ScreenModel& m) {
            GetInfo(m, info);
            return true;
        }))
        return TRUE;
    return GetConsoleScreenBufferInfoGeneral(hConsoleOutput, info);
}

BOOL SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition)
{
    if (OnScreenQuickly(hConsoleOutput, [dwCursorPosition](posix::ScreenModel& m) {
            return m.SetCursor(dwCursorPosition);
        }))
        return TRUE;
    return SetConsoleCursorPositionGeneral(hConsoleOutput, dwCursorPosition);
}

BOOL WriteConsoleOutputCharacterA(HANDLE hConsoleOutput, LPCSTR lpCharacter, DWORD nLength,
                                  COORD dwWriteCoord, LPDWORD lpNumberOfCharsWritten)
{
    if (nLength == 1 && lpCharacter && PrintableAscii(uint8_t(lpCharacter[0])) &&
        OnScreenQuickly(hConsoleOutput,
                        [glyph = char32_t(lpCharacter[0]), dwWriteCoord](posix::ScreenModel& m) {
                            return m.WriteGlyph(dwWriteCoord, glyph);
                        })) {
        if (lpNumberOfCharsWritten)
            *lpNumberOfCharsWritten = 1;
        return TRUE;
    }
    return WriteConsoleOutputCharacterAGeneral(hConsoleOutput, lpCharacter, nLength, dwWriteCoord,
                                               lpNumberOfCharsWritten);
}

BOOL WriteConsoleOutputAttribute(HANDLE hConsoleOutput, const WORD* lpAttribute, DWORD nLength,
                                 COORD dwWriteCoord, LPDWORD lpNumberOfAttrsWritten)
{
    if (nLength == 1 && lpAttribute &&
        OnScreenQuickly(hConsoleOutput,
                        [attr = lpAttribute[0], dwWriteCoord](posix::ScreenModel& m) {
                            return m.WriteAttribute(dwWriteCoord, attr);
                        })) {
        if (lpNumberOfAttrsWritten)
            *lpNumberOfAttrsWritten = 1;
        return TRUE;
    }
    return WriteConsoleOutputAttributeGeneral(hConsoleOutput, lpAttribute, nLength, dwWriteCoord,
                                              lpNumberOfAttrsWritten);
}

BOOL ScrollConsoleScreenBufferA(HANDLE hConsoleOutput, const SMALL_RECT* lpScrollRectangle,
                                const SMALL_RECT* lpClipRectangle, COORD dwDestinationOrigin,
                                const CHAR_INFO* lpFill)
{
    ScreenCall call(hConsoleOutput, lpScrollRectangle && lpFill);
    if (!call)
        return FALSE;
    const posix::Cell fill{
        posix::CellGlyph(call.State().OutputCodePage(), uint8_t(lpFill->Char.AsciiChar)),
        lpFill->Attributes};
    if (!call.Model().Scroll(*lpScrollRectangle, lpClipRectangle, dwDestinationOrigin, fill))
        return posix::Fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}

UINT GetConsoleOutputCP()
{
    return posix::TheConsole().OutputCodePage();
}

BOOL SetConsoleOutputCP(UINT wCodePageID)
{
    if (!posix::IsKnownCodePage(wCodePageID))
        return posix::Fail(ERROR_INVALID_PARAMETER);
    posix::TheConsole().SetOutputCodePage(wCodePageID);
    return TRUE;
}

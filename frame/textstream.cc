// Text streams and the default handle driver.
#include "frame/textstream.h"

#include <cstring>

namespace verscan {

TEXTSTREAMSTATETYPE TEXTSTREAMSTATE;

// Line ends by DEFAULTTEXTLINEBREAKSTYLE, as short strings.
constexpr uint8_t LINEENDS[3][4] = {
    {1, '\n'},
    {2, '\r', '\n'},
    {1, '\r'},
};

bool ISSTANDARDHANDLE(::HANDLE handle)
{
    return handle == STDINPUTHANDLE || handle == STDOUTPUTHANDLE || handle == STDERRORHANDLE;
}

void ASSIGNTEXT(TEXTREC& t, const char16_t* name)
{
    std::memset(&t, 0, sizeof t);
    t.HANDLE = UNUSEDHANDLE;
    t.MODE = MODE_CLOSED;
    t.BUFSIZE = sizeof t.BUFFER;
    t.OPENFUNC = FILEOPENFUNC;
    // At most 255 characters are copied, so the last element keeps its zero from the memset and a
    // longer name is cut but still terminated.
    for (int i = 0; i < 255 && name[i] != 0; i++) {
        t.NAME[i] = name[i];
    }
    std::memcpy(t.LINEEND, LINEENDS[DEFAULTTEXTLINEBREAKSTYLE], sizeof t.LINEEND);
}

static void OPENTEXT(TEXTREC& t, int32_t mode)
{
    if (INOUTRES != 0 || !CHECKASSIGNED(t.MODE)) {
        return;
    }
    if (ISOPENMODE(t.MODE)) {
        CLOSETEXT(t);
    }
    // The mode is set before the open function runs, because FILEOPENFUNC reads it to choose the
    // direction and the driver functions; a failed open puts it back to closed.
    t.MODE = mode;
    t.BUFPOS = 0;
    t.BUFEND = 0;
    t.OPENFUNC(t);
    if (INOUTRES != 0) {
        t.MODE = MODE_CLOSED;
    }
}

void REWRITETEXT(TEXTREC& t)
{
    OPENTEXT(t, MODE_OUTPUT);
}
void RESETTEXT(TEXTREC& t)
{
    OPENTEXT(t, MODE_INPUT);
}

// Stores the error for a stream that cannot take output; true when it can.
static bool READYFOROUTPUT(TEXTREC& t)
{
    if (__builtin_expect(t.MODE == MODE_OUTPUT, 1)) {
        return true;
    }
    INOUTRES = t.MODE == MODE_INPUT ? 105 : 103;
    return false;
}

// The driver empties the buffer as soon as it is full, so there is room for a byte on entry. With
// 300 bytes and an empty buffer, the 256th byte triggers a write and 44 stay buffered. A failed
// write ends the loop and drops the rest.
static void APPEND(TEXTREC& t, const uint8_t* bytes, uint32_t length)
{
    for (uint32_t i = 0; i < length && INOUTRES == 0; i++) {
        t.BUFFER[t.BUFPOS++] = bytes[i];
        if (__builtin_expect(t.BUFPOS >= t.BUFSIZE, 0)) {
            t.INOUTFUNC(t);
        }
    }
}

void WRITECHAR(TEXTREC& t, uint8_t c)
{
    if (INOUTRES != 0 || !READYFOROUTPUT(t)) {
        return;
    }
    APPEND(t, &c, 1);
}

void WRITESTRING(TEXTREC& t, const char* s, uint32_t length)
{
    if (INOUTRES != 0 || !READYFOROUTPUT(t)) {
        return;
    }
    APPEND(t, reinterpret_cast<const uint8_t*>(s), length);
}

void WRITEEND(TEXTREC& t)
{
    if (INOUTRES != 0) {
        return;
    }
    // FILEOPENFUNC sets this only for output to a standard handle; text for other files stays
    // buffered past the statement.
    if (t.FLUSHFUNC != nullptr) {
        t.FLUSHFUNC(t);
    }
}

void WRITELNEND(TEXTREC& t)
{
    if (INOUTRES != 0 || !READYFOROUTPUT(t)) {
        return;
    }
    APPEND(t, t.LINEEND + 1, t.LINEEND[0]);
    WRITEEND(t);
}

void FLUSHTEXT(TEXTREC& t)
{
    if (INOUTRES != 0 || !READYFOROUTPUT(t)) {
        return;
    }
    t.INOUTFUNC(t);
}

void CLOSETEXT(TEXTREC& t)
{
    if (INOUTRES != 0 || !CHECKOPEN(t.MODE)) {
        return;
    }
    if (t.MODE == MODE_OUTPUT) {
        t.INOUTFUNC(t);
    }
    // A standard handle stays open, since another stream record may hold the same one.
    if (!ISSTANDARDHANDLE(t.HANDLE)) {
        t.CLOSEFUNC(t);
    }
    t.MODE = MODE_CLOSED;
}

// ---- The default handle driver ------------------------------------------

// Console output code pages in which a console may count characters rather
// than bytes, so a short count from WriteFile is no error there.
constexpr UINT MULTIBYTECONSOLECODEPAGES[] = {1200, 1201, 12000, 12001, 65000, 65001};

// GetConsoleMode fails for a file or pipe, so a short count there is an error; for a console the
// output code page decides.
static bool SHORTWRITEISCOMPLETE(::HANDLE handle)
{
    DWORD mode;
    if (!GetConsoleMode(handle, &mode)) {
        return false;
    }
    UINT codePage = GetConsoleOutputCP();
    for (UINT page : MULTIBYTECONSOLECODEPAGES) {
        if (page == codePage) {
            return true;
        }
    }
    return false;
}

void FILEWRITEFUNC(TEXTREC& t)
{
    if (t.BUFPOS == 0) {
        return;
    }
    DWORD written = 0;
    if (!WriteFile(t.HANDLE, t.BUFFER, t.BUFPOS, &written, nullptr)) {
        MAPOSERROR(GetLastError());
    } else if (written < t.BUFPOS && !SHORTWRITEISCOMPLETE(t.HANDLE)) {
        INOUTRES = 101;
    }
    // Reset even after a failed write: APPEND stores a byte before it tests for a full buffer, so
    // a position left at 256 would put the next byte past the end.
    t.BUFPOS = 0;
}

void FILEREADFUNC(TEXTREC& t)
{
    DWORD got = 0;
    if (!ReadFile(t.HANDLE, t.BUFFER, t.BUFSIZE, &got, nullptr)) {
        DWORD error = GetLastError();
        // A broken pipe means the writing end has closed, which counts as end of input: BUFEND
        // becomes 0 and no error is stored.
        if (error != ERROR_BROKEN_PIPE) {
            MAPOSERROR(error);
        }
        got = 0;
    }
    t.BUFPOS = 0;
    t.BUFEND = got;
}

void FILECLOSEFUNC(TEXTREC& t)
{
    if (!ISSTANDARDHANDLE(t.HANDLE) && !CloseHandle(t.HANDLE)) {
        MAPOSERROR(GetLastError());
    }
    t.HANDLE = UNUSEDHANDLE;
}

// Opens the stream's file, or binds a stream without a name to the
// standard input or output handle.
void FILEOPENFUNC(TEXTREC& t)
{
    bool output = t.MODE == MODE_OUTPUT;
    t.INOUTFUNC = output ? FILEWRITEFUNC : FILEREADFUNC;
    t.FLUSHFUNC = nullptr;
    t.CLOSEFUNC = FILECLOSEFUNC;
    if (t.NAME[0] == 0) {
        t.HANDLE = output ? STDOUTPUTHANDLE : STDINPUTHANDLE;
    } else {
        SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
        t.HANDLE =
            CreateFileW(reinterpret_cast<LPCWSTR>(t.NAME), output ? GENERIC_WRITE : GENERIC_READ,
                        FILE_SHARE_READ, &security, output ? CREATE_ALWAYS : OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (t.HANDLE == UNUSEDHANDLE || t.HANDLE == nullptr) {
            MAPOSERROR(GetLastError());
            return;
        }
    }
    if (output && ISSTANDARDHANDLE(t.HANDLE)) {
        t.FLUSHFUNC = FILEWRITEFUNC;
    }
}

} // namespace verscan

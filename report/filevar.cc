// The operations on a data file variable: assigning a name, opening,
// the end test, position and size in records, reading and closing.  They
// keep no buffer of their own: every answer comes from the raw routines.
#include "report/filevar.h"

#include "frame/runerror.h"
#include "frame/standardstreams.h"
#include "frame/textstream.h"
#include "report/rawfile.h"

#include <cstring>
#include <new>

namespace verscan {

FILEVARSTATETYPE FILEVARSTATE;

// Characters of a file name that count as directory separators.
static bool ISDIRECTORYSEPARATOR(char16_t unit)
{
    return unit == u'/' || unit == u'\\';
}

void ASSIGN(FILEVAR& f, const SHORTSTRING<255>& name)
{
    std::memset(&f, 0, sizeof f);
    f.HANDLE = UNUSEDHANDLE;
    f.MODE = MODE_CLOSED;
    int length = name.LENGTH();
    if (length == 0) {
        return;
    }

    UINT codePage = DEFAULTSYSTEMCODEPAGE;
    DWORD flags = codePage == CP_UTF8 ? 0 : MB_PRECOMPOSED;
    int units = MultiByteToWideChar(codePage, flags, name.CHARS(), length, nullptr, 0);
    char16_t* wide = new (std::nothrow) char16_t[units > 0 ? units : 1];
    if (wide == nullptr) {
        HANDLEERROR(204);
    }
    units = MultiByteToWideChar(codePage, flags, name.CHARS(), length,
                                reinterpret_cast<LPWSTR>(wide), units);
    for (int i = 0; i < units && i < 256; i++) {
        f.NAME[i] = wide[i];
    }
    f.NAME[255] = 0;
    delete[] wide;
}

void RESET(FILEVAR& f, int32_t recordSize)
{
    if (INOUTRES != 0 || !CHECKASSIGNED(f.MODE)) {
        return;
    }
    // An open file is closed first; the open goes on even when the close
    // stores a number.
    if (ISOPENMODE(f.MODE)) {
        CLOSE(f);
    }
    if (recordSize == 0) {
        INOUTRES = 2;
        return;
    }
    OPENFILE(f, f.NAME, FILEMODE, false);
    f.RECSIZE = recordSize;
}

void FIXSEPARATORS(const char16_t*& name, bool changeable)
{
    char16_t* target = const_cast<char16_t*>(name);
    bool copied = false;
    for (size_t i = 0; name[i] != 0; i++) {
        if (name[i] >= 255 || !ISDIRECTORYSEPARATOR(name[i])) {
            continue;
        }
        if (!changeable && !copied) {
            size_t length = i;
            while (name[length] != 0) {
                length++;
            }
            target = new char16_t[length + 1];
            std::memcpy(target, name, (length + 1) * sizeof(char16_t));
            name = target;
            copied = true;
        }
        target[i] = u'\\';
    }
}

// The share argument for the sharing bits of FILEMODE.
static DWORD SHAREMODE()
{
    if (FILEMODE & 0x10) {
        return 0;
    }
    if ((FILEMODE & 0xF0) == 0 || (FILEMODE & 0x20)) {
        return FILE_SHARE_READ;
    }
    if (FILEMODE & 0x40) {
        return FMSHAREDENYNONEFLAGS;
    }
    return 0;
}

struct ACCESSCHOICE {
    DWORD ACCESS;
    int32_t MODE;
};

// By bits 0-1 of the open flags; 3 never occurs and is taken as 2.
constexpr ACCESSCHOICE ACCESSCHOICES[4] = {
    {GENERIC_READ, MODE_INPUT},
    {GENERIC_WRITE, MODE_OUTPUT},
    {GENERIC_READ | GENERIC_WRITE, MODE_INOUT},
    {GENERIC_READ | GENERIC_WRITE, MODE_INOUT},
};

void OPENFILE(FILEVAR& f, const char16_t* name, uint32_t openFlags, bool changeable)
{
    if (!CHECKASSIGNED(f.MODE)) {
        return;
    }
    if (ISOPENMODE(f.MODE)) {
        RAWCLOSE(f.HANDLE);
    }
    const char16_t* fixedName = name;
    FIXSEPARATORS(fixedName, changeable);
    f.HANDLE = UNUSEDHANDLE;
    DWORD share = SHAREMODE();
    const ACCESSCHOICE& choice = ACCESSCHOICES[openFlags & 3];
    f.MODE = choice.MODE;

    if (fixedName[0] == 0) {
        f.HANDLE = f.MODE == MODE_INPUT ? STDINPUTHANDLE : STDOUTPUTHANDLE;
    } else {
        SECURITY_ATTRIBUTES security = {12, nullptr, TRUE};
        f.HANDLE = CreateFileW(reinterpret_cast<LPCWSTR>(fixedName), choice.ACCESS, share,
                               &security, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f.HANDLE == nullptr || f.HANDLE == UNUSEDHANDLE) {
            MAPOSERROR(GetLastError());
            f.MODE = MODE_CLOSED;
        }
    }
    if (fixedName != name) {
        delete[] fixedName;
    }
}

// A count of bytes as a count of records.  A file of bytes, as the version
// report reads, needs no division: a 64-bit division takes longer than the
// rest of an end test.  (Written as a branch with a hint: the plain choice
// "size 1 ? bytes : bytes / size" is folded back into the division.)
static inline int64_t RECORDS(int64_t bytes, int32_t recordSize)
{
    if (__builtin_expect(recordSize == 1, 1)) {
        return bytes;
    }
    return bytes / recordSize;
}

// The position and the size of an open file in records, from its handle
// and record size, without the tests that FILEPOS and FILESIZE make first.
static inline int64_t OPENFILEPOS(::HANDLE handle, int32_t recordSize)
{
    return RECORDS(RAWPOS(handle), recordSize);
}

static inline int64_t OPENFILESIZE(::HANDLE handle, int32_t recordSize)
{
    if (recordSize <= 0) {
        return 0;
    }
    return RECORDS(RAWSIZE(handle), recordSize);
}

// The file is open all through: only the I/O result can change between
// the size and the position, and a failed size leaves the position unasked.
// The hints here and in TYPED_READ lay the scan's common way out as one
// straight line, with no taken branch in it but the loop's own: taken
// branches cost the scan most when its processor core is shared.
bool EOF(FILEVAR& f)
{
    if (INOUTRES != 0 || !CHECKOPEN(f.MODE)) {
        return false;
    }
    // No call here changes the variable: its fields are read once.
    const ::HANDLE handle = f.HANDLE;
    const int32_t recordSize = f.RECSIZE;
    int64_t size = OPENFILESIZE(handle, recordSize);
    int64_t position = 0;
    if (__builtin_expect(INOUTRES == 0, 1)) {
        position = OPENFILEPOS(handle, recordSize);
    }
    return size <= position;
}

int64_t FILEPOS(FILEVAR& f)
{
    if (INOUTRES != 0 || !CHECKOPEN(f.MODE)) {
        return 0;
    }
    return OPENFILEPOS(f.HANDLE, f.RECSIZE);
}

int64_t FILESIZE(FILEVAR& f)
{
    if (INOUTRES != 0 || !CHECKOPEN(f.MODE)) {
        return 0;
    }
    return OPENFILESIZE(f.HANDLE, f.RECSIZE);
}

void TYPED_READ(int32_t elementSize, FILEVAR& f, void* buffer)
{
    if (INOUTRES != 0) {
        return;
    }
    if (__builtin_expect(ISREADMODE(f.MODE), 1)) {
        if (RAWREAD(f.HANDLE, buffer, elementSize) < elementSize) {
            INOUTRES = 100;
        }
    } else if (f.MODE == MODE_OUTPUT) {
        INOUTRES = 104;
    } else {
        INOUTRES = 103;
    }
}

void CLOSE(FILEVAR& f)
{
    if (INOUTRES != 0 || !CHECKOPEN(f.MODE)) {
        return;
    }
    RAWCLOSE(f.HANDLE);
    f.MODE = MODE_CLOSED;
}

} // namespace verscan

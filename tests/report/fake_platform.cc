// The fake Windows functions, and the few frame pieces the code under test
// needs that would otherwise pull in the whole start-up and exit sequence.
#include "tests/report/fake_platform.h"

#include "frame/runerror.h"
#include "frame/standardstreams.h"

#include <stdexcept>
#include <string>

namespace fake {

// Imitates the file, console and code page calls over this one shared object. A test sets the
// content and the error fields, runs the code under test, then reads back the calls, the written
// bytes and the last error. The position and the last error are kept here and not per handle, so a
// seek moves where the next ReadFile starts whatever handle is passed.
Platform platform;

// Assigning a fresh Platform also empties the call record and puts seekCalls to 0.
// DEFAULTSYSTEMCODEPAGE lies outside the object and keeps its value.
void Reset() { platform = Platform(); }

void Platform::SetFile(const std::string& content)
{
    bytes.assign(content.begin(), content.end());
    // A test may raise size afterwards: "ab" with size 4 reads as a, b, x, x.
    size = static_cast<int64_t>(content.size());
    position = 0;
}

std::vector<std::string> Platform::FunctionNames() const
{
    std::vector<std::string> names;
    for (const Call& call : calls) names.push_back(call.function);
    return names;
}

static Call& Record(const char* function, HANDLE handle)
{
    Call call;
    call.function = function;
    call.handle = handle;
    platform.calls.push_back(call);
    // The reference points into the vector, so it holds only until the next Record, which may move
    // the elements.
    return platform.calls.back();
}

static BOOL Fail(DWORD error)
{
    platform.lastError = error;
    return FALSE;
}

} // namespace fake

using fake::platform;
using fake::Record;

// ---- The frame pieces -----------------------------------------------------

namespace verscan {

uint16_t DEFAULTSYSTEMCODEPAGE = 1252;

// The run-time error stop; a test sees it as an exception.
void HANDLEERROR(int32_t number)
{
    // The throw leaves the caller at once, so nothing after a HANDLEERROR call runs.
    throw std::runtime_error("run-time error " + std::to_string(number));
}

} // namespace verscan

// ---- Files ----------------------------------------------------------------

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    fake::Call& call = Record("CreateFileW", nullptr);
    call.name = reinterpret_cast<const char16_t*>(lpFileName);
    call.access = dwDesiredAccess;
    call.share = dwShareMode;
    call.hasSecurity = lpSecurityAttributes != nullptr;
    // A copy, because the caller's structure may be gone when the test looks at the record.
    if (call.hasSecurity) call.security = *lpSecurityAttributes;
    call.disposition = dwCreationDisposition;
    call.attributes = dwFlagsAndAttributes;
    call.templateFile = hTemplateFile;
    // The error and the returned handle are independent, so a failing open needs both createError
    // and createResult set. The file position is not touched here.
    if (platform.createError != 0) platform.lastError = platform.createError;
    return platform.createResult;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED /*lpOverlapped*/)
{
    fake::Call& call = Record("ReadFile", hFile);
    call.count = nNumberOfBytesToRead;
    *lpNumberOfBytesRead = 0;
    // A failing read is already recorded, reports 0 bytes and moves nothing.
    if (platform.readError != 0) return fake::Fail(platform.readError);
    uint8_t* out = static_cast<uint8_t*>(lpBuffer);
    DWORD got = 0;
    // Stops at the count or at size, whichever comes first. Asking 2 bytes of a 1-byte file gives
    // 1 and TRUE, and at the end 0 and TRUE.
    while (got < nNumberOfBytesToRead && platform.position < platform.size) {
        size_t at = static_cast<size_t>(platform.position);
        out[got++] = at < platform.bytes.size() ? platform.bytes[at] : 'x';
        platform.position++;
    }
    *lpNumberOfBytesRead = got;
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED /*lpOverlapped*/)
{
    fake::Call& call = Record("WriteFile", hFile);
    call.count = nNumberOfBytesToWrite;
    *lpNumberOfBytesWritten = 0;
    if (platform.writeError != 0) return fake::Fail(platform.writeError);
    const uint8_t* bytes = static_cast<const uint8_t*>(lpBuffer);
    // A short write still stores all bytes and only reports fewer: 10 bytes with writeShortBy 3
    // store 10 and report 7. The data file and its position stay as they are.
    platform.written.insert(platform.written.end(), bytes, bytes + nNumberOfBytesToWrite);
    *lpNumberOfBytesWritten = nNumberOfBytesToWrite - platform.writeShortBy;
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod)
{
    fake::Call& call = Record("SetFilePointer", hFile);
    call.distance = lDistanceToMove;
    call.hasHigh = lpDistanceToMoveHigh != nullptr;
    // Taken now, because a successful seek overwrites the caller's high part below.
    call.high = call.hasHigh ? *lpDistanceToMoveHigh : 0;
    call.method = dwMoveMethod;
    platform.seekCalls++;
    auto failure = platform.seekErrors.find(platform.seekCalls);
    // An entry with error 0 returns the failure value with last error 0, which callers must read
    // as a success. The position stays in either case.
    if (failure != platform.seekErrors.end()) {
        platform.lastError = failure->second;
        return INVALID_SET_FILE_POINTER;
    }
    // Joined as unsigned halves, so a negative low part does not spill into the high one: high 1
    // and low 5 give 4294967301, high -1 and low -1 give -1.
    int64_t distance = static_cast<int64_t>((static_cast<uint64_t>(call.high) << 32) |
                                            static_cast<uint32_t>(lDistanceToMove));
    int64_t base = dwMoveMethod == FILE_CURRENT ? platform.position
                   : dwMoveMethod == FILE_END   ? platform.size
                                                : 0;
    platform.position = base + distance;
    if (lpDistanceToMoveHigh != nullptr) {
        *lpDistanceToMoveHigh = static_cast<LONG>(platform.position >> 32);
    }
    // Tells a real position whose low half is 0xFFFFFFFF from a failure.
    platform.lastError = 0;
    return static_cast<DWORD>(platform.position);
}

BOOL CloseHandle(HANDLE hObject)
{
    Record("CloseHandle", hObject);
    if (platform.closeError != 0) return fake::Fail(platform.closeError);
    return TRUE;
}

DWORD GetLastError() { return platform.lastError; }
void SetLastError(DWORD dwErrCode) { platform.lastError = dwErrCode; }

// Every byte becomes platform.unitsPerByte copies of itself as UTF-16 units.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar)
{
    fake::Call& call = Record("MultiByteToWideChar", nullptr);
    call.codePage = CodePage;
    call.flags = dwFlags;
    call.byteCount = cbMultiByte;
    call.hasOutput = lpWideCharStr != nullptr;
    int units = cbMultiByte * platform.unitsPerByte;
    if (lpWideCharStr == nullptr) return units;
    if (cchWideChar < units) return fake::Fail(ERROR_INSUFFICIENT_BUFFER);
    for (int i = 0; i < units; i++) {
        // Through uint8_t, so that byte 0xE9 becomes 0x00E9 and not a sign-extended 0xFFE9. With
        // two units per byte, units 0 and 1 both come from byte 0.
        lpWideCharStr[i] = static_cast<uint8_t>(lpMultiByteStr[i / platform.unitsPerByte]);
    }
    return units;
}

UINT GetACP() { return 1252; }

HANDLE GetStdHandle(DWORD nStdHandle)
{
    Record("GetStdHandle", nullptr);
    if (nStdHandle == STD_INPUT_HANDLE) return fake::STDIN;
    if (nStdHandle == STD_OUTPUT_HANDLE) return fake::STDOUT;
    return fake::STDERR;
}

// ---- Console: only what the default handle driver asks ---------------------

BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode)
{
    Record("GetConsoleMode", hConsoleHandle);
    if (!platform.isConsole) return fake::Fail(ERROR_INVALID_HANDLE);
    *lpMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    return TRUE;
}

UINT GetConsoleOutputCP()
{
    Record("GetConsoleOutputCP", nullptr);
    return platform.consoleOutputCP;
}

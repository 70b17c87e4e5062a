// A test-only stand-in for the Windows file functions: one data file held in
// memory, a record of every call, and failures on request.  Linked instead of
// the real platform layer, so a test sees exactly what the data file access
// and the text streams ask of the system.
#pragma once

#include "platform/winapi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fake {

// The handle the fake CreateFileW answers for the data file.
inline HANDLE const DATAHANDLE = reinterpret_cast<HANDLE>(0x1000);
// What the tests put into STDINPUTHANDLE, STDOUTPUTHANDLE, STDERRORHANDLE.
inline HANDLE const STDIN = reinterpret_cast<HANDLE>(0x10);
inline HANDLE const STDOUT = reinterpret_cast<HANDLE>(0x11);
inline HANDLE const STDERR = reinterpret_cast<HANDLE>(0x12);

// One recorded call.  Only the fields of the function named are filled.
struct Call {
    std::string function;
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

struct Platform {
    // The data file.  Bytes past the end of `bytes` up to `size` read as 'x',
    // so a test can make a file of several GiB without holding it.
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    int64_t position = 0;

    // Failures.  0 means the call succeeds.
    HANDLE createResult = DATAHANDLE;
    DWORD createError = 0;             // with createResult the failing value
    DWORD readError = 0;
    std::map<int, DWORD> seekErrors;   // SetFilePointer call number (from 1) -> error
    DWORD closeError = 0;
    DWORD writeError = 0;
    DWORD writeShortBy = 0;            // WriteFile reports this many bytes fewer

    // The console, for the default handle driver's short-write rule.
    bool isConsole = false;
    UINT consoleOutputCP = 437;

    // MultiByteToWideChar turns each byte into this many UTF-16 units.
    int unitsPerByte = 1;

    DWORD lastError = 0;
    int seekCalls = 0;
    std::vector<Call> calls;
    std::vector<uint8_t> written; // bytes passed to WriteFile

    // A data file of these bytes, position 0.
    void SetFile(const std::string& content);
    // The calls since the last Forget().
    std::vector<std::string> FunctionNames() const;
    void Forget() { calls.clear(); }
};

// The one instance every fake function works on.
extern Platform platform;

// Puts the fake back to its start state.
void Reset();

} // namespace fake

// The handle table of the POSIX system layer, and the console above it as
// the file and process functions reach it.
#pragma once

#include "platform/api/compiler.h"
#include "platform/api/winapi-posix.h"
#include "platform/system/filecache-posix.h"

#include <atomic>
#include <cstdint>

namespace posix {

enum class HandleKind {
    File,          // a descriptor read and written as a plain byte stream
    ConsoleInput,  // standard input on a terminal
    ConsoleOutput, // standard output or error on a terminal
};

// Whether a write to a handle's descriptor can raise SIGPIPE: only a pipe or
// a socket can.  Found out on the handle's first write.
enum class Sigpipe : uint8_t { Unknown, Never, Possible };

struct HandleObject {
    HandleKind kind = HandleKind::File;
    int fd = -1;
    FileCache* cache = nullptr; // regular files from CreateFileW only
    Sigpipe sigpipe = Sigpipe::Unknown;
};

// The handle table.  A HANDLE is the address of its HandleObject; FindHandle
// answers null for anything that is not a live handle.
HANDLE AddHandle(HandleObject* object);
void RemoveHandle(HANDLE handle);
HandleObject* FindHandleInTable(HANDLE handle);

// The handle found last, until it is removed: every console call of a
// write is given the same handle, so most lookups end here.  Before the
// first, and once that one is removed, it is an object of its own that is
// no handle, so no caller holds it.
extern std::atomic<HandleObject*> lastFoundHandle;

ALWAYS_INLINE HandleObject* FindHandle(HANDLE handle)
{
    HandleObject* last = lastFoundHandle.load(std::memory_order_relaxed);
    if (handle == last)
        return last;
    return FindHandleInTable(handle);
}

// What the console layer does for the functions of this one.  It fills these
// in before main runs (console-posix.cc); in a program linked without it,
// console handles are read and written as descriptors, Sleep only sleeps and
// the end of the process has no terminal to put back.
struct ConsoleHooks {
    // RemoveHandle, before the object goes: the console forgets the handle
    // where it keeps it.
    void (*handleRemoved)(HANDLE handle) = nullptr;
    // ReadFile and WriteFile on a console handle.
    BOOL (*readFile)(HandleObject& handle, void* bytes, DWORD count, DWORD* read) = nullptr;
    BOOL(*writeFile)
    (HandleObject& handle, const void* bytes, DWORD count, DWORD* written) = nullptr;
    // Sleep: waits up to timeoutMs for console input; true when some came.
    bool (*waitInput)(int timeoutMs) = nullptr;
    // ExitProcess and a declined processor fault: the terminal put back as
    // it was found, what is still batched sent.
    void (*shutdown)() = nullptr;
    // A fault signal that a process sent: ends the process of it, the
    // terminal's modes put back.  Does not return; safe in a signal handler.
    void (*dieOfSignal)(int sig) = nullptr;
};
extern ConsoleHooks consoleHooks;

} // namespace posix

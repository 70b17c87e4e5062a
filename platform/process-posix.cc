// The Windows process functions on POSIX, and the standard handles.
#include "posix-internal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

using posix::HandleKind;
using posix::HandleObject;

// The standard handles, fixed before main runs.  A standard descriptor that
// is closed at start gets /dev/null in its place, so that no file opened
// later can take its number, and its handle stays invalid.
static HANDLE standardHandles[3];

__attribute__((constructor)) static void FixStandardHandles()
{
    static const int NULLMODES[3] = {O_RDONLY, O_WRONLY, O_WRONLY};
    static const HandleKind CONSOLEKINDS[3] = {HandleKind::ConsoleInput, HandleKind::ConsoleOutput,
                                               HandleKind::ConsoleOutput};
    for (int fd = 0; fd < 3; fd++) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            ::open("/dev/null", NULLMODES[fd]); // takes the lowest free number: fd
            standardHandles[fd] = nullptr;
            continue;
        }
        HandleObject* object = new HandleObject;
        object->kind = ::isatty(fd) ? CONSOLEKINDS[fd] : HandleKind::File;
        object->fd = fd;
        object->standard = true;
        standardHandles[fd] = posix::AddHandle(object);
    }
}

HANDLE GetStdHandle(DWORD nStdHandle)
{
    static const DWORD IDS[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; fd++) {
        if (IDS[fd] == nStdHandle) return standardHandles[fd];
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
}

void Sleep(DWORD dwMilliseconds)
{
    struct timespec delay = {static_cast<time_t>(dwMilliseconds / 1000),
                             static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

void ExitProcess(UINT uExitCode)
{
    posix::ConsoleShutdown();
    // POSIX keeps only the low 8 bits of an exit status.
    ::_exit(static_cast<int>(uExitCode));
}

HANDLE GetCurrentProcess()
{
    return INVALID_HANDLE_VALUE; // the pseudo handle, as on Windows
}

// Reads the process's own memory without faulting on an unmapped address.
BOOL ReadProcessMemory(HANDLE /*hProcess*/, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                       SIZE_T* lpNumberOfBytesRead)
{
    struct iovec local = {lpBuffer, nSize};
    struct iovec remote = {const_cast<void*>(lpBaseAddress), nSize};
    ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = n > 0 ? static_cast<SIZE_T>(n) : 0;
    if (n != static_cast<ssize_t>(nSize)) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    return TRUE;
}

void* GetThreadStackTop()
{
    pthread_attr_t attributes;
    void* base = nullptr;
    size_t size = 0;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        ::pthread_attr_getstack(&attributes, &base, &size);
        ::pthread_attr_destroy(&attributes);
    }
    return static_cast<char*>(base) + size;
}

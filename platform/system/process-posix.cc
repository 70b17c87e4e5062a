// The Windows process functions on POSIX, and the standard handles.
#include "platform/system/clock-posix.h"
#include "platform/system/handles-posix.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

using posix::HandleKind;
using posix::HandleObject;

// glibc's record of the stack pointer at the process's entry.
extern "C" void* __libc_stack_end;

namespace {

// The standard handles, fixed before main runs.  A standard descriptor that
// is closed at start gets /dev/null in its place, so that no file opened
// later can take its number, and its handle stays invalid.
HANDLE standardHandles[3];

// The thread that runs the constructors and main.
pthread_t mainThread;

__attribute__((constructor)) void NoteMainThread()
{
    mainThread = ::pthread_self();
}

__attribute__((constructor)) void FixStandardHandles()
{
    constexpr int kNullModes[3] = {O_RDONLY, O_WRONLY, O_WRONLY};
    constexpr HandleKind kConsoleKinds[3] = {HandleKind::ConsoleInput, HandleKind::ConsoleOutput,
                                             HandleKind::ConsoleOutput};
    for (int fd = 0; fd < 3; fd++) {
        const bool terminal = ::isatty(fd);
        if (!terminal && errno == EBADF) {
            ::open("/dev/null", kNullModes[fd]); // takes the lowest free number: fd
            standardHandles[fd] = nullptr;
            continue;
        }
        HandleObject* object = new HandleObject;
        object->kind = terminal ? kConsoleKinds[fd] : HandleKind::File;
        object->fd = fd;
        standardHandles[fd] = posix::AddHandle(object);
    }
}

void SleepUntil(int64_t deadlineNs)
{
    if (posix::MonotonicNs() >= deadlineNs)
        return;
    struct timespec deadline = {static_cast<time_t>(deadlineNs / 1000000000),
                                static_cast<long>(deadlineNs % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

} // namespace

HANDLE GetStdHandle(DWORD nStdHandle)
{
    constexpr DWORD kIds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; fd++) {
        if (kIds[fd] == nStdHandle)
            return standardHandles[fd];
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
}

// Windows counts a sleep in ticks of its system timer: it ends at the first
// tick after the time asked for.  So does this one, on ticks of 15.625 ms of
// the monotonic clock; between the end of the time asked for and the tick,
// console input ends it early, which the program cannot tell from the tick.
// A key wait that sleeps 1 ms between two looks at the input thus wakes 64
// times a second, and a key still ends it at once.
void Sleep(DWORD dwMilliseconds)
{
    constexpr int64_t kTickNs = 15625000;
    if (dwMilliseconds == 0) {
        ::sched_yield();
        return;
    }
    const int64_t asked = posix::MonotonicNs() + static_cast<int64_t>(dwMilliseconds) * 1000000;
    const int64_t tick = (asked + kTickNs - 1) / kTickNs * kTickNs;
    const int64_t waitMs = (tick - posix::MonotonicNs() + 999999) / 1000000;
    const auto waitInput = posix::consoleHooks.waitInput;
    if (waitInput != nullptr && waitInput(static_cast<int>(std::min<int64_t>(waitMs, INT32_MAX))))
        SleepUntil(asked); // input came: at least the time asked for
    else
        SleepUntil(tick);
}

void ExitProcess(UINT uExitCode)
{
    if (posix::consoleHooks.shutdown != nullptr)
        posix::consoleHooks.shutdown();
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
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = n > 0 ? static_cast<SIZE_T>(n) : 0;
    if (n != static_cast<ssize_t>(nSize)) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    return TRUE;
}

// The program's ELF header, which the linker puts at the start of the
// program's first loaded segment; its address is taken relative to the code.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

// Where the ELF header lies now, less where the segment that holds it (the
// loaded segment at file offset 0) was linked.  That holds for a PIE, a
// static PIE (which has no PT_PHDR entry to go by) and a program at fixed
// addresses (0) alike.  No lock and no call that a fault's report could not
// make.
uintptr_t GetProgramLoadBias()
{
    const uintptr_t header = reinterpret_cast<uintptr_t>(&__ehdr_start);
    const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(header + __ehdr_start.e_phoff);
    for (unsigned i = 0; i < __ehdr_start.e_phnum; i++) {
        if (headers[i].p_type == PT_LOAD && headers[i].p_offset == 0)
            return header - headers[i].p_vaddr;
    }
    return 0;
}

void* GetThreadStackTop()
{
    // For the main thread glibc would read /proc/self/maps to find its
    // stack; the stack pointer at the process's entry, which glibc keeps, is
    // above every frame of it, below only the arguments and environment.
    if (pthread_equal(::pthread_self(), mainThread))
        return __libc_stack_end;
    pthread_attr_t attributes;
    void* base = nullptr;
    size_t size = 0;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        ::pthread_attr_getstack(&attributes, &base, &size);
        ::pthread_attr_destroy(&attributes);
    }
    return static_cast<char*>(base) + size;
}

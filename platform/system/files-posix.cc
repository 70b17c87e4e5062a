// The Windows file functions over POSIX descriptors: CreateFileW, ReadFile,
// WriteFile, SetFilePointer and CloseHandle.  The common case of ReadFile
// and SetFilePointer is inline, in filecache-posix.h; console handles go to
// the console layer (consoleHooks), or are descriptors without one.
#include "platform/api/errors-posix.h"
#include "platform/system/handles-posix.h"
#include "platform/system/io-posix.h"
#include "platform/system/names-posix.h"
#include "platform/text/utf8-posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace posix {
namespace {

// A Windows path as a POSIX one: UTF-16 to UTF-8, backslashes to slashes.
std::string PosixPath(LPCWSTR name)
{
    std::string path;
    for (size_t i = 0; name[i] != 0;) {
        const char32_t c = DecodeUtf16(name, i);
        AppendUtf8(path, c == u'\\' ? u'/' : c);
    }
    return path;
}

// Where a name broke, which POSIX does not say (ENOENT for a missing file
// and a missing directory on the way alike, ENOTDIR for a file on the way).
// Its directory part missing or no directory: ERROR_PATH_NOT_FOUND.  Else
// the last part is missing (ERROR_FILE_NOT_FOUND) or a symbolic link through
// a regular file (ERROR_DIRECTORY, as Wine says).
void SetNameError(const std::string& path, int error)
{
    size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat status;
    bool parentIsDirectory = ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (!parentIsDirectory)
        SetLastError(ERROR_PATH_NOT_FOUND);
    else
        SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_DIRECTORY);
}

struct Disposition {
    DWORD windowsValue;
    int openFlags;
    bool truncate;
};

constexpr Disposition kDispositions[] = {
    {CREATE_NEW, O_CREAT | O_EXCL, false},
    {CREATE_ALWAYS, O_CREAT, true},
    {OPEN_EXISTING, 0, false},
    {OPEN_ALWAYS, O_CREAT, false},
    {TRUNCATE_EXISTING, 0, true},
};

const Disposition* FindDisposition(DWORD windowsValue)
{
    for (const Disposition& disposition : kDispositions) {
        if (disposition.windowsValue == windowsValue)
            return &disposition;
    }
    return nullptr;
}

// The descriptor of a file opened as CreateFileW opens it, or -1 with the
// last error set.
int OpenFile(LPCWSTR name, DWORD access, LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
             const Disposition& disposition)
{
    std::string path = PosixPath(name);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    const bool reading = access & GENERIC_READ;
    const bool writing = access & GENERIC_WRITE;
    int flags = writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
    flags |= disposition.openFlags | O_NOCTTY;
    if (security == nullptr || !security->bInheritHandle)
        flags |= O_CLOEXEC;

    int fd = ::open(path.c_str(), flags, 0666);
    // Windows names ignore case: a name that does not exist as given is
    // looked up again without regard to case.
    if (fd < 0 && errno == ENOENT && creationDisposition == OPEN_EXISTING) {
        path = MatchPathIgnoringCase(path);
        fd = ::open(path.c_str(), flags, 0666);
    }
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            SetNameError(path, errno);
        else
            SetLastErrorFromErrno(errno);
    }
    return fd;
}

// Checks a file just opened and truncates it when the disposition asks for
// it; false, with the descriptor closed and the last error set, when the
// open is refused.  A directory is no file, and a file without any write
// permission bit carries the read-only attribute: writing is refused, to
// root as well.
bool AcceptFile(int fd, bool writing, const Disposition& disposition, struct stat& status)
{
    DWORD error = ERROR_SUCCESS;
    if (::fstat(fd, &status) != 0) {
        error = WindowsErrorFromErrno(errno);
    } else {
        const bool readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        if (S_ISDIR(status.st_mode) || (writing && readOnly && S_ISREG(status.st_mode)))
            error = ERROR_ACCESS_DENIED;
        else if (disposition.truncate && ::ftruncate(fd, 0) != 0)
            error = WindowsErrorFromErrno(errno);
    }
    if (error == ERROR_SUCCESS)
        return true;
    ::close(fd);
    SetLastError(error);
    return false;
}

// Whether a standard descriptor of the process may write the file that
// status describes.  Windows refuses an open that shares a file for
// reading only while a handle of the process may write it, such as the
// standard output a shell opened with >>; Linux has no sharing modes, and
// a scan whose output went into its own data file would read its lines
// back and write them again without end.
bool WrittenByStandardDescriptor(const struct stat& status)
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        const int flags = ::fcntl(fd, F_GETFL);
        struct stat standard;
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &standard) == 0 &&
            standard.st_dev == status.st_dev && standard.st_ino == status.st_ino)
            return true;
    }
    return false;
}

BOOL InvalidHandle()
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// Reads the block of a regular file at its pointer, then measures the
// file's size: the block keeps no byte past that size, so a file cut short
// meanwhile holds every byte the block holds, and bytes added since the
// last measure count.  Answers 0, or the errno of a failed read, which
// leaves the block empty; a failed measure keeps the size known.
int LoadBlock(HandleObject& h)
{
    FileCache& c = *h.cache;
    if (c.block == nullptr)
        c.block = new uint8_t[FileCache::kBlock];
    c.blockStart = c.position;
    c.blockLength = 0;
    c.blockEnd = c.blockStart;
    const ssize_t n = Retrying(
        h.fd, POLLIN, [&] { return ::pread(h.fd, c.block, FileCache::kBlock, c.position); });
    const int error = n < 0 ? errno : 0;
    struct stat status;
    if (::fstat(h.fd, &status) == 0)
        c.size = status.st_size;
    if (n > 0 && c.size > c.position)
        c.blockLength = static_cast<int>(std::min<int64_t>(n, c.size - c.position));
    c.blockEnd = c.blockStart + c.blockLength;
    return error;
}

// Reads from the cached block of a regular file, loading it as needed; a
// block that comes empty is the end of the file.
BOOL CachedRead(HandleObject& h, uint8_t* out, DWORD count, DWORD* got)
{
    FileCache& c = *h.cache;
    DWORD done = 0;
    while (done < count) {
        if (!InBlock(c)) {
            const int error = LoadBlock(h);
            if (error != 0) {
                SetLastErrorFromErrno(error);
                *got = done;
                return FALSE;
            }
            if (c.blockLength == 0)
                break;
        }
        const int64_t offset = c.position - c.blockStart;
        DWORD take = static_cast<DWORD>(c.blockLength - offset);
        if (take > count - done)
            take = count - done;
        std::memcpy(out + done, c.block + offset, take);
        done += take;
        c.position += take;
    }
    *got = done;
    return TRUE;
}

// Writing to a pipe that nobody reads fails on Windows (ERROR_NO_DATA); POSIX
// raises SIGPIPE as well, which would end the process at once, without its
// run-time error report.  On a pipe or a socket the signal is held back
// during the write and, when the write raised it, taken; the write then fails
// with EPIPE.  Other descriptors never raise it and are written plainly.
ssize_t WriteWithoutSigpipe(HandleObject& h, const void* bytes, size_t count)
{
    if (h.sigpipe == Sigpipe::Unknown) {
        struct stat status;
        const bool pipeOrSocket =
            ::fstat(h.fd, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
        h.sigpipe = pipeOrSocket ? Sigpipe::Possible : Sigpipe::Never;
    }
    if (h.sigpipe == Sigpipe::Never)
        return ::write(h.fd, bytes, count);
    sigset_t sigpipe, previous, pending;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
    const ssize_t n = ::write(h.fd, bytes, count);
    const int error = errno;
    if (n < 0 && error == EPIPE && !pendingBefore) {
        const struct timespec now = {0, 0};
        while (sigtimedwait(&sigpipe, nullptr, &now) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

// Whether a read of fd is waited for in poll first, or made at once: at
// once where poll could wait for ever although the read would not.  The
// write end of a pipe (a descriptor open for writing only), a listening
// socket and the kernel's own objects without a file type (an epoll, an
// eventfd, a timer or a process descriptor) never become ready for reading,
// and a read of one byte from them fails at once.  A non-blocking
// descriptor is read at once as well: where a read would wait it fails with
// EAGAIN and is then waited for, and a FIFO that has never had a writer
// gives its end at once, where poll reports nothing.
bool WaitsBeforeReading(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_NONBLOCK)))
        return false;
    struct stat status;
    if (::fstat(fd, &status) == 0 && (status.st_mode & S_IFMT) == 0)
        return false;
    int listening = 0;
    socklen_t size = sizeof listening;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening;
}

// ReadFile on a descriptor that is no console.
BOOL ReadDescriptor(HandleObject& h, void* bytes, DWORD count, DWORD* got)
{
    if (h.cache != nullptr)
        return CachedRead(h, static_cast<uint8_t*>(bytes), count, got);
    // A pipe or a device may hold the read for as long as nothing comes (a
    // key wait): the wait is made in poll, where ThreadSanitizer runs a
    // signal's handler, and not in read, where it puts the handler off until
    // the read returns.
    if (WaitsBeforeReading(h.fd))
        WaitReady(h.fd, POLLIN);
    const ssize_t n = Retrying(h.fd, POLLIN, [&] { return ::read(h.fd, bytes, count); });
    if (n < 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    *got = static_cast<DWORD>(n);
    return TRUE;
}

// WriteFile on a descriptor that is no console: all the bytes, unless a
// write fails.  A regular file is written at its Windows file pointer.
BOOL WriteDescriptor(HandleObject& h, const void* bytes, DWORD count, DWORD* written)
{
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    while (*written < count) {
        const DWORD left = count - *written;
        const ssize_t n = Retrying(h.fd, POLLOUT, [&] {
            if (h.cache != nullptr)
                return ::pwrite(h.fd, from + *written, left, h.cache->position);
            return WriteWithoutSigpipe(h, from + *written, left);
        });
        if (n < 0) {
            SetLastErrorFromErrno(errno);
            return FALSE;
        }
        *written += static_cast<DWORD>(n);
        if (h.cache != nullptr) {
            FileCache& c = *h.cache;
            c.position += n;
            if (c.position > c.size)
                c.size = c.position;
            c.blockLength = 0; // the block may hold old bytes now
            c.blockEnd = 0;
        }
    }
    return TRUE;
}

template <typename Buffer>
using TransferRoutine = BOOL (*)(HandleObject&, Buffer, DWORD, DWORD*);

// ReadFile and WriteFile: the count they answer is set to 0 (a count of our
// own where the caller wants none), a handle that is none fails with
// ERROR_INVALID_HANDLE, a console handle of consoleKind goes to onConsole
// and any other handle to onDescriptor.
template <typename Buffer>
BOOL Transfer(HANDLE handle, Buffer bytes, DWORD count, LPDWORD done, HandleKind consoleKind,
              TransferRoutine<Buffer> onConsole, TransferRoutine<Buffer> onDescriptor)
{
    DWORD own;
    DWORD* answered = done != nullptr ? done : &own;
    *answered = 0;
    HandleObject* h = FindHandle(handle);
    if (h == nullptr)
        return InvalidHandle();
    return (h->kind == consoleKind ? onConsole : onDescriptor)(*h, bytes, count, answered);
}

} // namespace

BOOL ReadFileGeneral(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED /*lpOverlapped*/)
{
    return Transfer(
        hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, HandleKind::ConsoleInput,
        consoleHooks.readFile != nullptr ? consoleHooks.readFile : ReadDescriptor, ReadDescriptor);
}

DWORD SetFilePointerGeneral(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod)
{
    HandleObject* h = FindHandle(hFile);
    if (h == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (dwMoveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const int64_t distance = MoveDistance(lDistanceToMove, lpDistanceToMoveHigh);
    int64_t position;
    if (h->cache != nullptr) {
        FileCache& c = *h->cache;
        // The size known holds until the pointer passes the block; then it is
        // measured anew.  A block that cannot be read is left empty: the read
        // reports it.
        if (dwMoveMethod == FILE_END && !SizeHolds(c))
            LoadBlock(*h);
        if (!MoveTarget(c, dwMoveMethod, distance, position)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
        if (position < 0) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return INVALID_SET_FILE_POINTER;
        }
        c.position = position;
    } else {
        constexpr int kWhences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        position = ::lseek(h->fd, distance, kWhences[dwMoveMethod]);
        if (position < 0) {
            SetLastErrorFromErrno(errno);
            return INVALID_SET_FILE_POINTER;
        }
    }
    if (lpDistanceToMoveHigh != nullptr)
        *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
    // A low part of 0xFFFFFFFF is told from a failure by a last error of 0.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

} // namespace posix

using posix::FileCache;
using posix::FindHandle;
using posix::HandleKind;
using posix::HandleObject;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/)
{
    const posix::Disposition* disposition = posix::FindDisposition(dwCreationDisposition);
    if (lpFileName == nullptr || disposition == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const int fd = posix::OpenFile(lpFileName, dwDesiredAccess, lpSecurityAttributes,
                                   dwCreationDisposition, *disposition);
    struct stat status;
    if (fd < 0 || !posix::AcceptFile(fd, dwDesiredAccess & GENERIC_WRITE, *disposition, status))
        return INVALID_HANDLE_VALUE;
    if (!(dwShareMode & FILE_SHARE_WRITE) && S_ISREG(status.st_mode) &&
        posix::WrittenByStandardDescriptor(status)) {
        ::close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }

    HandleObject* object = new HandleObject;
    object->kind = HandleKind::File;
    object->fd = fd;
    if (S_ISREG(status.st_mode)) {
        object->cache = new FileCache;
        object->cache->size = disposition->truncate ? 0 : status.st_size;
    }
    SetLastError(ERROR_SUCCESS);
    return posix::AddHandle(object);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED /*lpOverlapped*/)
{
    return posix::Transfer(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten,
                           HandleKind::ConsoleOutput,
                           posix::consoleHooks.writeFile != nullptr ? posix::consoleHooks.writeFile
                                                                    : posix::WriteDescriptor,
                           posix::WriteDescriptor);
}

BOOL CloseHandle(HANDLE hObject)
{
    HandleObject* h = FindHandle(hObject);
    if (h == nullptr)
        return posix::InvalidHandle();
    posix::RemoveHandle(hObject);
    const int result = ::close(h->fd);
    const int error = errno;
    if (h->cache != nullptr)
        delete[] h->cache->block;
    delete h->cache;
    delete h;
    if (result != 0 && error != EINTR) {
        posix::SetLastErrorFromErrno(error);
        return FALSE;
    }
    return TRUE;
}

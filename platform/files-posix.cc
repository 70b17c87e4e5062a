// The Windows file functions over POSIX descriptors.
#include "names-posix.h"
#include "posix-internal.h"
#include "utf8-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

using posix::FileCache;
using posix::FindHandle;
using posix::HandleKind;
using posix::HandleObject;
using posix::SetLastErrorFromErrno;

// One value per thread, as on Windows: a failure in one thread does not disturb the error another
// thread is about to read.
thread_local DWORD posix::lastError = 0;

DWORD GetLastError() { return posix::lastError; }
void SetLastError(DWORD dwErrCode) { posix::lastError = dwErrCode; }

// ---- Names --------------------------------------------------------------

// A Windows path as a POSIX one: UTF-16 to UTF-8, backslashes to slashes.
static std::string PosixPath(LPCWSTR name)
{
    std::string path;
    for (size_t i = 0; name[i] != 0; i++) {
        char32_t c = name[i];
        // Joins a surrogate pair into one character. Reading name[i + 1] stays inside the string,
        // because name[i] is not the terminator. Example: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. An unpaired half is passed on unchanged.
        if (c >= 0xD800 && c < 0xDC00 && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            i++;
        }
        // A backslash is an ordinary name character in POSIX, so without this step a\b would name
        // a single file instead of b inside a.
        posix::AppendUtf8(path, c == u'\\' ? u'/' : c);
    }
    return path;
}

// A missing file is ERROR_FILE_NOT_FOUND, a missing directory on the way to
// it ERROR_PATH_NOT_FOUND; POSIX says ENOENT for both.
static void SetNotFoundError(const std::string& path)
{
    // The slash is kept in the parent, so that "/x" is checked against "/" and not against an
    // empty path. "dir/x" is checked against "dir/", and a bare "x" against the current directory.
    size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat status;
    bool parentIsDirectory = ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    SetLastError(parentIsDirectory ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

// ---- CreateFileW --------------------------------------------------------

struct Disposition {
    // How a Windows creation disposition is carried out. Truncation is kept apart from the open
    // flags because O_TRUNC would empty the file inside open, before CreateFileW has checked
    // whether it must refuse it.
    DWORD windowsValue;
    int openFlags;
    bool truncate;
};

static const Disposition DISPOSITIONS[] = {
    {CREATE_NEW, O_CREAT | O_EXCL, false},
    {CREATE_ALWAYS, O_CREAT, true},
    {OPEN_EXISTING, 0, false},
    {OPEN_ALWAYS, O_CREAT, false},
    {TRUNCATE_EXISTING, 0, true},
};

// Sets the last error and gives CreateFileW its failure value in one statement. Not for errno
// values, which go through SetLastErrorFromErrno.
static HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// Opens the file first and judges it afterwards through fstat on the descriptor, so that the
// checks apply to the very file that was opened. From open until AddHandle, each failure path has
// to close the descriptor itself; after that CloseHandle releases it. The share mode, the
// attributes and the template are ignored.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/)
{
    const Disposition* disposition = nullptr;
    for (const Disposition& d : DISPOSITIONS) {
        if (d.windowsValue == dwCreationDisposition) disposition = &d;
    }
    if (lpFileName == nullptr || disposition == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::string path = PosixPath(lpFileName);
    if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);

    // Only the two generic bits are looked at. A request with neither of them opens the file for
    // reading.
    bool reading = dwDesiredAccess & GENERIC_READ;
    bool writing = dwDesiredAccess & GENERIC_WRITE;
    int flags = writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
    flags |= disposition->openFlags | O_NOCTTY;
    // Windows handles are not inherited unless the caller asks for it, while POSIX descriptors
    // survive exec by default, hence the flag in the usual case.
    if (lpSecurityAttributes == nullptr || !lpSecurityAttributes->bInheritHandle) flags |= O_CLOEXEC;

    int fd = ::open(path.c_str(), flags, 0666);
    // Windows names ignore case: a name that does not exist as given is
    // looked up again without regard to case.
    if (fd < 0 && errno == ENOENT && dwCreationDisposition == OPEN_EXISTING) {
        // Limited to OPEN_EXISTING, so the other dispositions take the name exactly as given. The
        // path is replaced as well, so that a second failure is explained for the name tried last.
        path = posix::MatchPathIgnoringCase(path);
        fd = ::open(path.c_str(), flags, 0666);
    }
    if (fd < 0) {
        if (errno == ENOENT) {
            SetNotFoundError(path);
        } else {
            // ENOENT is handled apart because the table knows one meaning for it; the other errno
            // values translate directly.
            SetLastErrorFromErrno(errno);
        }
        return INVALID_HANDLE_VALUE;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        // The error is recorded before close, which may change errno.
        SetLastErrorFromErrno(errno);
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // A directory is no file, and a file without any write permission bit
    // carries the read-only attribute: writing is refused, to root as well.
    bool readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    // Opening a directory for reading succeeds in POSIX, so it has to be refused here. For the
    // read-only test, mode 0444 has none of the bits 0222 and is refused for writing, while 0644
    // passes. Devices and pipes are exempt from that test.
    if (S_ISDIR(status.st_mode) || (writing && readOnly && S_ISREG(status.st_mode))) {
        ::close(fd);
        return Fail(ERROR_ACCESS_DENIED);
    }
    // Comes after the checks above, so that a file that is refused keeps its contents.
    if (disposition->truncate && ::ftruncate(fd, 0) != 0) {
        SetLastErrorFromErrno(errno);
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }

    HandleObject* object = new HandleObject;
    object->kind = HandleKind::File;
    object->fd = fd;
    // Regular files keep their position and size in the cache object and are accessed with pread
    // and pwrite. Other descriptors have no such position and use plain read and write.
    if (S_ISREG(status.st_mode)) {
        object->cache = new FileCache;
        // The status was taken before ftruncate, so its size would be out of date for a truncated
        // file.
        object->cache->size = disposition->truncate ? 0 : status.st_size;
    }
    SetLastError(ERROR_SUCCESS);
    return posix::AddHandle(object);
}

// ---- Reading and writing ------------------------------------------------

// A descriptor that someone else made non-blocking (a shared pipe or
// terminal) answers EAGAIN where a Windows handle would wait: wait until it
// is ready, then try again.
static bool WouldBlock(int error)
{
    // POSIX allows the two names to have different values, so both are tested.
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Waits without a time limit and starts again after a signal. On another poll error it simply
// returns, and the caller's retry decides what happens.
static void WaitReady(int fd, short events)
{
    struct pollfd ready = {fd, events, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

static BOOL InvalidHandle()
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// Reads from the cached block of a regular file, refilling it as needed.
static BOOL CachedRead(HandleObject& h, uint8_t* out, DWORD count, DWORD* got)
{
    FileCache& c = *h.cache;
    DWORD done = 0;
    // Stops at the recorded size, so a read at or beyond the end returns TRUE with a count of 0,
    // which is how Windows reports end of file.
    while (done < count && c.position < c.size) {
        int64_t offset = c.position - c.blockStart;
        // The block serves positions from blockStart up to blockStart + blockLength. With a start
        // of 4096 and a length of 100, position 4196 gives offset 100 and causes a refill; a seek
        // back to 4100 is served from memory.
        if (offset < 0 || offset >= c.blockLength) {
            // Allocated at the first read, so a file that is only written gets no block.
            if (c.block == nullptr) c.block = new uint8_t[FileCache::BLOCK];
            ssize_t n;
            do {
                n = ::pread(h.fd, c.block, FileCache::BLOCK, c.position);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                SetLastErrorFromErrno(errno);
                *got = done;
                // The count still tells how many bytes were copied before the failure, and the
                // position has moved past them.
                return FALSE;
            }
            c.blockStart = c.position;
            // Bytes the file has gained since its size was taken are left out.
            c.blockLength = static_cast<int>(std::min<int64_t>(n, c.size - c.position));
            // Without this exit the loop would not end: the position would stay below the recorded
            // size while each refill brought nothing.
            if (n == 0) break; // the file is shorter than it was
            offset = 0;
        }
        DWORD take = static_cast<DWORD>(c.blockLength - offset);
        if (take > count - done) take = count - done;
        std::memcpy(out + done, c.block + offset, take);
        done += take;
        c.position += take;
    }
    *got = done;
    return TRUE;
}

// Sends the console to its own reader and regular files to the cache. For the rest a single
// successful read is enough, so a pipe may deliver fewer bytes than asked for. End of input is
// TRUE with a count of 0.
BOOL posix::ReadFileGeneral(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                            LPDWORD lpNumberOfBytesRead, LPOVERLAPPED /*lpOverlapped*/)
{
    DWORD ignored;
    DWORD* got = lpNumberOfBytesRead != nullptr ? lpNumberOfBytesRead : &ignored;
    *got = 0;
    HandleObject* h = FindHandle(hFile);
    if (h == nullptr) return InvalidHandle();
    if (h->kind == HandleKind::ConsoleInput) {
        return posix::ConsoleReadFile(*h, lpBuffer, nNumberOfBytesToRead, got);
    }
    if (h->cache != nullptr) {
        return CachedRead(*h, static_cast<uint8_t*>(lpBuffer), nNumberOfBytesToRead, got);
    }
    ssize_t n;
    for (;;) {
        n = ::read(h->fd, lpBuffer, nNumberOfBytesToRead);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) {
            WaitReady(h->fd, POLLIN);
            continue;
        }
        break;
    }
    if (n < 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    *got = static_cast<DWORD>(n);
    return TRUE;
}

// Writing to a pipe that nobody reads fails on Windows (ERROR_NO_DATA); POSIX
// raises SIGPIPE as well, which would end the process at once, without its
// run-time error report.  The signal is held back during the write and, when
// the write raised it, taken; the write then fails with EPIPE.
static ssize_t WriteWithoutSigpipe(int fd, const void* bytes, size_t count)
{
    sigset_t sigpipe, previous, pending;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    // Asked before the write, because a SIGPIPE already pending then is not ours. Standard signals
    // do not queue, so taking it would lose the earlier one.
    sigpending(&pending);
    bool pendingBefore = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
    ssize_t n = ::write(fd, bytes, count);
    // Saved because the signal calls below can change errno, which the caller examines after a
    // failed write.
    int error = errno;
    if (n < 0 && error == EPIPE && !pendingBefore) {
        // A zero timeout makes sigtimedwait collect a signal that is already pending instead of
        // waiting for one.
        const struct timespec now = {0, 0};
        while (sigtimedwait(&sigpipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    // Has to follow the taking of the signal, which would otherwise be delivered on unblocking.
    // Restoring the previous mask keeps SIGPIPE blocked for a caller that had blocked it.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

// Unlike reading, writing goes on until the whole buffer is out or an error occurs. On an error
// the count holds what was written before it.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED /*lpOverlapped*/)
{
    DWORD ignored;
    DWORD* written = lpNumberOfBytesWritten != nullptr ? lpNumberOfBytesWritten : &ignored;
    *written = 0;
    HandleObject* h = FindHandle(hFile);
    if (h == nullptr) return InvalidHandle();
    if (h->kind == HandleKind::ConsoleOutput) {
        return posix::ConsoleWriteFile(*h, lpBuffer, nNumberOfBytesToWrite, written);
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(lpBuffer);
    while (*written < nNumberOfBytesToWrite) {
        DWORD left = nNumberOfBytesToWrite - *written;
        ssize_t n;
        if (h->cache != nullptr) {
            // The position is passed explicitly, since the descriptor's own offset is not kept up
            // to date for cached files. A regular file raises no SIGPIPE, so the plain call will
            // do.
            n = ::pwrite(h->fd, bytes + *written, left, h->cache->position);
        } else {
            n = WriteWithoutSigpipe(h->fd, bytes + *written, left);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) {
            WaitReady(h->fd, POLLOUT);
            continue;
        }
        if (n < 0) {
            SetLastErrorFromErrno(errno);
            return FALSE;
        }
        *written += static_cast<DWORD>(n);
        if (h->cache != nullptr) {
            FileCache& c = *h->cache;
            c.position += n;
            // With size 100 and position 90, writing 20 bytes moves both to 110. CachedRead stops
            // at this size, so bytes appended here could not be read back without the update.
            if (c.position > c.size) c.size = c.position;
            c.blockLength = 0; // the block may hold old bytes now
        }
    }
    return TRUE;
}

DWORD posix::SetFilePointerGeneral(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                   DWORD dwMoveMethod)
{
    HandleObject* h = FindHandle(hFile);
    if (h == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // The low half passes through an unsigned type so that its sign does not spread into the high
    // half: high -1 and low -10 combine to -10. Without a high half the distance is a signed
    // 32-bit number.
    int64_t distance = lpDistanceToMoveHigh != nullptr
                           ? static_cast<int64_t>((static_cast<uint64_t>(*lpDistanceToMoveHigh) << 32) |
                                                  static_cast<uint32_t>(lDistanceToMove))
                           : lDistanceToMove;
    // Also protects the index into WHENCES below.
    if (dwMoveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t position;
    if (h->cache != nullptr) {
        FileCache& c = *h->cache;
        int64_t base = dwMoveMethod == FILE_CURRENT ? c.position : dwMoveMethod == FILE_END ? c.size : 0;
        position = base + distance;
        // A refused seek leaves the position as it was. Seeking beyond the end is allowed: reads
        // there return nothing, and a write there makes the file longer.
        if (position < 0) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return INVALID_SET_FILE_POINTER;
        }
        // No system call is needed, because the next pread or pwrite carries this position.
        c.position = position;
    } else {
        // Indexed by the move method, so the order must match FILE_BEGIN, FILE_CURRENT, FILE_END
        // (0, 1, 2).
        static const int WHENCES[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        position = ::lseek(h->fd, distance, WHENCES[dwMoveMethod]);
        if (position < 0) {
            SetLastErrorFromErrno(errno);
            return INVALID_SET_FILE_POINTER;
        }
    }
    // Position 0x100000005 is returned as high part 1 and low part 5.
    if (lpDistanceToMoveHigh != nullptr) *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
    // A low part of 0xFFFFFFFF is told from a failure by a last error of 0.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL CloseHandle(HANDLE hObject)
{
    HandleObject* h = FindHandle(hObject);
    if (h == nullptr) return InvalidHandle();
    // Taken out of the table before the object is deleted, so that a later FindHandle does not
    // return freed memory.
    posix::RemoveHandle(hObject);
    int result = ::close(h->fd);
    int error = errno;
    // The handle owns its cache and the cache owns its block; both end here.
    if (h->cache != nullptr) delete[] h->cache->block;
    delete h->cache;
    delete h;
    // On Linux the descriptor is released even when close reports EINTR, so that counts as
    // success. After another error the handle is gone too, and closing it again fails as invalid.
    if (result != 0 && error != EINTR) {
        SetLastErrorFromErrno(error);
        return FALSE;
    }
    return TRUE;
}

// ---- Code pages ---------------------------------------------------------

// File names on Linux are UTF-8.
UINT GetACP() { return CP_UTF8; }

// Converts the whole text into a temporary string first, so that the size query, the buffer check
// and the copy work from the same result.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar)
{
    if (CodePage == CP_ACP) CodePage = GetACP();
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (CodePage == CP_UTF8 && (dwFlags & ~MB_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const uint8_t* text = reinterpret_cast<const uint8_t*>(lpMultiByteStr);
    // A negative length means a terminated string, whose terminator is converted and counted too:
    // "ab" with -1 needs 3 units. With an explicit length no terminator is added.
    int length = cbMultiByte < 0 ? static_cast<int>(std::strlen(lpMultiByteStr)) + 1 : cbMultiByte;

    std::u16string wide;
    // The loop has no step of its own; both branches must move i past the bytes they used.
    for (int i = 0; i < length;) {
        char32_t c;
        bool valid = true;
        if (CodePage == CP_UTF8) {
            c = posix::DecodeUtf8(text, length, i, valid);
        } else {
            c = posix::CodePageToUnicode(CodePage, text[i++]);
        }
        if (!valid && (dwFlags & MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        // Characters above the 16-bit range become a surrogate pair: for 0x1F600 the remainder is
        // 0xF600, giving D83D and DE00.
        if (c >= 0x10000) {
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c);
        }
    }
    int needed = static_cast<int>(wide.size());
    // A buffer size of 0 asks for the length needed, and the buffer pointer is not used.
    if (cchWideChar == 0) return needed;
    if (cchWideChar < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpWideCharStr, wide.data(), needed * sizeof(WCHAR));
    return needed;
}

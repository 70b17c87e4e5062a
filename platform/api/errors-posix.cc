// Windows error numbers on POSIX: the calling thread's last error, and the
// one place where errno values become Windows error numbers.
#include "platform/api/errors-posix.h"

#include <cerrno>

namespace posix {
namespace {

struct ErrnoMapping {
    int error;
    DWORD windowsError;
};

constexpr ErrnoMapping kErrnoTable[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},  // also a missing directory: CreateFileW tells them apart
    {ENOTDIR, ERROR_PATH_NOT_FOUND}, // CreateFileW tells a link through a file apart
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EBUSY, ERROR_BUSY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EROFS, ERROR_ACCESS_DENIED},  // as Windows refuses a read-only medium to writing
    {ENXIO, ERROR_NO_SUCH_DEVICE}, // a socket opened as a file, as Wine says
    {ENODEV, ERROR_NOT_READY},
    {ESPIPE, ERROR_INVALID_FUNCTION}, // a seek on a FIFO, as Wine says
    {EIO, ERROR_READ_FAULT},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {EPIPE, ERROR_NO_DATA},
    {EAGAIN, ERROR_NO_DATA},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EDEADLK, ERROR_LOCK_VIOLATION},
    {ENOLCK, ERROR_LOCK_VIOLATION},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
};

} // namespace

thread_local DWORD lastError = 0;

DWORD WindowsErrorFromErrno(int error)
{
    for (const ErrnoMapping& mapping : kErrnoTable) {
        if (mapping.error == error)
            return mapping.windowsError;
    }
    return ERROR_GEN_FAILURE;
}

void SetLastErrorFromErrno(int error)
{
    SetLastError(WindowsErrorFromErrno(error));
}

} // namespace posix

DWORD GetLastError()
{
    return posix::lastError;
}

void SetLastError(DWORD dwErrCode)
{
    posix::lastError = dwErrCode;
}

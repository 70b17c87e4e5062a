// The one place where errno values become Windows error numbers.
#include "posix-internal.h"

#include <cerrno>

namespace posix {

// Pairs one errno value with the Windows error number reported in its place.
struct ErrnoMapping {
    int error;
    DWORD windowsError;
};

// Searched from the top, so the first matching row decides. Several errno values may share one
// Windows number (EACCES, EPERM and EISDIR become ERROR_ACCESS_DENIED), so the mapping cannot be
// run backwards.
static const ErrnoMapping ERRNO_TABLE[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},      // also a missing directory: see below
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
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
    {EROFS, ERROR_WRITE_PROTECT},
    {ENXIO, ERROR_NOT_READY},
    {ENODEV, ERROR_NOT_READY},
    {ESPIPE, ERROR_SEEK},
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

DWORD WindowsErrorFromErrno(int error)
{
    for (const ErrnoMapping& mapping : ERRNO_TABLE) {
        if (mapping.error == error) return mapping.windowsError;
    }
    // An errno without a row still yields a failure code, so an unknown error is not mistaken for
    // success.
    return ERROR_GEN_FAILURE;
}

// Takes the errno value as an argument, so that a caller can save it before a clean-up call such
// as close overwrites errno.
void SetLastErrorFromErrno(int error)
{
    SetLastError(WindowsErrorFromErrno(error));
}

} // namespace posix

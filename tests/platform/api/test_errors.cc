// The one table of errno values as Windows error numbers.
#include "platform/api/errors-posix.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Walks a table of pairs through WindowsErrorFromErrno; a new mapping is covered by adding a row.
TEST(ErrnoTableTest, ErrnoBecomesTheWindowsErrorNumber)
{
    struct Case {
        int error;
        DWORD expected;
    };
    // Several errno values may share one result: EACCES, EPERM, EISDIR and EROFS all expect
    // ERROR_ACCESS_DENIED, so the errno cannot be recovered from it.
    const Case cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EBADF, ERROR_INVALID_HANDLE},
        {EROFS, ERROR_ACCESS_DENIED},
        {ESPIPE, ERROR_INVALID_FUNCTION},
        {ENXIO, ERROR_NO_SUCH_DEVICE},
        {EIO, ERROR_READ_FAULT},
        {ENOSPC, ERROR_DISK_FULL},
        {0, ERROR_SUCCESS},
        {-1, ERROR_GEN_FAILURE}, // nothing known: a general failure
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets later rows run after a mismatch; the streamed number tells which row
        // failed, as all share this line.
        EXPECT_EQ(posix::WindowsErrorFromErrno(c.error), c.expected) << "errno " << c.error;
    }
}

} // namespace

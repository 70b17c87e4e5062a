// Started by test_files_posix with one standard descriptor closed.  Checks
// that the standard handle of that descriptor stays invalid, before and
// after a data file is opened, and then writes to the descriptor number
// directly, as stray library output would: if the data file had taken the
// number, those bytes would land in it.
//
// Arguments: the closed descriptor (0, 1 or 2) and the data file's path.
// Exit status: 0 when all is well, otherwise the number of the failed check.
#include "platform/winapi.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

constexpr DWORD kStandardIds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// True when using the standard handle fails with ERROR_INVALID_HANDLE.
static bool StandardHandleIsInvalid(int fd)
{
    HANDLE handle = GetStdHandle(kStandardIds[fd]);
    char byte = 'x';
    DWORD count = 0;
    BOOL ok = fd == 0 ? ReadFile(handle, &byte, 1, &count, nullptr)
                      : WriteFile(handle, &byte, 1, &count, nullptr);
    return !ok && GetLastError() == ERROR_INVALID_HANDLE;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    int fd = std::atoi(argv[1]);
    if (fd < 0 || fd > 2)
        return 1;
    std::u16string name;
    for (const char* p = argv[2]; *p != 0; p++)
        name += static_cast<char16_t>(*p);

    if (!StandardHandleIsInvalid(fd))
        return 2;

    SECURITY_ATTRIBUTES security = {12, nullptr, TRUE};
    HANDLE data = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              &security, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (data == INVALID_HANDLE_VALUE)
        return 3;

    if (!StandardHandleIsInvalid(fd))
        return 4;
    if (fd != 0 && ::write(fd, "stray output\n", 13) < 0) {
        // Nothing to do: the descriptor may well refuse it.
    }
    if (!CloseHandle(data))
        return 5;
    return 0;
}

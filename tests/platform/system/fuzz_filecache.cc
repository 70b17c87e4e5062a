// SetFilePointer and ReadFile on a real file, through the read-ahead block,
// against plain pread on a descriptor of the same file: the same bytes, the
// same positions, the same failures, for any sequence of calls.  Two
// handles are open on the file: the one opened last takes the inline paths,
// the other the general ones.
//
// The input: two bytes give the file's size (up to four read-ahead
// blocks), then each call is an operation byte and its operands.
#include "platform/api/errors-posix.h"
#include "platform/winapi.h"
#include "tests/fuzz/fuzz_check.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folder of the process's inputs, removed at exit.
struct Folder {
    fs::path path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "verscan-fuzz-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& FilePath()
{
    static Folder folder;
    static const fs::path path = folder.path / "data.ovl";
    return path;
}

HANDLE Open(const fs::path& path)
{
    const std::string narrow = path.string();
    const std::u16string wide(narrow.begin(), narrow.end());
    return CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A handle and where its pointer should be.
struct Opened {
    HANDLE handle;
    int64_t position = 0;
};

void Move(Opened& file, int64_t size, FuzzInput& in, uint8_t op)
{
    const DWORD method = op & 3; // 3 is no method: the call fails
    const LONG low = static_cast<LONG>(in.Word());
    const bool withHigh = (op & 4) != 0;
    const uint8_t h = in.Byte();
    // The high part: small either way, or the far ends.
    LONG high = h == 0xFE ? LONG(0x7FFFFFFF) : h == 0xFF ? LONG(INT32_MIN) : LONG(int8_t(h));

    const int64_t distance =
        withHigh ? int64_t((uint64_t(uint32_t(high)) << 32) | uint32_t(low)) : int64_t(low);
    const int64_t base = method == FILE_CURRENT ? file.position : method == FILE_END ? size : 0;
    int64_t target = 0;
    const bool overflows = __builtin_add_overflow(base, distance, &target);

    const DWORD got = SetFilePointer(file.handle, low, withHigh ? &high : nullptr, method);
    if (method > FILE_END || overflows || target < 0) {
        FUZZ_CHECK(got == INVALID_SET_FILE_POINTER);
        FUZZ_CHECK(GetLastError() != ERROR_SUCCESS);
        if (method <= FILE_END && !overflows)
            FUZZ_CHECK(GetLastError() == DWORD(ERROR_NEGATIVE_SEEK));
    } else {
        file.position = target;
        FUZZ_CHECK(got == DWORD(target));
        FUZZ_CHECK(GetLastError() == ERROR_SUCCESS);
        if (withHigh)
            FUZZ_CHECK(high == LONG(target >> 32));
    }
    // The pointer is where it should be, whatever the call answered.
    LONG now = 0;
    const DWORD at = SetFilePointer(file.handle, 0, &now, FILE_CURRENT);
    FUZZ_CHECK((int64_t(uint64_t(uint32_t(now)) << 32 | at)) == file.position);
}

void Read(Opened& file, int reference, FuzzInput& in, uint8_t op)
{
    // Mostly a byte at a time, as the scan reads; else up to a block and a half.
    const DWORD count = (op & 0x40) ? 1 : (in.Byte() | in.Byte() << 8) % (96 * 1024);
    std::vector<uint8_t> got(count + 1), want(count + 1);
    DWORD read = 12345;
    FUZZ_CHECK(ReadFile(file.handle, got.data(), count, &read, nullptr));
    ssize_t expected = 0;
    if (file.position < int64_t(1) << 62)
        expected = ::pread(reference, want.data(), count, off_t(file.position));
    if (expected < 0)
        expected = 0;
    FUZZ_CHECK(read == DWORD(expected));
    FUZZ_CHECK(std::memcmp(got.data(), want.data(), read) == 0);
    file.position += read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in{data, size};
    const int64_t fileSize = (in.Byte() | in.Byte() << 8) * 4;
    std::string content(size_t(fileSize), '\0');
    uint32_t state = uint32_t(fileSize);
    for (char& byte : content) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    const fs::path& path = FilePath();
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(::write(fd, content.data(), content.size()) == ssize_t(content.size()));
        ::close(fd);
    }
    const int reference = ::open(path.c_str(), O_RDONLY);
    FUZZ_CHECK(reference >= 0);
    Opened files[2] = {{Open(path)}, {Open(path)}};
    FUZZ_CHECK(files[0].handle != INVALID_HANDLE_VALUE && files[1].handle != INVALID_HANDLE_VALUE);

    for (int calls = 0; in.size > 0 && calls < 2000; ++calls) {
        const uint8_t op = in.Byte();
        Opened& file = files[(op >> 3) & 1];
        if (op & 0x80)
            Read(file, reference, in, op);
        else
            Move(file, fileSize, in, op);
    }
    CloseHandle(files[0].handle);
    CloseHandle(files[1].handle);
    ::close(reference);
    return 0;
}

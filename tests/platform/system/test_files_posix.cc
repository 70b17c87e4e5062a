// The POSIX file layer against real files in a temporary folder: CreateFileW,
// its error numbers and its lookup of names without regard to case,
// SetFilePointer, ReadFile through the read-ahead block, and the standard
// handles of a process started with a standard descriptor closed.
#include "platform/winapi.h"
#include "tests/emulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Deterministic bytes that differ from block to block.
std::string PatternBytes(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A fresh temporary folder per test.
class FilesPosixTest : public ::testing::Test {
protected:
    fs::path folder_;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "verscan-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }

    void TearDown() override { fs::remove_all(folder_); }

    HANDLE Open(const std::string& name, DWORD access)
    {
        std::u16string path = Wide((folder_ / name).string());
        SECURITY_ATTRIBUTES security = {12, nullptr, TRUE};
        return CreateFileW(path.c_str(), access, FILE_SHARE_READ, &security, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // Opens a new file of these bytes for reading and writing.
    HANDLE OpenWith(const std::string& content)
    {
        WriteWhole(folder_ / "agidata.ovl", content);
        HANDLE handle = Open("agidata.ovl", GENERIC_READ | GENERIC_WRITE);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        return handle;
    }
};

// ---- CreateFileW ----------------------------------------------------------

TEST_F(FilesPosixTest, CreateFileWErrors)
{
    WriteWhole(folder_ / "file", "abc");
    WriteWhole(folder_ / "readonly", "abc");
    fs::permissions(folder_ / "readonly",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(folder_ / "dir");
    WriteWhole(folder_ / "dir" / "inner", "abc");
    fs::create_symlink("../file/x", folder_ / "dir" / "through");

    constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
    struct Case {
        std::string name;
        DWORD access;
        DWORD error; // 0: the open succeeds
    };
    const Case cases[] = {
        {"missing", kReadWrite, ERROR_FILE_NOT_FOUND},
        {"missing", GENERIC_READ, ERROR_FILE_NOT_FOUND},
        {"nodir/agidata.ovl", kReadWrite, ERROR_PATH_NOT_FOUND},
        {"nodir/deeper/agidata.ovl", kReadWrite, ERROR_PATH_NOT_FOUND},
        {"file/agidata.ovl", kReadWrite, ERROR_PATH_NOT_FOUND}, // ENOTDIR
        {"dir/through", kReadWrite, ERROR_DIRECTORY},           // a link through "file"
        {std::string(300, 'n'), kReadWrite, ERROR_FILENAME_EXCED_RANGE},
        {"dir", kReadWrite, ERROR_ACCESS_DENIED},
        {"dir", GENERIC_READ, ERROR_ACCESS_DENIED},
        // No write bit is the read-only attribute: refused to root as well.
        {"readonly", kReadWrite, ERROR_ACCESS_DENIED},
        {"readonly", GENERIC_WRITE, ERROR_ACCESS_DENIED},
        {"readonly", GENERIC_READ, 0},
        {"file", kReadWrite, 0},
        {"dir\\inner", kReadWrite, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + ", access " + std::to_string(c.access >> 30));
        SetLastError(12345);
        HANDLE handle = Open(c.name, c.access);
        if (c.error == 0) {
            ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
            EXPECT_TRUE(CloseHandle(handle));
        } else {
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // OPEN_EXISTING created nothing on the way.
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
    EXPECT_FALSE(fs::exists(folder_ / "nodir"));
    EXPECT_EQ(ReadWhole(folder_ / "readonly"), "abc");
}

// Each file holds its own name, so a read tells which one was opened.
TEST_F(FilesPosixTest, CreateFileWFindsANameWithoutRegardToCase)
{
    const std::string files[] = {
        "AGIDATA.OVL",
        "Data/Inner.Txt",
        "twice/nAME",
        "twice/Name",
        "twice/NAME",
        "twice/naMe",
        "exact/name",
        "exact/NAME",
        "\xC3\x84rger",                                     // Ärger
        "\xC3\x9Cnter/x",                                   // Ünter/x
        "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",                 // ΟΔΟΣ
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", // Привет
        "\xE2\x84\xAA"
        "elvin", // Kelvin sign
        "Stra\xC3\x9F"
        "e", // Straße
    };
    for (const std::string& name : files) {
        fs::create_directories((folder_ / name).parent_path());
        WriteWhole(folder_ / name, name);
    }
    std::vector<fs::path> before(fs::recursive_directory_iterator(folder_), {});

    struct Case {
        std::u16string name;
        std::string opened; // empty: the open fails with error
        DWORD error;
    };
    const Case cases[] = {
        {u"agidata.ovl", "AGIDATA.OVL", 0},
        {u"Agidata.Ovl", "AGIDATA.OVL", 0},
        {u"data/inner.txt", "Data/Inner.Txt", 0},
        {u"DATA\\INNER.TXT", "Data/Inner.Txt", 0},
        {u"twice/name", "twice/NAME", 0}, // of two, the first in byte order
        {u"exact/name", "exact/name", 0}, // the exact name wins
        {u"exact/NAME", "exact/NAME", 0},
        {u"exact/Name", "exact/NAME", 0},
        {u"\u00E4RGER", "\xC3\x84rger", 0},
        {u"\u00FCNTER/X", "\xC3\x9Cnter/x", 0},
        {u"\u03BF\u03B4\u03BF\u03C2", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", 0}, // οδος, final sigma
        {u"\u043F\u0420\u0418\u0412\u0415\u0422",                             // пРИВЕТ
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 0},
        {u"KELVIN",
         "\xE2\x84\xAA"
         "elvin",
         0},
        {u"STRASSE", "", ERROR_FILE_NOT_FOUND},          // ß is one character, not "ss"
        {u"ag\u0131data.ovl", "", ERROR_FILE_NOT_FOUND}, // dotless ı
        {u"data/missing", "", ERROR_FILE_NOT_FOUND},
        {u"\u00FCnter/y", "", ERROR_FILE_NOT_FOUND},
        {u"nodata/inner.txt", "", ERROR_PATH_NOT_FOUND},
        {u"data/inner.txt/x", "", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened.empty() ? "error " + std::to_string(c.error) : c.opened);
        std::u16string path = Wide(folder_.string() + "/") + c.name;
        SECURITY_ATTRIBUTES security = {12, nullptr, TRUE};
        SetLastError(12345);
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    &security, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (c.opened.empty()) {
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
        char content[64] = {};
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(handle, content, sizeof content, &got, nullptr));
        EXPECT_EQ(std::string(content, got), c.opened);
        EXPECT_TRUE(CloseHandle(handle));
    }
    // Nothing was created or renamed.
    std::vector<fs::path> after(fs::recursive_directory_iterator(folder_), {});
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
}

// ---- SetFilePointer -------------------------------------------------------

TEST_F(FilesPosixTest, SetFilePointerMovesFromBeginCurrentAndEnd)
{
    HANDLE handle = OpenWith("0123456789");
    struct Step {
        LONG distance;
        DWORD method;
        DWORD expected;
    };
    const Step steps[] = {
        {3, FILE_BEGIN, 3}, {2, FILE_CURRENT, 5}, {0, FILE_CURRENT, 5},   {-1, FILE_END, 9},
        {0, FILE_END, 10},  {5, FILE_END, 15},    {-15, FILE_CURRENT, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("distance " + std::to_string(step.distance) + ", method " +
                     std::to_string(step.method));
        SetLastError(12345);
        LONG high = step.distance < 0 ? -1 : 0; // the 64-bit distance's high part
        EXPECT_EQ(SetFilePointer(handle, step.distance, &high, step.method), step.expected);
        EXPECT_EQ(high, 0);
        EXPECT_EQ(GetLastError(), 0u);
    }
    CloseHandle(handle);
}

TEST_F(FilesPosixTest, SetFilePointerTakesAndGivesTheHighPart)
{
    HANDLE handle = OpenWith("0123456789");

    LONG high = 1;
    EXPECT_EQ(SetFilePointer(handle, 7, &high, FILE_BEGIN), 7u);
    EXPECT_EQ(high, 1);
    high = 0;
    EXPECT_EQ(SetFilePointer(handle, 0, &high, FILE_CURRENT), 7u);
    EXPECT_EQ(high, 1) << "the position is 4 GiB + 7";

    // A low part of 0xFFFFFFFF is a position, told by a last error of 0.
    high = 0;
    EXPECT_EQ(SetFilePointer(handle, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(high, 0);

    // Without a high part the distance is a signed 32-bit number.
    EXPECT_EQ(SetFilePointer(handle, 4, nullptr, FILE_BEGIN), 4u);
    EXPECT_EQ(SetFilePointer(handle, -2, nullptr, FILE_CURRENT), 2u);
    CloseHandle(handle);
}

TEST_F(FilesPosixTest, SetFilePointerBeforeTheStartFailsAndKeepsThePosition)
{
    HANDLE handle = OpenWith("0123456789");
    SetFilePointer(handle, 4, nullptr, FILE_BEGIN);

    struct Case {
        LONG distance;
        bool hasHigh;
        LONG high;
        DWORD method;
    };
    const Case cases[] = {
        {-5, false, 0, FILE_CURRENT},
        {-11, false, 0, FILE_END},
        {0, true, -1, FILE_BEGIN},
    };
    for (const Case& c : cases) {
        LONG high = c.high;
        DWORD low = SetFilePointer(handle, c.distance, c.hasHigh ? &high : nullptr, c.method);
        EXPECT_EQ(low, INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
        EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_CURRENT), 4u);
    }
    CloseHandle(handle);
}

// Found by fuzzing: the sum of a far move and its base overflowed.
TEST_F(FilesPosixTest, SetFilePointerPastTheLargestOffsetFailsAndKeepsThePosition)
{
    HANDLE handle = OpenWith("0123456789");
    SetFilePointer(handle, 4, nullptr, FILE_BEGIN);
    for (DWORD method : {FILE_CURRENT, FILE_END}) {
        LONG high = 0x7FFFFFFF;
        DWORD low = SetFilePointer(handle, LONG(0xFFFFFFFF), &high, method);
        EXPECT_EQ(low, INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_CURRENT), 4u);
    }
    CloseHandle(handle);
}

TEST_F(FilesPosixTest, SetFilePointerOnAnInvalidHandleFails)
{
    EXPECT_EQ(SetFilePointer(INVALID_HANDLE_VALUE, 0, nullptr, FILE_CURRENT),
              INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// ---- ReadFile ---------------------------------------------------------------

// Byte by byte as the version report reads, with the four SetFilePointer
// calls of each end test, over several read-ahead blocks.
TEST_F(FilesPosixTest, ByteWiseReadOfALargeFileGivesTheFile)
{
    const std::string content = PatternBytes(3 * 64 * 1024 + 1000);
    HANDLE handle = OpenWith(content);

    std::string got;
    got.reserve(content.size());
    for (;;) {
        LONG high = 0;
        DWORD position = SetFilePointer(handle, 0, &high, FILE_CURRENT);
        high = 0;
        DWORD size = SetFilePointer(handle, 0, &high, FILE_END);
        high = 0;
        SetFilePointer(handle, static_cast<LONG>(position), &high, FILE_BEGIN);
        high = 0;
        ASSERT_EQ(SetFilePointer(handle, 0, &high, FILE_CURRENT), position);
        if (size <= position)
            break;
        char byte;
        DWORD count = 0;
        ASSERT_TRUE(ReadFile(handle, &byte, 1, &count, nullptr));
        ASSERT_EQ(count, 1u);
        got += byte;
    }
    EXPECT_EQ(got.size(), content.size());
    EXPECT_TRUE(got == content) << "the bytes read differ from the file";
    CloseHandle(handle);
}

TEST_F(FilesPosixTest, ReadsAcrossBlocksAndAfterSeeksBack)
{
    const std::string content = PatternBytes(200000);
    HANDLE handle = OpenWith(content);
    struct Case {
        LONG position;
        DWORD count;
    };
    const Case cases[] = {
        {65530, 20},    // across the first block boundary
        {10, 5},        // back into a block read before
        {1000, 150000}, // more than two blocks at once
        {199990, 100},  // to the end: fewer bytes than asked
        {200000, 1},    // at the end: none
        {250000, 1},    // beyond the end: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        SetFilePointer(handle, c.position, nullptr, FILE_BEGIN);
        std::vector<char> buffer(c.count);
        DWORD count = 12345;
        ASSERT_TRUE(ReadFile(handle, buffer.data(), c.count, &count, nullptr));
        size_t expected = content.size() > static_cast<size_t>(c.position)
                              ? std::min<size_t>(c.count, content.size() - c.position)
                              : 0;
        ASSERT_EQ(count, expected);
        std::string wanted = expected > 0 ? content.substr(c.position, expected) : "";
        EXPECT_TRUE(std::string(buffer.data(), count) == wanted);
        EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_CURRENT), c.position + count);
    }
    CloseHandle(handle);
}

TEST_F(FilesPosixTest, ReadAndCloseOfAnInvalidHandleFail)
{
    HANDLE handle = OpenWith("abc");
    ASSERT_TRUE(CloseHandle(handle));

    char byte;
    DWORD count = 12345;
    EXPECT_FALSE(ReadFile(handle, &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// ---- The cached file: SetFilePointer and ReadFile inline ------------------
//
// On the regular file opened last, a move to a position that is not negative
// and a one-byte read from the read-ahead block are served inline; the cases
// below sit on the edges between that and the general paths.

// The file pointer as one 64-bit position.
int64_t PositionOf(HANDLE handle)
{
    LONG high = 0;
    DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

// Moves the file pointer to a 64-bit position from the start.
void SeekTo(HANDLE handle, int64_t position)
{
    LONG high = static_cast<LONG>(position >> 32);
    SetLastError(12345);
    DWORD low = SetFilePointer(handle, static_cast<LONG>(position & 0xFFFFFFFF), &high, FILE_BEGIN);
    ASSERT_EQ(low, static_cast<DWORD>(position));
    ASSERT_EQ(high, static_cast<LONG>(position >> 32));
    ASSERT_EQ(GetLastError(), 0u);
}

// Reads one byte at the file pointer; answers the bytes read, 0 or 1.
DWORD ReadOneByte(HANDLE handle, char& byte)
{
    DWORD count = 12345;
    EXPECT_TRUE(ReadFile(handle, &byte, 1, &count, nullptr));
    return count;
}

TEST_F(FilesPosixTest, OneByteReadsAtTheBlockEdgesAndTheEnd)
{
    const int64_t kBlock = posix::FileCache::kBlock;
    const std::string content = PatternBytes(2 * kBlock + 100);
    const int64_t size = static_cast<int64_t>(content.size());
    HANDLE handle = OpenWith(content);
    struct Step {
        const char* what;
        int64_t position;
        DWORD count;
    };
    // In this order: each step starts from where the block was left.
    const Step steps[] = {
        {"first byte", 0, 1},
        {"last byte of the first block", kBlock - 1, 1},
        {"first byte of the next block", kBlock, 1},
        {"back before the block", kBlock - 1, 1},
        {"forward into the next block again", kBlock, 1},
        {"last byte of the file", size - 1, 1},
        {"at the end", size, 0},
        {"past the end", size + 10, 0},
        {"back to the start", 0, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        SeekTo(handle, step.position);
        char byte = '?';
        ASSERT_EQ(ReadOneByte(handle, byte), step.count);
        if (step.count == 1) {
            EXPECT_EQ(byte, content[step.position]);
        }
        EXPECT_EQ(PositionOf(handle), step.position + step.count);
    }
    CloseHandle(handle);
}

// Another process changes the file while it is read as the version report
// reads it (an end test of four SetFilePointer calls, then one byte): bytes
// added are read, and a file cut short ends at an end test, never at a
// read that finds no byte.  The size holds while the pointer is in the
// block read with it, and is measured anew when the pointer leaves it.
TEST_F(FilesPosixTest, AFileChangedWhileItIsReadEndsAtItsNewEnd)
{
    const int64_t kBlock = posix::FileCache::kBlock;
    struct Case {
        const char* what;
        int64_t length;   // of the file at the open
        int64_t changeAt; // bytes read before the change
        int64_t newSize;  // the file's size after it; longer: bytes appended
        int64_t read;     // bytes read in all
    };
    const Case cases[] = {
        {"grown before the first read", 3, 0, 6, 6},
        {"grown at its end", 3, 3, 6, 6},
        {"grown while a block is held", 2 * kBlock, 10, 2 * kBlock + 5, 2 * kBlock + 5},
        {"cut short beyond the block held", 3 * kBlock, 10, kBlock + 7, kBlock + 7},
        {"cut short within the block held", 3 * kBlock, kBlock + 10, kBlock + 20, 2 * kBlock},
        {"cut to nothing", 3 * kBlock, 10, 0, kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content = PatternBytes(static_cast<size_t>(c.length + 100));
        HANDLE handle = OpenWith(content.substr(0, static_cast<size_t>(c.length)));
        std::string got;
        for (;;) {
            if (static_cast<int64_t>(got.size()) == c.changeAt) {
                const int fd = ::open((folder_ / "agidata.ovl").c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                if (c.newSize > c.length) {
                    const size_t added = static_cast<size_t>(c.newSize - c.length);
                    ASSERT_EQ(::pwrite(fd, content.data() + c.length, added, c.length),
                              static_cast<ssize_t>(added));
                } else {
                    ASSERT_EQ(::ftruncate(fd, c.newSize), 0);
                }
                ::close(fd);
            }
            LONG high = 0;
            const DWORD position = SetFilePointer(handle, 0, &high, FILE_CURRENT);
            const DWORD size = SetFilePointer(handle, 0, &high, FILE_END);
            SetFilePointer(handle, static_cast<LONG>(position), &high, FILE_BEGIN);
            if (size <= SetFilePointer(handle, 0, &high, FILE_CURRENT))
                break;
            char byte;
            ASSERT_EQ(ReadOneByte(handle, byte), 1u) << "at " << got.size();
            got += byte;
        }
        EXPECT_EQ(static_cast<int64_t>(got.size()), c.read);
        EXPECT_TRUE(got == content.substr(0, got.size())) << "the bytes read differ";
        EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_END), static_cast<DWORD>(c.newSize));
        CloseHandle(handle);
    }
}

// A sparse file just over 4 GiB: the position's high part, in and out.
TEST_F(FilesPosixTest, SeeksAndReadsAcrossFourGiB)
{
    constexpr int64_t kFourGiB = int64_t(1) << 32;
    const fs::path path = folder_ / "agidata.ovl";
    {
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        bool made = ::ftruncate(fd, kFourGiB + 16) == 0 &&
                    ::pwrite(fd, "ABCD", 4, kFourGiB - 2) == 4 &&
                    ::pwrite(fd, "Z", 1, kFourGiB + 15) == 1;
        struct stat status = {};
        ::fstat(fd, &status);
        ::close(fd);
        if (!made || status.st_blocks * 512 > 16 * 1024 * 1024) {
            GTEST_SKIP() << "no sparse file of 4 GiB here";
        }
    }
    HANDLE handle = Open("agidata.ovl", GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);

    struct Step {
        const char* what;
        LONG distance;
        LONG high;
        DWORD method;
        DWORD low;      // the answer
        LONG highAfter; // the high part after the call
        char byte;      // the byte read next; 0: none
    };
    const Step steps[] = {
        {"2 bytes below 4 GiB", -2, 0, FILE_BEGIN, 0xFFFFFFFE, 0, 'A'},
        {"a low part of 0xFFFFFFFF", 0, 0, FILE_CURRENT, 0xFFFFFFFF, 0, 'B'},
        {"at 4 GiB", 0, 0, FILE_CURRENT, 0, 1, 'C'},
        {"back below 4 GiB", -2, -1, FILE_CURRENT, 0xFFFFFFFF, 0, 'B'},
        {"from the end", -1, -1, FILE_END, 15, 1, 'Z'},
        {"the end", 0, 0, FILE_END, 16, 1, 0},
        {"from the start with a high part", 1, 1, FILE_BEGIN, 1, 1, 'D'},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        LONG high = step.high;
        SetLastError(12345);
        EXPECT_EQ(SetFilePointer(handle, step.distance, &high, step.method), step.low);
        EXPECT_EQ(high, step.highAfter);
        EXPECT_EQ(GetLastError(), 0u);
        int64_t position = (int64_t(step.highAfter) << 32) | step.low;
        char byte = 0;
        ASSERT_EQ(ReadOneByte(handle, byte), step.byte != 0 ? 1u : 0u);
        EXPECT_EQ(byte, step.byte);
        EXPECT_EQ(PositionOf(handle), position + (step.byte != 0 ? 1 : 0));
    }

    // A move below the start fails and leaves the position and the high part.
    int64_t before = PositionOf(handle);
    LONG high = -2;
    EXPECT_EQ(SetFilePointer(handle, 0, &high, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(high, -2);
    EXPECT_EQ(PositionOf(handle), before);
    CloseHandle(handle);
}

// A closed file's handle is refused by both calls, an earlier file that is
// still open is read right again, and a reopened file is read afresh.
TEST_F(FilesPosixTest, CloseAndReopenLeaveNoStaleCache)
{
    auto expectRefused = [](HANDLE handle) {
        char byte = '?';
        DWORD count = 12345;
        EXPECT_FALSE(ReadFile(handle, &byte, 1, &count, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    };
    WriteWhole(folder_ / "first", "first file");
    WriteWhole(folder_ / "second", "second file");
    HANDLE first = Open("first", GENERIC_READ);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    char byte = '?';
    ASSERT_EQ(ReadOneByte(first, byte), 1u);
    EXPECT_EQ(byte, 'f');

    HANDLE second = Open("second", GENERIC_READ);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    ASSERT_EQ(ReadOneByte(second, byte), 1u);
    EXPECT_EQ(byte, 's');
    ASSERT_TRUE(CloseHandle(second));
    {
        SCOPED_TRACE("the second file, closed");
        expectRefused(second);
    }
    {
        SCOPED_TRACE("the first file, still open");
        EXPECT_EQ(PositionOf(first), 1);
        SeekTo(first, 6);
        ASSERT_EQ(ReadOneByte(first, byte), 1u);
        EXPECT_EQ(byte, 'f');
    }
    ASSERT_TRUE(CloseHandle(first));
    {
        SCOPED_TRACE("the first file, closed");
        expectRefused(first);
    }

    // The new handle may take the address of a closed one.
    WriteWhole(folder_ / "first", "new");
    HANDLE again = Open("first", GENERIC_READ);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PositionOf(again), 0);
    std::string got;
    while (ReadOneByte(again, byte) == 1)
        got += byte;
    EXPECT_EQ(got, "new");
    LONG high = 0;
    EXPECT_EQ(SetFilePointer(again, 0, &high, FILE_END), 3u);
    CloseHandle(again);
}

// ---- Standard handles -------------------------------------------------------

// Runs a program in a folder with one standard descriptor closed and the
// other two on /dev/null; answers its exit status, or -1.
int RunWithClosedDescriptor(const std::string& program, const std::vector<std::string>& arguments,
                            const fs::path& folder, int closed)
{
    pid_t child = ::fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; fd++) {
            if (fd != closed)
                ::dup2(null, fd);
        }
        if (null > 2)
            ::close(null);
        ::close(closed);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        std::vector<std::string> command = EmulatorCommand();
        command.push_back(program);
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

struct FileState {
    std::string bytes;
    struct timespec modified;
};

FileState StateOf(const fs::path& path)
{
    struct stat status = {};
    ::stat(path.c_str(), &status);
    return {ReadWhole(path), status.st_mtim};
}

void ExpectUnchanged(const FileState& before, const fs::path& path)
{
    FileState after = StateOf(path);
    EXPECT_TRUE(after.bytes == before.bytes) << "the data file now holds: " << after.bytes;
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
}

// For each standard descriptor closed in turn: run(data, closed) with a data
// file in folder, which must come out unchanged.
template <typename Run>
void EachDescriptorClosed(const fs::path& folder, Run run)
{
    const fs::path data = folder / "agidata.ovl";
    WriteWhole(data, "x1.234.567y2.345z");
    const FileState before = StateOf(data);
    for (int closed = 0; closed < 3; closed++) {
        SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
        run(data, closed);
        ExpectUnchanged(before, data);
    }
}

// A standard descriptor closed at start stays an invalid standard handle and
// never becomes the data file's descriptor.
TEST_F(FilesPosixTest, ClosedStandardDescriptorStaysInvalid)
{
    EachDescriptorClosed(folder_, [&](const fs::path& data, int closed) {
        const std::vector<std::string> arguments = {std::to_string(closed), data.string()};
        EXPECT_EQ(RunWithClosedDescriptor(FILES_POSIX_HELPER, arguments, folder_, closed), 0);
    });
}

// The same for the real program, whose output would otherwise go into the
// data file it has open.
TEST_F(FilesPosixTest, RealProgramWithAClosedStandardDescriptorLeavesTheDataFile)
{
    EachDescriptorClosed(folder_, [&](const fs::path&, int closed) {
        EXPECT_NE(RunWithClosedDescriptor(VERSCAN_PROGRAM, {}, folder_, closed), -1);
    });
}

} // namespace

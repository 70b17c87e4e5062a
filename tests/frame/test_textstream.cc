// Text streams with the default handle driver against the fake Windows:
// the state rules and the short-write rule of WriteFile.
#include "frame/textstream.h"

#include "tests/fakes/fake_windows.h"
#include "tests/fakes/program_state.h"

#include <gtest/gtest.h>

#include <string>

namespace verscan {
namespace {

class TextStreamTest : public ::testing::Test {
protected:
    TEXTREC t;

    void SetUp() override
    {
        fake::Reset();
        fake::ResetProgramState();
        ASSIGNTEXT(t, u"");
    }

    std::string Written() const { return fake::windows.written; }
};

// An unnamed stream opened for output writes to standard output, and every
// write statement reaches the handle at once.
TEST_F(TextStreamTest, EveryStatementReachesStandardOutput)
{
    REWRITETEXT(t);
    ASSERT_EQ(INOUTRES, 0);
    WRITESTRING(t, "1.234", 5);
    WRITEEND(t);
    WRITELNEND(t);
    EXPECT_EQ(INOUTRES, 0);
    EXPECT_EQ(Written(), "1.234\r\n");
    ASSERT_EQ(fake::windows.calls.size(), 2u);
    EXPECT_EQ(fake::windows.calls[0].handle, fake::STDOUT);
    EXPECT_EQ(fake::windows.calls[0].count, 5u);
    EXPECT_EQ(fake::windows.calls[1].count, 2u);
}

TEST_F(TextStreamTest, WritingNeedsAStreamOpenForOutput)
{
    struct Case {
        const char* what;
        void (*open)(TEXTREC&);
        uint16_t expected;
    };
    const Case cases[] = {
        {"closed", [](TEXTREC&) {}, 103},
        {"open for input", [](TEXTREC& s) { RESETTEXT(s); }, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each write form on its own, starting from a clear I/O result.
        void (*const writes[])(TEXTREC&) = {
            [](TEXTREC& s) { WRITECHAR(s, 'x'); },
            [](TEXTREC& s) { WRITESTRING(s, "xy", 2); },
            [](TEXTREC& s) { WRITELNEND(s); },
            [](TEXTREC& s) { FLUSHTEXT(s); },
        };
        for (auto write : writes) {
            INOUTRES = 0;
            ASSIGNTEXT(t, u"");
            c.open(t);
            ASSERT_EQ(INOUTRES, 0);
            write(t);
            EXPECT_EQ(INOUTRES, c.expected);
        }
    }
    EXPECT_TRUE(fake::windows.written.empty());
}

TEST_F(TextStreamTest, ClosingAClosedStreamLeaves103)
{
    CLOSETEXT(t);
    EXPECT_EQ(INOUTRES, 103);
}

TEST_F(TextStreamTest, PendingErrorStopsWriting)
{
    REWRITETEXT(t);
    INOUTRES = 7;
    WRITESTRING(t, "abc", 3);
    WRITELNEND(t);
    EXPECT_EQ(INOUTRES, 7);
    EXPECT_TRUE(fake::windows.calls.empty());
}

// Fewer bytes written than asked is 101, except on a console whose output
// code page may count characters instead of bytes.
TEST_F(TextStreamTest, ShortWriteLeaves101ExceptOnAMultiByteConsole)
{
    struct Case {
        bool isConsole;
        UINT codePage;
        uint16_t expected;
    };
    const Case cases[] = {
        {false, 65001, 101}, {true, 437, 101}, {true, 1252, 101}, {true, 65001, 0},
        {true, 1200, 0},     {true, 12001, 0}, {true, 65000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("console " + std::to_string(c.isConsole) + ", code page " +
                     std::to_string(c.codePage));
        fake::Reset();
        fake::ResetProgramState();
        fake::windows.writeShortBy = 1;
        fake::windows.outputIsConsole = c.isConsole;
        fake::windows.outputCP = c.codePage;
        ASSIGNTEXT(t, u"");
        REWRITETEXT(t);
        WRITESTRING(t, "1.234", 5);
        WRITEEND(t);
        EXPECT_EQ(INOUTRES, c.expected);
    }
}

TEST_F(TextStreamTest, FailedWriteLeavesTheMappedError)
{
    struct Case {
        DWORD windowsError;
        uint16_t expected;
    };
    const Case cases[] = {{ERROR_DISK_FULL, 101}, {ERROR_INVALID_HANDLE, 6}};
    REWRITETEXT(t);
    for (const Case& c : cases) {
        SCOPED_TRACE("Windows error " + std::to_string(c.windowsError));
        INOUTRES = 0;
        fake::windows.writeError = c.windowsError;
        WRITECHAR(t, 'x');
        WRITEEND(t);
        EXPECT_EQ(INOUTRES, c.expected);
    }
}

// A stream of a named file writes its buffer out once it is full, and not
// before: as many bytes as it holds are one write, one byte more the start
// of the next.
TEST_F(TextStreamTest, AFullBufferIsWrittenAtOnce)
{
    ASSIGNTEXT(t, u"out.txt");
    REWRITETEXT(t);
    ASSERT_EQ(INOUTRES, 0);
    const std::string full(t.BUFSIZE, 'a');
    WRITESTRING(t, full.data(), static_cast<uint32_t>(full.size() - 1));
    EXPECT_TRUE(fake::Calls("WriteFile").empty());
    WRITECHAR(t, 'a');
    ASSERT_EQ(fake::Calls("WriteFile").size(), 1u);
    EXPECT_EQ(Written(), full);
    EXPECT_EQ(t.BUFPOS, 0u);
    WRITECHAR(t, 'b');
    CLOSETEXT(t);
    EXPECT_EQ(INOUTRES, 0);
    EXPECT_EQ(Written(), full + "b");
}

// The read driver fills the buffer from the handle; a broken pipe is the
// end of the input, any other failure the mapped error.
TEST_F(TextStreamTest, AReadGivesTheBytesOrTheEndOrTheError)
{
    struct Case {
        DWORD windowsError;
        uint16_t expected;
        uint32_t bytes;
    };
    const Case cases[] = {{0, 0, 2},
                          {ERROR_BROKEN_PIPE, 0, 0},
                          {ERROR_ACCESS_DENIED, 5, 0},
                          {ERROR_INVALID_HANDLE, 6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("Windows error " + std::to_string(c.windowsError));
        fake::Reset();
        fake::ResetProgramState();
        fake::windows.inputBytes = {'a', 'b'};
        fake::windows.readError = c.windowsError;
        ASSIGNTEXT(t, u"");
        RESETTEXT(t);
        ASSERT_EQ(INOUTRES, 0);
        t.INOUTFUNC(t);
        EXPECT_EQ(INOUTRES, c.expected);
        EXPECT_EQ(t.BUFPOS, 0u);
        EXPECT_EQ(t.BUFEND, c.bytes);
    }
}

// Closing a standard stream flushes it but never closes the handle.
TEST_F(TextStreamTest, ClosingAStandardStreamKeepsTheHandle)
{
    REWRITETEXT(t);
    WRITECHAR(t, 'x');
    CLOSETEXT(t);
    EXPECT_EQ(INOUTRES, 0);
    EXPECT_EQ(t.MODE, MODE_CLOSED);
    for (const fake::Call& call : fake::windows.calls) {
        EXPECT_NE(call.function, "CloseHandle");
    }
    EXPECT_EQ(Written(), "x");
}

} // namespace
} // namespace verscan

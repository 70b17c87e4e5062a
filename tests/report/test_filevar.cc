// The data file access against the fake Windows: which Windows calls each
// operation makes, with which arguments, and what every failure leaves in
// INOUTRES.
// GoogleTest first: it brings in the C library's EOF macro, which our
// header then takes away again.
#include <gtest/gtest.h>

#include "report/filevar.h"

#include "frame/standardstreams.h"
#include "frame/textstream.h"
#include "tests/fakes/fake_windows.h"
#include "tests/fakes/program_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace verscan {
namespace {

using Names = std::vector<std::string>;

// Drives one file variable through assigning, opening, reading, measuring and closing, and checks
// the recorded Windows calls, the variable's fields and INOUTRES. Each test starts from a reset
// fake and a zeroed variable; Open then gives an open file with an empty call record, and OnlyCall
// picks out a single call for its arguments. A number left in INOUTRES stops everything but
// ASSIGN, so the loops over failing cases clear it before each round.
class FileVarTest : public ::testing::Test {
protected:
    FILEVAR f;

    void SetUp() override
    {
        fake::Reset();
        fake::ResetProgramState();
        // All zeros is a variable ASSIGN never touched: its MODE is 0, which is not MODE_CLOSED,
        // and RESET answers it with 102.
        std::memset(&f, 0, sizeof f);
    }

    void Assign(const std::string& name)
    {
        SHORTSTRING<255> text;
        text.ASSIGNFROM(name.c_str());
        ASSIGN(f, text);
    }

    // "agidata.ovl" with these bytes, assigned and reset with record size 1;
    // the record of calls starts empty.
    void Open(const std::string& content)
    {
        fake::SetFile(content);
        Assign("agidata.ovl");
        RESET(f, 1);
        // A failing ASSERT leaves only Open, not the test that called it, so the test's own checks
        // still run afterwards.
        ASSERT_EQ(INOUTRES, 0);
        ASSERT_EQ(f.MODE, MODE_INOUT);
        // Drops the calls made by ASSIGN and RESET, so that a test counts from the first operation
        // after opening.
        fake::Forget();
    }

    // Returns the call of this function and fails the test when there is none or more than one.
    // The reference points into the record, so use it before the record is cleared or grows.
    const fake::Call& OnlyCall(const std::string& function)
    {
        const fake::Call* found = nullptr;
        for (const fake::Call& call : fake::windows.calls) {
            if (call.function == function) {
                EXPECT_EQ(found, nullptr) << "more than one call of " << function;
                found = &call;
            }
        }
        if (found == nullptr) {
            ADD_FAILURE() << "no call of " << function;
        }
        // Static, because a reference to it is returned; a missing call then shows as failed
        // checks and not as a crash.
        static const fake::Call none;
        return found != nullptr ? *found : none;
    }

    // Reads up to the first zero unit, so leftovers behind the terminator need a check of their
    // own.
    std::u16string Name() const { return std::u16string(f.NAME); }
};

// ---- The calls made per byte ------------------------------------------------

// The report's loop: EOF, then one TYPED_READ while EOF answers false.
TEST_F(FileVarTest, EachByteCostsFourSeeksAndOneOneByteRead)
{
    Open("ab");
    std::string got;
    while (!EOF(f)) {
        // EOF answers false on an error too, and a pending error keeps TYPED_READ from reading.
        // Without this stop a failing EOF would make the loop endless.
        ASSERT_EQ(INOUTRES, 0);
        uint8_t byte = 0;
        TYPED_READ(1, f, &byte);
        ASSERT_EQ(INOUTRES, 0);
        got += static_cast<char>(byte);
    }
    CLOSE(f);
    EXPECT_EQ(INOUTRES, 0);
    EXPECT_EQ(got, "ab");

    const Names endTest = {"SetFilePointer", "SetFilePointer", "SetFilePointer", "SetFilePointer"};
    Names expected;
    for (int byte = 0; byte < 2; byte++) {
        expected.insert(expected.end(), endTest.begin(), endTest.end());
        expected.push_back("ReadFile");
    }
    // The last EOF, which answers true, costs its four seeks as well. Two bytes therefore make 4 +
    // 1 + 4 + 1 + 4 seeks and reads, and the close is the 15th call.
    expected.insert(expected.end(), endTest.begin(), endTest.end());
    expected.push_back("CloseHandle");
    EXPECT_EQ(fake::FunctionNames(), expected);

    for (const fake::Call& call : fake::windows.calls) {
        EXPECT_EQ(call.handle, fake::DATAHANDLE) << call.function;
        if (call.function == "ReadFile") {
            EXPECT_EQ(call.count, 1u);
        }
    }
}

// FILESIZE: current, end, back to the position; FILEPOS: current.  The seek
// back carries the high part of a position beyond 4 GiB.
TEST_F(FileVarTest, EndTestMeasuresSizeAndPutsThePositionBack)
{
    Open("");
    // 4294967301, which splits into high part 1 and low part 5. The size is one byte more, so
    // exactly one byte is left and EOF must be false.
    const int64_t position = (int64_t{1} << 32) + 5;
    fake::windows.size = position + 1;
    fake::windows.position = position;

    EXPECT_FALSE(EOF(f));
    EXPECT_EQ(INOUTRES, 0);
    EXPECT_EQ(fake::windows.position, position);

    struct Expected {
        DWORD method;
        LONG distance;
        LONG high;
    };
    const Expected expected[] = {
        {FILE_CURRENT, 0, 0},
        {FILE_END, 0, 0},
        {FILE_BEGIN, 5, 1},
        {FILE_CURRENT, 0, 0},
    };
    // An ASSERT, because the loop below indexes the record and must not run past it.
    ASSERT_EQ(fake::windows.calls.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        const fake::Call& call = fake::windows.calls[i];
        SCOPED_TRACE("SetFilePointer call " + std::to_string(i + 1));
        EXPECT_EQ(call.function, "SetFilePointer");
        EXPECT_EQ(call.method, expected[i].method);
        EXPECT_EQ(call.distance, expected[i].distance);
        // Without a high part the result would be limited to the low 32 bits of the position.
        EXPECT_TRUE(call.hasHigh);
        EXPECT_EQ(call.high, expected[i].high);
    }
}

TEST_F(FileVarTest, EmptyFileIsAtEndAtOnceAndOneByteFileAfterOneRead)
{
    // Position 0 equals size 0, so the end is reached before any read.
    Open("");
    EXPECT_TRUE(EOF(f));
    CLOSE(f);
    EXPECT_EQ(INOUTRES, 0);

    Open("7");
    EXPECT_FALSE(EOF(f));
    uint8_t byte = 0;
    TYPED_READ(1, f, &byte);
    EXPECT_EQ(byte, '7');
    EXPECT_TRUE(EOF(f));
    EXPECT_EQ(INOUTRES, 0);
}

TEST_F(FileVarTest, FilePosAndFileSizeCountRecords)
{
    Open("0123456789");
    // Set directly, to get a record size the content does not divide by. Whole records count: 10 /
    // 4 and 9 / 4 both give 2.
    f.RECSIZE = 4;
    fake::windows.position = 9;
    EXPECT_EQ(FILESIZE(f), 2);
    EXPECT_EQ(FILEPOS(f), 2);
    // A record size of 0 must answer 0 and not divide, and it is no error: INOUTRES stays 0.
    f.RECSIZE = 0;
    EXPECT_EQ(FILESIZE(f), 0);
    EXPECT_EQ(INOUTRES, 0);
}

// ---- Assigning and opening ------------------------------------------------

TEST_F(FileVarTest, ResetOpensWithReadWriteAccessReadSharingAndExistingFile)
{
    fake::SetFile("x");
    // Mixed separators on purpose: the slash becomes a backslash only in the path handed to
    // Windows, while NAME keeps the text as assigned.
    Assign("data/sub\\agidata.ovl");
    RESET(f, 1);

    EXPECT_EQ(INOUTRES, 0);
    const fake::Call& call = OnlyCall("CreateFileW");
    EXPECT_EQ(call.name, u"data\\sub\\agidata.ovl");
    EXPECT_EQ(call.access, GENERIC_READ | GENERIC_WRITE);
    EXPECT_EQ(call.share, FILE_SHARE_READ);
    ASSERT_TRUE(call.hasSecurity);
    // Three fields of 4 bytes each, the layout of SECURITY_ATTRIBUTES in a 32-bit program.
    EXPECT_EQ(call.security.nLength, 12u);
    EXPECT_EQ(call.security.lpSecurityDescriptor, nullptr);
    EXPECT_EQ(call.security.bInheritHandle, TRUE);
    EXPECT_EQ(call.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(call.attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(call.templateFile, nullptr);

    EXPECT_EQ(Name(), u"data/sub\\agidata.ovl");
    EXPECT_EQ(f.HANDLE, fake::DATAHANDLE);
    EXPECT_EQ(f.MODE, MODE_INOUT);
    EXPECT_EQ(f.RECSIZE, 1);
}

TEST_F(FileVarTest, AssignClearsTheVariableAndConvertsTheName)
{
    // Filled with rubbish, so the checks below prove that ASSIGN writes each field itself and does
    // not count on a zeroed variable.
    std::memset(&f, 0xAB, sizeof f);
    Assign("agidata.ovl");

    EXPECT_EQ(f.HANDLE, UNUSEDHANDLE);
    EXPECT_EQ(f.MODE, MODE_CLOSED);
    EXPECT_EQ(f.RECSIZE, 0);
    const uint8_t zeros[32] = {};
    EXPECT_EQ(std::memcmp(f._PRIVATE, zeros, 32), 0);
    EXPECT_EQ(std::memcmp(f.USERDATA, zeros, 32), 0);
    EXPECT_EQ(Name(), u"agidata.ovl");
    // The name takes units 0 to 10. The rest of the 256 must be zero too, which Name() would not
    // show.
    for (int i = 11; i < 256; i++) {
        ASSERT_EQ(f.NAME[i], 0) << "unit " << i;
    }

    // A size query without a buffer, then the conversion, both of all 11 bytes.
    ASSERT_EQ(fake::FunctionNames(), Names({"MultiByteToWideChar", "MultiByteToWideChar"}));
    EXPECT_FALSE(fake::windows.calls[0].hasOutput);
    EXPECT_TRUE(fake::windows.calls[1].hasOutput);
    for (const fake::Call& call : fake::windows.calls) {
        EXPECT_EQ(call.codePage, 1252u);
        EXPECT_EQ(call.byteCount, 11);
    }
}

TEST_F(FileVarTest, AssignPassesPrecomposedExceptForUtf8)
{
    struct Case {
        uint16_t codePage;
        DWORD flags;
    };
    // Windows refuses MB_PRECOMPOSED for UTF-8, code page 65001, so the flags must be 0 there.
    const Case cases[] = {{1252, MB_PRECOMPOSED}, {437, MB_PRECOMPOSED}, {65001, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.codePage));
        // Empties the record, so that each round finds exactly its own two conversion calls.
        fake::Reset();
        DEFAULTSYSTEMCODEPAGE = c.codePage;
        Assign("agidata.ovl");
        ASSERT_EQ(fake::windows.calls.size(), 2u);
        for (const fake::Call& call : fake::windows.calls) {
            EXPECT_EQ(call.codePage, c.codePage);
            EXPECT_EQ(call.flags, c.flags);
        }
    }
}

TEST_F(FileVarTest, AssignCutsTheNameTo255Units)
{
    // 255 bytes fit exactly.
    Assign(std::string(255, 'n'));
    // 255 units and the terminating zero fill the 256 units of NAME.
    EXPECT_EQ(Name(), std::u16string(255, u'n'));

    // 200 bytes of two units each: the first 255 units stay.
    fake::windows.unitsPerByte = 2;
    std::string name;
    for (int i = 0; i < 200; i++) {
        // Changing letters, so that a shifted or repeated unit shows up in the comparison.
        name += static_cast<char>('a' + i % 26);
    }
    Assign(name);
    std::u16string expected;
    for (int unit = 0; unit < 255; unit++) {
        // The 400 units are cut in the middle of a pair: unit 254 is the first copy of byte 127,
        // and its second copy is lost.
        expected += static_cast<char16_t>(name[unit / 2]);
    }
    EXPECT_EQ(Name(), expected);
    EXPECT_EQ(f.NAME[255], 0);
}

TEST_F(FileVarTest, EmptyNameMakesNoConversion)
{
    Assign("");
    // An empty name makes not even the size query.
    EXPECT_TRUE(fake::windows.calls.empty());
    EXPECT_EQ(f.NAME[0], 0);
    EXPECT_EQ(f.MODE, MODE_CLOSED);
}

TEST_F(FileVarTest, ResetOfAnOpenFileClosesItFirst)
{
    Open("x");
    RESET(f, 1);
    // The order matters: the old handle has write access, which the new open's FILE_SHARE_READ
    // does not allow, so Windows would refuse an open made before the close. No conversion
    // appears, since NAME already holds UTF-16.
    EXPECT_EQ(fake::FunctionNames(), Names({"CloseHandle", "CreateFileW"}));
    EXPECT_EQ(f.MODE, MODE_INOUT);
    EXPECT_EQ(INOUTRES, 0);
}

// An unnamed variable stands for a standard handle, which is never closed.
TEST_F(FileVarTest, UnnamedFileUsesAStandardHandleAndNeverClosesIt)
{
    Assign("");
    RESET(f, 1);
    EXPECT_EQ(f.HANDLE, fake::STDOUT);
    EXPECT_EQ(f.MODE, MODE_INOUT);
    CLOSE(f);
    EXPECT_EQ(f.MODE, MODE_CLOSED);
    // Covers the whole test, because assigning an empty name makes no call either.
    EXPECT_TRUE(fake::windows.calls.empty());
    EXPECT_EQ(INOUTRES, 0);
}

// ---- Failures of the Windows calls ----------------------------------------

TEST_F(FileVarTest, FailedOpenLeavesTheMappedErrorAndAClosedVariable)
{
    struct Case {
        HANDLE returned;
        DWORD error;
        uint16_t expected;
    };
    // Null counts as a failed open just as INVALID_HANDLE_VALUE does. A sharing violation is
    // reported as 5 like a denied access, and an overlong name as 3 like a missing path.
    const Case cases[] = {
        {INVALID_HANDLE_VALUE, ERROR_FILE_NOT_FOUND, 2},
        {INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND, 3},
        {INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED, 5},
        {INVALID_HANDLE_VALUE, ERROR_SHARING_VIOLATION, 5},
        {INVALID_HANDLE_VALUE, ERROR_FILENAME_EXCED_RANGE, 3},
        {nullptr, ERROR_ACCESS_DENIED, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Windows error " + std::to_string(c.error));
        fake::Reset();
        fake::ResetProgramState();
        // Set after the reset, which would wipe it, and before RESET makes its call.
        fake::windows.createResult = c.returned;
        fake::windows.createError = c.error;
        Assign("agidata.ovl");
        RESET(f, 1);
        EXPECT_EQ(INOUTRES, c.expected);
        EXPECT_EQ(f.MODE, MODE_CLOSED);
        // HANDLE keeps whatever CreateFileW returned, so MODE and not HANDLE tells whether the
        // variable is open.
        EXPECT_EQ(f.HANDLE, c.returned);
        EXPECT_EQ(f.RECSIZE, 1);
    }
}

// A failed or short read always leaves 100, whatever ReadFile's error.
TEST_F(FileVarTest, FailedReadLeaves100)
{
    const DWORD errors[] = {ERROR_ACCESS_DENIED, ERROR_LOCK_VIOLATION, ERROR_BROKEN_PIPE,
                            ERROR_READ_FAULT};
    for (DWORD error : errors) {
        SCOPED_TRACE("Windows error " + std::to_string(error));
        // The round before left 100, and with that pending the RESET inside Open would do nothing.
        INOUTRES = 0;
        Open("abc");
        fake::windows.readError = error;
        uint8_t byte = '?';
        TYPED_READ(1, f, &byte);
        EXPECT_EQ(INOUTRES, 100);
        EXPECT_EQ(f.MODE, MODE_INOUT) << "the file stays open";
    }
}

TEST_F(FileVarTest, ReadPastTheEndLeaves100)
{
    Open("a");
    uint8_t bytes[2] = {};
    // Two bytes asked, one there: the short count alone is enough for 100.
    TYPED_READ(2, f, bytes);
    EXPECT_EQ(INOUTRES, 100);
    // The whole request goes out as one call, not byte by byte.
    EXPECT_EQ(OnlyCall("ReadFile").count, 2u);
}

// SetFilePointer's INVALID_SET_FILE_POINTER is a failure only with a
// non-zero last error.  All three steps of the size run, the last failure
// stands; a failed size leaves FILEPOS, and its call, out.
TEST_F(FileVarTest, FailedSeekLeavesTheMappedErrorOfTheLastFailure)
{
    struct Case {
        const char* what;
        std::map<int, DWORD> failures; // call number -> error
        uint16_t expected;
        size_t calls;
    };
    // Three calls mean that the size failed and FILEPOS was left out; four mean that both ran. In
    // this table Windows errors 31 and 19 come out as 162 and 150, each 131 higher, while 6 and
    // 131 stay as they are. In the row with two failures the later error replaces the earlier one.
    const Case cases[] = {
        {"current position", {{1, ERROR_INVALID_HANDLE}}, 6, 3},
        {"end", {{2, ERROR_GEN_FAILURE}}, 162, 3},
        {"seek back", {{3, ERROR_NEGATIVE_SEEK}}, 131, 3},
        {"position", {{4, ERROR_WRITE_PROTECT}}, 150, 4},
        {"two failures", {{1, ERROR_SEEK}, {3, ERROR_INVALID_HANDLE}}, 6, 3},
        {"0xFFFFFFFF with last error 0", {{2, 0}}, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        INOUTRES = 0;
        Open("abc");
        fake::windows.seekErrors = c.failures;
        // The failures are numbered from the first seek of the EOF below, so the count has to
        // start again here.
        fake::windows.seekCalls = 0;
        EOF(f);
        EXPECT_EQ(INOUTRES, c.expected);
        EXPECT_EQ(fake::windows.calls.size(), c.calls);
    }
}

TEST_F(FileVarTest, LowPartAllOnesWithoutErrorIsAPosition)
{
    Open("");
    // The low half of this size equals INVALID_SET_FILE_POINTER, so only the last error can tell
    // it from a failure.
    fake::windows.size = 0xFFFFFFFF;
    // An error left by an earlier call must not turn this valid size into a failure.
    fake::windows.lastError = ERROR_INVALID_HANDLE; // left over from before
    EXPECT_EQ(FILESIZE(f), 0xFFFFFFFF);
    EXPECT_EQ(INOUTRES, 0);

    fake::windows.position = 0xFFFFFFFF;
    EXPECT_EQ(FILEPOS(f), 0xFFFFFFFF);
    EXPECT_EQ(INOUTRES, 0);
}

TEST_F(FileVarTest, FailedCloseLeavesTheMappedErrorAndAClosedVariable)
{
    Open("x");
    fake::windows.closeError = ERROR_INVALID_HANDLE;
    CLOSE(f);
    EXPECT_EQ(INOUTRES, 6);
    // The variable counts as closed although CloseHandle failed, and HANDLE still holds the old
    // value.
    EXPECT_EQ(f.MODE, MODE_CLOSED);
    EXPECT_EQ(f.HANDLE, fake::DATAHANDLE);
}

// ---- Operations on a variable in the wrong state ----------------------------

// A never-assigned, all-zero variable leaves 102, a record size of 0
// leaves 2; neither opens anything or changes the variable.
TEST_F(FileVarTest, ResetThatOpensNothing)
{
    struct Case {
        const char* what;
        bool assigned;
        int32_t recordSize;
        uint16_t expected;
        int32_t mode;
    };
    const Case cases[] = {
        {"never assigned", false, 1, 102, 0},
        {"record size 0", true, 0, 2, MODE_CLOSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        INOUTRES = 0;
        std::memset(&f, 0, sizeof f);
        if (c.assigned) {
            Assign("agidata.ovl");
        }
        // Drops the conversion calls of Assign, so the empty record below speaks for RESET alone.
        fake::Forget();
        RESET(f, c.recordSize);
        EXPECT_EQ(INOUTRES, c.expected);
        EXPECT_EQ(f.MODE, c.mode);
        // The refused record size is not stored. In both rows the 0 was there before RESET ran.
        EXPECT_EQ(f.RECSIZE, 0);
        EXPECT_TRUE(fake::windows.calls.empty());
    }
}

TEST_F(FileVarTest, OperationsOnAClosedFileLeave103)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below can capture nothing and get the variable
        // as their argument.
        void (*operation)(FILEVAR&);
    };
    const Case cases[] = {
        {"EOF", [](FILEVAR& v) { EXPECT_FALSE(EOF(v)); }},
        {"FILEPOS", [](FILEVAR& v) { EXPECT_EQ(FILEPOS(v), 0); }},
        {"FILESIZE", [](FILEVAR& v) { EXPECT_EQ(FILESIZE(v), 0); }},
        {"TYPED_READ",
         [](FILEVAR& v) {
             uint8_t byte = '?';
             TYPED_READ(1, v, &byte);
             // The mark put in before the call is still there, so the refused read did not touch
             // the buffer.
             EXPECT_EQ(byte, '?');
         }},
        {"CLOSE", [](FILEVAR& v) { CLOSE(v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Once never opened, once closed after use.
        for (bool used : {false, true}) {
            INOUTRES = 0;
            if (used) {
                Open("x");
                CLOSE(f);
                // A number left over here would stop the operation under test, and 103 would not
                // appear.
                ASSERT_EQ(INOUTRES, 0);
            } else {
                Assign("agidata.ovl");
            }
            fake::Forget();
            c.operation(f);
            EXPECT_EQ(INOUTRES, 103);
            EXPECT_EQ(f.MODE, MODE_CLOSED);
            EXPECT_TRUE(fake::windows.calls.empty());
        }
    }
}

TEST_F(FileVarTest, ReadOnAFileOpenForOutputLeaves104)
{
    fake::SetFile("x");
    Assign("agidata.ovl");
    f.RECSIZE = 1;
    // Called directly, because RESET opens for reading and writing. The mode argument 1 gives
    // write access alone and MODE_OUTPUT.
    OPENFILE(f, f.NAME, 1, false);
    ASSERT_EQ(INOUTRES, 0);
    EXPECT_EQ(OnlyCall("CreateFileW").access, GENERIC_WRITE);
    EXPECT_EQ(f.MODE, MODE_OUTPUT);

    fake::Forget();
    uint8_t byte = '?';
    TYPED_READ(1, f, &byte);
    // 104 and not 103: the file is open, but not for reading.
    EXPECT_EQ(INOUTRES, 104);
    EXPECT_EQ(byte, '?');
    EXPECT_TRUE(fake::windows.calls.empty());
}

// While INOUTRES holds a number, only ASSIGN acts.
TEST_F(FileVarTest, PendingErrorStopsEverythingButAssign)
{
    Open("abc");
    // A number that no failure in these tests produces, so finding it again at the end shows that
    // nothing overwrote it.
    INOUTRES = 7;

    RESET(f, 1);
    EXPECT_FALSE(EOF(f));
    EXPECT_EQ(FILEPOS(f), 0);
    EXPECT_EQ(FILESIZE(f), 0);
    uint8_t byte = '?';
    TYPED_READ(1, f, &byte);
    CLOSE(f);

    EXPECT_TRUE(fake::windows.calls.empty());
    EXPECT_EQ(byte, '?');
    // Still open, so CLOSE did not act either.
    EXPECT_EQ(f.MODE, MODE_INOUT);
    EXPECT_EQ(fake::windows.position, 0);
    EXPECT_EQ(INOUTRES, 7);

    // ASSIGN resets the still open variable to MODE_CLOSED and leaves the pending number as it is.
    Assign("other.ovl");
    EXPECT_EQ(f.MODE, MODE_CLOSED);
    EXPECT_EQ(Name(), u"other.ovl");
    EXPECT_EQ(INOUTRES, 7);

    // On a never-assigned variable RESET does not even look at the mode.
    std::memset(&f, 0, sizeof f);
    // With INOUTRES at 0 this call would leave 102.
    RESET(f, 1);
    EXPECT_EQ(INOUTRES, 7);
}

} // namespace
} // namespace verscan

// The console driver against the fake Windows: set-up, CONSOLEWRITE
// (runs, control actions, wrap, scrolling inside the window found at
// set-up), standard output that is no console, line input, the break chain.
#include "console/console.h"
#include "console/keyboard.h"
#include "frame/iostate.h"
#include "tests/case_name.h"
#include "tests/fakes/fake_windows.h"
#include "tests/fakes/program_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace verscan;

namespace {

// The screen used by most cases: a buffer of 12 x 8 cells whose window is
// columns 1 to 10 and rows 1 to 4, so that cells on every side of the window
// can be seen to stay untouched.  Every cell starts as its row's digit.
const int WIDTH = 12;
const int HEIGHT = 8;
// Edges are inclusive and count from 0, so the window is 10 columns by 4 rows. Column 0, column
// 11, row 0 and rows 5 to 7 lie outside it.
const SMALL_RECT WINDOW = {1, 1, 10, 4};
const WORD ATTRIBUTES = 0xC01E; // bits 8 to 15 set: they must not be carried over
const WORD TEXT = 0x001E;       // what cells and the scroll fill get
const WORD UNTOUCHED = 0x0001;

// Gives each row its own digit, so that text which a scroll has moved can be traced back to the
// row it came from. A row number must stay a single digit for this, so HEIGHT can be at most 10.
void FillRows()
{
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) {
            fake::SetCell(x, y, {char('0' + y), UNTOUCHED});
        }
    }
}

// The console's cursor.
COORD Cursor()
{
    return fake::windows.screen.Cursor();
}

// The module's set-up on the fake as it stands, after the globals that an
// earlier case may have changed are put back as a program starts with them.
void InitialiseModule()
{
    fake::ResetProgramState();
    CONSOLEINIT();
}

// The module as the start-up leaves it, on a fresh fake console.
void StartConsole(int width, int height, SMALL_RECT window, COORD cursor, WORD attributes)
{
    fake::ResetConsole(width, height, window, cursor, attributes);
    InitialiseModule();
}

// The rows are filled last, because StartConsole begins by resetting the screen. Filling goes
// through SetCell with the UNTOUCHED attribute, so a cell the driver writes later differs in
// attribute even when its character happens to match.
void StartDefault(COORD cursor)
{
    StartConsole(WIDTH, HEIGHT, WINDOW, cursor, ATTRIBUTES);
    FillRows();
}

// One write statement on OUTPUT, with its I/O checks.
void Write(const std::string& bytes)
{
    // The bytes go into the stream's buffer here and reach the driver when the buffer fills or
    // when WRITEEND flushes it. A failing ASSERT leaves only this helper: the calling test carries
    // on with its own checks.
    WRITESTRING(OUTPUT, bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(INOUTRES, 0);
    WRITEEND(OUTPUT);
    ASSERT_EQ(INOUTRES, 0);
}

// Counts since the log was last emptied, so a test that scrolls in several steps sees a running
// total.
size_t Scrolls()
{
    return fake::Calls("ScrollConsoleScreenBufferA").size();
}

// Turns a list into one text with a line per entry. GoogleTest shows a line by line difference
// when two such texts do not match, which is easier to read than two printed vectors.
std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// ---- CONSOLEWRITE on the 12 x 8 screen ----------------------------------

// The rows of the 12 x 8 screen afterwards: as FillRows left them, but for
// the rows given.
std::vector<std::string> Screen(const std::vector<std::pair<int, std::string>>& changed)
{
    // Starts from the picture FillRows draws and replaces whole rows. A given row must therefore
    // spell out all 12 columns, including the digits outside the window, and its number must be
    // from 0 to 7.
    std::vector<std::string> rows;
    for (int y = 0; y < HEIGHT; y++) {
        rows.push_back(std::string(WIDTH, char('0' + y)));
    }
    for (const auto& [y, row] : changed) {
        rows[y] = row;
    }
    return rows;
}

// One screen case: where the cursor starts, what is written, and the complete result. Rows that
// are not listed in `rows` are still compared, and must be unchanged.
struct WriteCase {
    const char* name;
    COORD start;                                   // the console's cursor before the first call
    // Splitting the text matters, since the driver reads the cursor again for each statement. Text
    // given as one entry tests the cursor kept within a single call.
    std::vector<std::string> calls;                // one write statement each
    std::vector<std::pair<int, std::string>> rows; // the rows that change, by number
    COORD cursor;                                  // the console's cursor afterwards
    size_t scrolls;
};

// Cursor positions are buffer coordinates from 0. In the first case a to j fill columns 1 to 10 of
// row 1, k and l go to columns 1 and 2 of row 2, and the cursor ends at (3,2). The wrap happens as
// soon as column 10 is written, so a line of exactly 10 characters is already on row 2 when its CR
// LF arrives and ends on row 3. With the cursor on row 6 and the window's bottom at 4, a control
// byte scrolls 6 - 4 = 2 times and leaves the cursor on row 4.
const std::vector<WriteCase> WRITECASES = {
    {"wrap at the right edge",
     {1, 1},
     {"abcdefghijkl"},
     {{1, "1abcdefghij1"}, {2, "2kl222222222"}},
     {3, 2},
     0},
    {"a line exactly as wide as the window leaves an empty row",
     {1, 1},
     {"abcdefghij", "\r\n"},
     {{1, "1abcdefghij1"}},
     {1, 3},
     0},
    {"a line one shorter than the window",
     {1, 1},
     {"abcdefghi", "\r\n"},
     {{1, "1abcdefghi11"}},
     {1, 2},
     0},
    {"backspace at the left edge does nothing",
     {1, 2},
     {"\b", "x"},
     {{2, "2x2222222222"}},
     {2, 2},
     0},
    {"backspace moves left without erasing", {1, 1}, {"abc\b"}, {{1, "1abc11111111"}}, {3, 1}, 0},
    {"backspace then a character overwrites", {1, 1}, {"abc\bX"}, {{1, "1abX11111111"}}, {4, 1}, 0},
    {"backspace after a wrap stays on the new row",
     {1, 1},
     {"abcdefghij\b\b"},
     {{1, "1abcdefghij1"}},
     {1, 2},
     0},
    {"bell writes nothing", {1, 1}, {"a\ab", "\a"}, {{1, "1ab111111111"}}, {3, 1}, 0},
    {"line feed alone keeps the column", {4, 1}, {"\n"}, {}, {4, 2}, 0},
    {"line feed between characters",
     {1, 1},
     {"ab\ncd"},
     {{1, "1ab111111111"}, {2, "222cd2222222"}},
     {5, 2},
     0},
    {"carriage return alone goes to the left edge", {6, 2}, {"\r"}, {}, {1, 2}, 0},
    {"carriage return then a character overwrites",
     {1, 1},
     {"abc\rX"},
     {{1, "1Xbc11111111"}},
     {2, 1},
     0},
    {"tab and other low bytes take a cell",
     {1, 1},
     {std::string("\t\x01\x1b\x7f\xff", 5)},
     {{1, std::string("1\t\x01\x1b\x7f\xff") + "111111"}},
     {6, 1},
     0},
    {"line end on the bottom row scrolls the window only",
     {1, 4},
     {"xy", "\r\n"},
     {{1, "122222222221"}, {2, "233333333332"}, {3, "3xy444444443"}, {4, "4          4"}},
     {1, 4},
     1},
    {"wrap on the bottom row scrolls",
     {9, 4},
     {"abc"},
     {{1, "122222222221"}, {2, "233333333332"}, {3, "344444444ab3"}, {4, "4c         4"}},
     {2, 4},
     1},
    {"cursor below the window: characters stay on its row",
     {3, 6},
     {"ab"},
     {{6, "666ab6666666"}},
     {5, 6},
     0},
    {"cursor below the window: a control byte scrolls once per row",
     {3, 6},
     {"ab", "\a"},
     {{1, "133333333331"},
      {2, "244444444442"},
      {3, "3          3"},
      {4, "4          4"},
      {6, "666ab6666666"}},
     {5, 4},
     2},
    {"cursor below the window: the first wrap scrolls once per row",
     {9, 5},
     {"abc"},
     {{1, "133333333331"},
      {2, "244444444442"},
      {3, "3          3"},
      {4, "4c         4"},
      {5, "555555555ab5"}},
     {2, 4},
     2},
    {"several line feeds on the bottom row",
     {1, 4},
     {"\n\n\n"},
     {{1, "144444444441"}, {2, "2          2"}, {3, "3          3"}, {4, "4          4"}},
     {1, 4},
     3},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// WriteCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

// Holds no state of its own; StartDefault builds the screen afresh for each case.
class ConsoleWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ConsoleWrite, Screen)
{
    const WriteCase& c = GetParam();
    StartDefault(c.start);
    // The cursor is carried from one statement to the next by the console itself, not by this
    // loop.
    for (const std::string& call : c.calls) {
        Write(call);
    }
    // The blank rows that scrolling brings in keep the outside columns.
    std::vector<std::string> rows = fake::Rows();
    // Compares all 8 rows at once, so a stray write outside the window fails the case as well.
    EXPECT_EQ(Join(rows), Join(Screen(c.rows)));
    EXPECT_EQ(Cursor().X, c.cursor.X);
    EXPECT_EQ(Cursor().Y, c.cursor.Y);
    EXPECT_EQ(Scrolls(), c.scrolls);
    EXPECT_EQ(fake::windows.outputCP, 437u) << "code page put back";
    // Counts output calls made on a handle other than the current standard output.
    EXPECT_EQ(fake::windows.wrongHandles, 0);
}

// The descriptions must remain distinct after each character other than a letter or digit has
// become '_', because GoogleTest refuses two cases with the same name.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleWrite, ::testing::ValuesIn(WRITECASES),
                         CaseNameWithoutIndex());

// ---- Calls made by one CONSOLEWRITE -------------------------------------

TEST(ConsoleWriteCalls, EmptyBufferSwitchesCodePageAndPlacesCursor)
{
    StartDefault({4, 3});
    // Drops the calls the set-up made, so that the log compared below holds those of the flush
    // alone.
    fake::Forget();
    FLUSHTEXT(OUTPUT); // what the exit sequence does
    // Even with nothing to write, the driver switches the code page, reads the cursor and places
    // it again at the same spot, (4,3). GetACP and GetStdHandle are absent because the log takes
    // them in only when recordEveryCall is set.
    EXPECT_EQ(Join(fake::Log()), Join({
                                     "GetConsoleOutputCP()",
                                     "SetConsoleOutputCP(1252)",
                                     "GetConsoleScreenBufferInfo()",
                                     "SetConsoleCursorPosition(4,3)",
                                     "SetConsoleOutputCP(437)",
                                 }));
    EXPECT_EQ(Cursor().X, 4);
    EXPECT_EQ(Cursor().Y, 3);
    EXPECT_EQ(OUTPUT.BUFPOS, 0u);
}

TEST(ConsoleWriteCalls, OneCellPerCallInTextAttrThenCursorOnce)
{
    StartDefault({1, 1});
    fake::Forget();
    Write("ab\r\n");
    // The cell calls show the value, the count, the column and the row. CR and LF produce no cell
    // call; they only change the position, so the single cursor call at the end goes to column 1
    // of row 2.
    EXPECT_EQ(Join(fake::Log()), Join({
                                     "GetConsoleOutputCP()",
                                     "SetConsoleOutputCP(1252)",
                                     "GetConsoleScreenBufferInfo()",
                                     "WriteConsoleOutputCharacterA(0x61,1,1,1)",
                                     "WriteConsoleOutputAttribute(0x001E,1,1,1)",
                                     "WriteConsoleOutputCharacterA(0x62,1,2,1)",
                                     "WriteConsoleOutputAttribute(0x001E,1,2,1)",
                                     "SetConsoleCursorPosition(1,2)",
                                     "SetConsoleOutputCP(437)",
                                 }));
    EXPECT_EQ(fake::At(1, 1).attr, TEXT);
    EXPECT_EQ(fake::At(2, 1).attr, TEXT);
    // The cell after the text keeps its old attribute, so the attribute run is no longer than the
    // text.
    EXPECT_EQ(fake::At(3, 1).attr, UNTOUCHED);
}

// One write statement of one character, every call counted: the code page
// switch, the cursor read, one cell, the cursor placed, the code page back,
// each console call on the standard output handle as it is now.  Whether
// standard output is a console was asked once, at set-up.
TEST(ConsoleWriteCalls, OneStatementMakesTheDriversCallsAndNoOther)
{
    StartDefault({1, 1});
    // Adds the quiet queries, such as GetACP and GetStdHandle, to the log. It has to be set before
    // the statement under test.
    fake::windows.recordEveryCall = true;
    fake::Forget();
    WRITECHAR(OUTPUT, '1');
    WRITEEND(OUTPUT);
    EXPECT_EQ(INOUTRES, 0);
    // The 1252 passed to SetConsoleOutputCP is the answer of GetACP just before it.
    // GetStdHandle(out) comes before each of the four calls that take a handle, so no handle is
    // kept from one call to the next.
    EXPECT_EQ(Join(fake::Log()), Join({
                                     "GetConsoleOutputCP()",
                                     "GetACP()",
                                     "SetConsoleOutputCP(1252)",
                                     "GetStdHandle(out)",
                                     "GetConsoleScreenBufferInfo()",
                                     "GetStdHandle(out)",
                                     "WriteConsoleOutputCharacterA(0x31,1,1,1)",
                                     "GetStdHandle(out)",
                                     "WriteConsoleOutputAttribute(0x001E,1,1,1)",
                                     "GetStdHandle(out)",
                                     "SetConsoleCursorPosition(2,1)",
                                     "SetConsoleOutputCP(437)",
                                 }));
}

// After "ab" the cursor is at (3,1). It is then moved to (5,3) behind the driver's back, and "c"
// must land there and leave it at (6,3). A driver that remembered its own position would write at
// (3,1).
TEST(ConsoleWriteCalls, CursorIsReloadedAtEveryCall)
{
    StartDefault({1, 1});
    Write("ab");
    fake::windows.screen.SetCursor({5, 3}); // something else moved it
    Write("c");
    EXPECT_EQ(fake::At(5, 3).ch, 'c');
    EXPECT_EQ(Cursor().X, 6);
    EXPECT_EQ(Cursor().Y, 3);
}

TEST(ConsoleWriteCalls, ScrollArgumentsAndFill)
{
    StartDefault({1, 4});
    Write("\n");
    std::vector<std::string> scrolls = fake::Calls("ScrollConsoleScreenBufferA");
    ASSERT_EQ(scrolls.size(), 1u);
    // source 1,2,10,4; clip 1,1,10,4; destination (1,1); a space in TEXTATTR.
    EXPECT_EQ(scrolls[0], "ScrollConsoleScreenBufferA(1,2,10,4,1,1,10,4,1,1,0x20,0x001E)");
    // Columns 0 and 11 of the bottom row must keep their digit and attribute, while columns 1 to
    // 10 become blanks in the text attribute. Rows 0 and 5 are the neighbours just above and below
    // the window.
    for (int x = 0; x < WIDTH; x++) {
        bool inside = x >= 1 && x <= 10;
        EXPECT_EQ(fake::At(x, 4).attr, inside ? TEXT : UNTOUCHED) << x;
        EXPECT_EQ(fake::At(x, 4).ch, inside ? ' ' : '4') << x;
        EXPECT_EQ(fake::At(x, 0).attr, UNTOUCHED) << x;
        EXPECT_EQ(fake::At(x, 5).attr, UNTOUCHED) << x;
    }
}

// A window rectangle that the console reports only after the set-up has run.
struct ResizeCase {
    const char* name;
    SMALL_RECT later;
};

// Each rectangle would give another result if it were used. With "smaller" the text would wrap
// after column 5 instead of 10; with "larger" the bottom would be row 7, and a line feed on row 4
// would not scroll.
const std::vector<ResizeCase> RESIZES = {
    {"larger", {0, 0, 11, 7}},
    {"smaller", {2, 2, 5, 3}},
    {"moved", {0, 3, 9, 6}},
};

TEST(ConsoleWriteCalls, WindowCapturedAtSetUpNotAfterResize)
{
    for (const ResizeCase& resize : RESIZES) {
        SCOPED_TRACE(resize.name);
        StartDefault({1, 1});
        // Changed after the set-up and before the first write, so any later look at the window
        // would pick up the new bounds.
        fake::windows.window = resize.later;
        Write("abcdefghijkl");
        EXPECT_EQ(fake::Rows()[1], "1abcdefghij1");
        EXPECT_EQ(fake::Rows()[2], "2kl222222222");
        // Puts the cursor on the bottom row of the original window, where one line feed has to
        // scroll.
        fake::windows.screen.SetCursor({1, 4});
        Write("\n");
        ASSERT_EQ(Scrolls(), 1u);
        EXPECT_EQ(fake::Calls("ScrollConsoleScreenBufferA")[0],
                  "ScrollConsoleScreenBufferA(1,2,10,4,1,1,10,4,1,1,0x20,0x001E)");
        // The stored bounds count from 1: the edges 1, 1, 10 and 4 become 2, 2, 11 and 5.
        EXPECT_EQ(WINDMINX, 2u);
        EXPECT_EQ(WINDMINY, 2u);
        EXPECT_EQ(WINDMAXX, 11u);
        EXPECT_EQ(WINDMAXY, 5u);
    }
}

TEST(ConsoleWriteCalls, HandleIsTakenAtEveryCall)
{
    StartDefault({1, 1});
    // Only the address is used, as a handle value different from the usual one. It is static so
    // that the address stays valid for as long as the fake holds it, which may be beyond the end
    // of this test.
    static int otherScreen;
    fake::windows.stdOut = &otherScreen;
    // The line feed makes the driver place the cursor on a new row, so the handle is checked for
    // cell calls and for the cursor call alike.
    Write("a\n");
    EXPECT_EQ(fake::windows.wrongHandles, 0);
    EXPECT_EQ(fake::At(1, 1).ch, 'a');
}

// A run longer than 255 bytes: written as runs of at most 255, no seam.
TEST(ConsoleWriteCalls, RunOf300Bytes)
{
    for (bool throughStream : {false, true}) {
        SCOPED_TRACE(throughStream ? "write statement" : "one call of 300 bytes");
        // The window has 40 columns and 10 rows. 300 bytes fill 7 rows and 20 cells of the eighth,
        // so nothing scrolls and byte i can be expected at column i % 40, row i / 40.
        StartConsole(40, 12, SMALL_RECT{0, 0, 39, 9}, COORD{0, 0}, 0x07);
        std::string bytes;
        for (int i = 0; i < 300; i++) {
            // The alphabet's 26 letters do not divide evenly into 40 columns or runs of 255, so a
            // lost or repeated byte at a seam shifts the letters that follow.
            bytes += char('A' + i % 26);
        }
        fake::Forget();
        if (throughStream) {
            Write(bytes); // 256 bytes at the full buffer, 44 at the end of the statement
        } else {
            // Goes round the stream and its buffer, so the driver itself has to split the run: 300
            // = 255 + 45.
            CONSOLEPUTBYTES(reinterpret_cast<const uint8_t*>(bytes.data()), 300);
        }
        std::vector<std::string> cells = fake::Calls("WriteConsoleOutputCharacterA");
        ASSERT_EQ(cells.size(), 300u);
        for (int i = 0; i < 300; i++) {
            char expected[64];
            // Byte 255, the first of the second run, is 'A' + 255 % 26 = 'V' and is expected at
            // column 15 of row 6, directly after byte 254.
            snprintf(expected, sizeof expected, "WriteConsoleOutputCharacterA(0x%02X,1,%d,%d)",
                     'A' + i % 26, i % 40, i / 40);
            EXPECT_EQ(cells[i], expected) << i;
            EXPECT_EQ(fake::At(i % 40, i / 40).ch, bytes[i]) << i;
        }
        EXPECT_EQ(Cursor().X, 300 % 40);
        EXPECT_EQ(Cursor().Y, 300 / 40);
        // The cursor is placed once per driver call. The stream makes two calls, for the full
        // buffer and for the rest; the direct path makes one, even though it is split into two
        // runs.
        EXPECT_EQ(fake::Calls("SetConsoleCursorPosition").size(), throughStream ? 2u : 1u);
    }
}

// A run on an 80 x 25 console whose cursor starts on the last row: the
// version number's line end and the prompt's each scroll the window once,
// and the cursor waits on the blank last row.
TEST(ConsoleWriteCalls, VersionAndPromptOnTheLastRowScrollOnceEach)
{
    StartConsole(80, 25, SMALL_RECT{0, 0, 79, 24}, COORD{0, 24}, 0x07);
    // Each character is a statement of its own, as when a version number is written piece by
    // piece. None of them may move the cursor off the last row.
    for (const char* c : {"2", ".", "9", "3", "6"}) {
        Write(c);
        EXPECT_EQ(Cursor().Y, 24);
    }
    EXPECT_EQ(Cursor().X, 5);
    Write("\r\n");
    EXPECT_EQ(Scrolls(), 1u);
    // Only five characters were written; the sixth, '.', is the fill of the reset screen, which
    // scrolled up with the text.
    EXPECT_EQ(fake::Rows()[23].substr(0, 6), "2.936.");
    EXPECT_EQ(fake::Rows()[24], std::string(80, ' '));
    Write("Press any key to continue\r\n");
    EXPECT_EQ(Scrolls(), 2u);
    EXPECT_EQ(fake::Rows()[22].substr(0, 6), "2.936.");
    // The prompt is 25 characters long. The 55 spaces after it come from the blank row that the
    // first scroll brought in, which shows that the prompt was written over a cleared row.
    EXPECT_EQ(fake::Rows()[23], "Press any key to continue" + std::string(55, ' '));
    EXPECT_EQ(fake::Rows()[24], std::string(80, ' '));
    // The blank row takes the current text attribute, not that of the cells it replaces.
    for (int x = 0; x < 80; x++) {
        EXPECT_EQ(fake::At(x, 24).attr, 0x07);
    }
    EXPECT_EQ(Cursor().X, 0);
    EXPECT_EQ(Cursor().Y, 24);
}

// ---- Set-up and finalisation --------------------------------------------

// The set-up's calls in order, the state it leaves, the two streams on the
// console driver; then the finalisation, which puts the code page back.
TEST(ConsoleSetUp, CallsStateAndStreamBindings)
{
    fake::ResetConsole(WIDTH, HEIGHT, WINDOW, COORD{1, 1}, ATTRIBUTES);
    // A value other than the usual 437, so that the saved code page can be recognised as the one
    // read from the console at set-up.
    fake::windows.outputCP = 850;
    // What the set-up must overwrite.
    ALTNUMACTIVE = true;
    ALTNUMCODE = 42;
    CHECKBREAK = false;
    InitialiseModule();
    // SetConsoleMode clears bit 0, the processed input flag, and passes the other bits back as
    // they were. Windows then hands Ctrl+C to the program as a key instead of a control event.
    EXPECT_EQ(Join(fake::Log()), Join({
                                     "SetActiveWindow(NULL)",
                                     "GetConsoleOutputCP()",
                                     "GetConsoleScreenBufferInfo()",
                                     "GetConsoleMode(out)",
                                     "GetConsoleMode(in)",
                                     "SetConsoleMode(0x1F6)",
                                     "SetConsoleCtrlHandler(routine,TRUE)",
                                 }));
    EXPECT_EQ(SAVEDOUTPUTCP, 850);
    // The low byte of 0xC01E. The upper byte of a console attribute word is dropped.
    EXPECT_EQ(TEXTATTR, 0x1E);
    EXPECT_EQ(WINDMINX, 2u);
    EXPECT_EQ(WINDMINY, 2u);
    EXPECT_EQ(WINDMAXX, 11u);
    EXPECT_EQ(WINDMAXY, 5u);
    EXPECT_FALSE(ALTNUMACTIVE);
    EXPECT_EQ(ALTNUMCODE, 0);
    EXPECT_TRUE(CHECKBREAK);
    EXPECT_EQ(fake::windows.inputMode, 0x1F6u) << "processed input off, the rest kept";
    // The console's handler now sits in the slot. The slot was empty before, so there is no
    // previous handler to pass a break on to.
    EXPECT_EQ(BREAKHANDLERSLOT, &CONSOLEBREAKHANDLER);
    EXPECT_EQ(PREVBREAKHANDLER, nullptr);

    // The record fields that opening a stream has to set, with the values expected for one stream.
    struct Binding {
        const char* name;
        // A reference, so the checks read the program's own stream and not a copy of it.
        const TEXTREC& stream;
        int32_t mode;
        TEXTFUNC inout;
        TEXTFUNC flush;
        DWORD handle;
    };
    // OUTPUT has the same function for both operations, so the end of each write statement sends
    // the buffer to the screen. INPUT has nothing to send, and its flush does nothing.
    const Binding bindings[] = {
        {"OUTPUT", OUTPUT, MODE_OUTPUT, CONSOLEWRITE, CONSOLEWRITE, STD_OUTPUT_HANDLE},
        {"INPUT", INPUT, MODE_INPUT, CONSOLEREAD, CONSOLENOFLUSH, STD_INPUT_HANDLE},
    };
    for (const Binding& b : bindings) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.stream.MODE, b.mode);
        EXPECT_EQ(b.stream.OPENFUNC, &CONSOLEOPEN);
        EXPECT_EQ(b.stream.INOUTFUNC, b.inout);
        EXPECT_EQ(b.stream.FLUSHFUNC, b.flush);
        EXPECT_EQ(b.stream.CLOSEFUNC, &CONSOLECLOSE);
        EXPECT_EQ(b.stream.HANDLE, GetStdHandle(b.handle));
    }
    EXPECT_EQ(OUTPUT.NAME[0], 0);
    // The first byte is the string's length: 2, for CR and LF.
    EXPECT_EQ(OUTPUT.LINEEND[0], 2);

    fake::Forget();
    // Stands for a code page changed since the set-up. The finalisation must bring back 850, the
    // saved value, and make no other call.
    fake::windows.outputCP = 1252;
    CONSOLEFINAL();
    EXPECT_EQ(Join(fake::Log()), Join({"SetConsoleOutputCP(850)"}));
}

TEST(ConsoleSetUp, OpenAndCloseOperations)
{
    // The mode asked for before the open and the mode and functions expected after it.
    struct OpenCase {
        bool outputIsConsole;
        int32_t requested;
        int32_t mode;
        TEXTFUNC inout;
        TEXTFUNC flush;
    };
    const OpenCase cases[] = {
        {true, MODE_OUTPUT, MODE_OUTPUT, CONSOLEWRITE, CONSOLEWRITE},
        {true, MODE_INPUT, MODE_INPUT, CONSOLEREAD, CONSOLENOFLUSH},
        {true, MODE_INOUT, MODE_INPUT, CONSOLEREAD, CONSOLENOFLUSH},
        // Output that is no console is flushed a whole line at a time.
        {false, MODE_OUTPUT, MODE_OUTPUT, CONSOLEWRITE, CONSOLEWRITELINES},
        {false, MODE_INPUT, MODE_INPUT, CONSOLEREAD, CONSOLENOFLUSH},
    };
    fake::ResetConsole(WIDTH, HEIGHT, WINDOW, COORD{1, 1}, ATTRIBUTES);
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.outputIsConsole ? "console" : "no console");
        // Set by hand, so both choices are covered without a second console set-up. CONSOLEOPEN
        // must rely on this flag, since it may make no console call.
        OUTPUTISCONSOLE = c.outputIsConsole;
        TEXTREC t;
        ASSIGNCRT(t);
        EXPECT_EQ(t.MODE, MODE_CLOSED);
        EXPECT_EQ(t.OPENFUNC, &CONSOLEOPEN);
        fake::Forget();
        // The open reads the wanted mode from the record, so this has to come after ASSIGNCRT,
        // which leaves the stream closed. MODE_INOUT is turned into MODE_INPUT.
        t.MODE = c.requested;
        CONSOLEOPEN(t);
        EXPECT_TRUE(fake::Log().empty()) << "no console call";
        EXPECT_EQ(t.MODE, c.mode);
        EXPECT_EQ(t.INOUTFUNC, c.inout);
        EXPECT_EQ(t.FLUSHFUNC, c.flush);
        EXPECT_EQ(t.CLOSEFUNC, &CONSOLECLOSE);
        CONSOLECLOSE(t);
        EXPECT_EQ(t.MODE, MODE_CLOSED);
    }
}

// A console whose queries fail (standard output no console): the zeroed
// record gives attribute 0 and window bounds of 1.
TEST(ConsoleSetUp, FailedQueryLeavesZeroedRecord)
{
    fake::ResetRedirected();
    InitialiseModule();
    EXPECT_EQ(TEXTATTR, 0);
    EXPECT_EQ(WINDMINX, 1u);
    EXPECT_EQ(WINDMINY, 1u);
    EXPECT_EQ(WINDMAXX, 1u);
    EXPECT_EQ(WINDMAXY, 1u);
}

// ---- Standard output that is no console: the bytes go to the handle -----

// Each line reaches the handle in one WriteFile, made by the write
// statement that ends it: a version number written a character a statement
// and the prompt written as a string, then the exit's flush.
TEST(ConsoleRedirected, EachLineInOneWriteWhenItsLineEndIsWritten)
{
    fake::ResetRedirected();
    InitialiseModule();
    EXPECT_EQ(OUTPUT.FLUSHFUNC, &CONSOLEWRITELINES);
    fake::Forget();
    // The flush after each statement finds no line end in the buffer and leaves the characters
    // there.
    for (char c : std::string("1.234.567")) {
        WRITECHAR(OUTPUT, uint8_t(c));
        WRITEEND(OUTPUT);
    }
    EXPECT_EQ(INOUTRES, 0);
    EXPECT_EQ(fake::windows.written, "") << "no part of a line before its end";
    WRITELNEND(OUTPUT);
    EXPECT_EQ(fake::windows.written, "1.234.567\r\n");
    WRITESTRING(OUTPUT, "Press any key to continue", 25);
    WRITELNEND(OUTPUT);
    FLUSHTEXT(OUTPUT);
    EXPECT_EQ(INOUTRES, 0);
    EXPECT_EQ(fake::windows.written, "1.234.567\r\nPress any key to continue\r\n");
    // Checks the number and size of the writes, not just the joined text: 9 + 2 = 11 bytes for the
    // version line and 25 + 2 = 27 for the prompt. The final flush finds an empty buffer and adds
    // no third write.
    std::vector<DWORD> counts;
    for (const fake::Call& call : fake::windows.calls) {
        if (call.function == "WriteFile") {
            EXPECT_EQ(call.handle, fake::STDOUT);
            counts.push_back(call.count);
        }
    }
    EXPECT_EQ(counts, (std::vector<DWORD>{11, 27}));
}

// What follows the last line end waits for its own; the exit's flush (the
// in-out operation) writes whatever is held, so nothing is lost.
TEST(ConsoleRedirected, PartOfALineWaitsAndTheExitFlushWritesIt)
{
    fake::ResetRedirected();
    InitialiseModule();
    // Ten bytes: the first seven, "2.936" and its CR LF, go out, and the last three, "1.2", are
    // held.
    WRITESTRING(OUTPUT, "2.936\r\n1.2", 10);
    WRITEEND(OUTPUT);
    EXPECT_EQ(fake::windows.written, "2.936\r\n");
    // The held bytes are now the whole content of the buffer, so the next character is stored
    // right behind them.
    EXPECT_EQ(OUTPUT.BUFPOS, 3u);
    WRITECHAR(OUTPUT, '3');
    WRITEEND(OUTPUT);
    EXPECT_EQ(fake::windows.written, "2.936\r\n");
    FLUSHTEXT(OUTPUT);
    EXPECT_EQ(INOUTRES, 0);
    EXPECT_EQ(fake::windows.written, "2.936\r\n1.23");
    // One write for the finished line and one for the final flush. The statement that added '3'
    // made none.
    EXPECT_EQ(fake::Calls("WriteFile").size(), 2u);
}

TEST(ConsoleRedirected, BytesGoToTheHandleWithCrLf)
{
    fake::ResetRedirected();
    InitialiseModule();
    for (char c : std::string("2.936")) {
        WRITECHAR(OUTPUT, uint8_t(c));
        WRITEEND(OUTPUT);
    }
    WRITELNEND(OUTPUT);
    // Longer than the 256-byte buffer, so part of this line has to leave before its line end is
    // written. Only the joined text is checked here, not how many writes it took.
    std::string bytes(300, 'x');
    WRITESTRING(OUTPUT, bytes.data(), 300);
    WRITELNEND(OUTPUT);
    FLUSHTEXT(OUTPUT);
    EXPECT_EQ(INOUTRES, 0);
    EXPECT_EQ(fake::windows.written, "2.936\r\n" + bytes + "\r\n");
    // Neither cells nor the code page are touched when the output is a file or pipe; the bytes
    // pass through as they are.
    EXPECT_TRUE(fake::Calls("WriteConsoleOutputCharacterA").empty());
    EXPECT_TRUE(fake::Calls("SetConsoleOutputCP").empty());
}

// A Windows error code and the I/O result the program should see for it.
struct WriteErrorCase {
    DWORD windowsError;
    uint16_t ioResult;
};

TEST(ConsoleRedirected, FailedWriteStoresTheMappedError)
{
    // Some codes are translated and others pass through: disk full, 112 in Windows, becomes 101
    // and write fault, 29, becomes 160, while 6 and 232 keep their numbers.
    const WriteErrorCase cases[] = {
        {ERROR_INVALID_HANDLE, 6},
        {ERROR_DISK_FULL, 101},
        {ERROR_NO_DATA, 232},
        {ERROR_WRITE_FAULT, 160},
    };
    for (const WriteErrorCase& c : cases) {
        SCOPED_TRACE(c.windowsError);
        fake::ResetRedirected();
        InitialiseModule();
        // Set after the set-up, and acts on the next WriteFile. The first statement makes none, so
        // its error appears only at the line end.
        fake::windows.writeError = c.windowsError;
        WRITESTRING(OUTPUT, "Press", 5);
        EXPECT_EQ(INOUTRES, 0);
        WRITEEND(OUTPUT);
        EXPECT_EQ(INOUTRES, 0) << "nothing written before the line end";
        WRITELNEND(OUTPUT);
        EXPECT_EQ(INOUTRES, c.ioResult);
        // The buffer is emptied even though the write failed, so the same bytes are not sent again
        // by a later flush.
        EXPECT_EQ(OUTPUT.BUFPOS, 0u);
        // The result stays set until someone clears it, and must not be carried into the next
        // case.
        INOUTRES = 0;
    }
}

// ---- Line input ---------------------------------------------------------

std::vector<INPUT_RECORD> Typed(const std::string& keys)
{
    // Each character becomes a key press and a release. All use the same key code and scan code,
    // so line input has to go by the character alone, and has to ignore releases or it would see
    // everything twice.
    std::vector<INPUT_RECORD> events;
    for (char c : keys) {
        events.push_back(fake::KeyDown(0x41, 30, c));
        events.push_back(fake::KeyUp(0x41, 30, c));
    }
    return events;
}

// One line of typing, with the buffer, the echo and the cursor it must leave behind.
struct ReadCase {
    const char* name;
    // The value of CHECKEOF for this case: whether Ctrl+Z ends the input.
    bool checkEof;
    std::vector<INPUT_RECORD> events;
    std::string line; // the buffer afterwards
    std::string row1; // the echo on the window's first row
    COORD cursor;
};

// Both keys carry the character 0. They are defined before READCASES because that table copies
// them while it is being initialised.
const INPUT_RECORD F1 = fake::KeyDown(VK_F1, 59, 0);
const INPUT_RECORD SHIFT = fake::KeyDown(VK_SHIFT, 42, 0, SHIFT_PRESSED);

// In "backspace edits" the two backspaces blank the cells of c and b, then d takes b's cell, so
// the row reads "ad" and a space where c stood. Backspace on an empty line must not move past the
// start. When Ctrl+Z ends the input, the buffer gets the byte 0x1A in place of CR LF, the b and
// Enter behind it are not used, and the cursor stays after the a at (2,1).
const std::vector<ReadCase> READCASES = {
    {"plain line", false, Typed("ab\r"), "ab\r\n", "1ab111111111", {1, 2}},
    {"backspace edits", false, Typed("abc\b\bd\r"), "ad\r\n", "1ad 11111111", {1, 2}},
    {"backspace on an empty line", false, Typed("\b\bx\r"), "x\r\n", "1x1111111111", {1, 2}},
    {"keys without a character are ignored",
     false,
     {F1, SHIFT, fake::KeyDown('A', 30, 'a'), fake::KeyDown(VK_RETURN, 28, '\r')},
     "a\r\n",
     "1a1111111111",
     {1, 2}},
    {"Ctrl+Z without CHECKEOF is ignored",
     false,
     Typed("a\x1a"
           "b\r"),
     "ab\r\n",
     "1ab111111111",
     {1, 2}},
    {"Ctrl+Z with CHECKEOF ends input",
     true,
     Typed("a\x1a"
           "b\r"),
     "a\x1a",
     "1a1111111111",
     {2, 1}},
};

// Needed separately for this type, for the same reason as the one for WriteCase.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConsoleRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConsoleRead, Line)
{
    const ReadCase& c = GetParam();
    StartDefault({1, 1});
    // Has to follow StartDefault, which puts the program's globals back to their starting values.
    CHECKEOF = c.checkEof;
    fake::windows.events.assign(c.events.begin(), c.events.end());
    CONSOLEREAD(INPUT);
    CHECKEOF = false;
    // BUFEND is the number of bytes read; the buffer has no terminating zero to rely on. BUFPOS is
    // 0 so that reading begins at the first of them.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(INPUT.BUFFER), INPUT.BUFEND), c.line);
    EXPECT_EQ(INPUT.BUFPOS, 0u);
    EXPECT_EQ(fake::Rows()[1], c.row1);
    EXPECT_EQ(Cursor().X, c.cursor.X);
    EXPECT_EQ(Cursor().Y, c.cursor.Y);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleRead, ::testing::ValuesIn(READCASES),
                         CaseNameWithoutIndex());

TEST(ConsoleReadStream, ReadThroughTheStream)
{
    StartDefault({1, 1});
    std::vector<INPUT_RECORD> events = Typed("hi\r");
    fake::windows.events.assign(events.begin(), events.end());
    // Calls through the pointer that the set-up stored, as a read statement would. The 4 bytes are
    // h, i, CR and LF.
    INPUT.INOUTFUNC(INPUT);
    EXPECT_EQ(INPUT.BUFEND, 4u);
}

// ---- The break chain ----------------------------------------------------

bool Accepts(bool)
{
    return true;
}
bool Declines(bool)
{
    return false;
}
// Returns its argument, so a test can tell from the answer which value the event handler passed
// in.
bool AcceptsBreaks(bool isBreak)
{
    return isBreak;
}

TEST(BreakChain, SetUpRegistersOnce)
{
    StartDefault({1, 1});
    EXPECT_EQ(fake::Calls("SetConsoleCtrlHandler").size(), 1u);
    ASSERT_EQ(fake::windows.ctrlHandlers.size(), 1u);
    // Windows is given CTRLEVENTHANDLER, which then asks whatever is in BREAKHANDLERSLOT. Handlers
    // can thus be exchanged without a new registration.
    EXPECT_EQ(fake::windows.ctrlHandlers[0], &CTRLEVENTHANDLER);
}

// The slot before the call, the handler being installed, and the console calls expected from it.
struct SlotCase {
    const char* name;
    TCTRLBREAKHANDLER before;
    TCTRLBREAKHANDLER installed;
    std::vector<std::string> calls;
};

// Windows is called only when the slot changes between empty and filled. Exchanging one handler
// for another leaves the existing registration in place.
const std::vector<SlotCase> SLOTCASES = {
    {"empty to handler registers", nullptr, Accepts, {"SetConsoleCtrlHandler(routine,TRUE)"}},
    {"handler to handler makes no call", Declines, Accepts, {}},
    {"handler to none removes", Declines, nullptr, {"SetConsoleCtrlHandler(routine,FALSE)"}},
    {"none to none makes no call", nullptr, nullptr, {}},
};

TEST(BreakChain, SysSetCtrlBreakHandler)
{
    for (const SlotCase& c : SLOTCASES) {
        SCOPED_TRACE(c.name);
        fake::ResetConsole(WIDTH, HEIGHT, WINDOW, COORD{1, 1}, ATTRIBUTES);
        // Written directly, without the module's set-up, so the log holds nothing but the calls of
        // the function under test.
        BREAKHANDLERSLOT = c.before;
        if (c.before != nullptr) {
            // Keeps the fake in step with a filled slot, so that the removal case has a registered
            // routine to remove.
            fake::windows.ctrlHandlers.push_back(CTRLEVENTHANDLER);
        }
        // The old handler is returned, which lets the caller keep it and pass events on to it.
        EXPECT_EQ(SYSSETCTRLBREAKHANDLER(c.installed), c.before);
        EXPECT_EQ(BREAKHANDLERSLOT, c.installed);
        EXPECT_EQ(Join(fake::Log()), Join(c.calls));
    }
    // The slot is a global; left filled, it would answer events in later tests.
    BREAKHANDLERSLOT = nullptr;
}

// A control event and the answer expected from the installed chain.
struct EventCase {
    DWORD event;
    BOOL answer;
};

// Follows an event through both levels: CTRLEVENTHANDLER asks CONSOLEBREAKHANDLER, which declines
// because there is no previous handler and CHECKBREAK is true. FALSE makes Windows go on to its
// default handler, which ends the process.
TEST(BreakChain, InstalledChainDeclinesEveryEvent)
{
    StartDefault({1, 1});
    for (EventCase c : {EventCase{CTRL_C_EVENT, FALSE}, EventCase{CTRL_BREAK_EVENT, FALSE},
                        EventCase{CTRL_CLOSE_EVENT, FALSE}}) {
        EXPECT_EQ(CTRLEVENTHANDLER(c.event), c.answer) << c.event;
    }
    for (bool isBreak : {false, true}) {
        EXPECT_FALSE(CONSOLEBREAKHANDLER(isBreak));
    }
}

// The handler placed in the slot, the event type sent, and the answer that must come back to
// Windows.
struct HandlerCase {
    TCTRLBREAKHANDLER slot;
    DWORD event;
    BOOL answer;
};

// An empty slot answers FALSE; an installed handler gets bit 0 of the event
// type as its argument.
TEST(BreakChain, EventTypeBitZeroIsTheBreak)
{
    // The types 0, 1 and 2 are Ctrl+C, Ctrl+Break and close. Bit 0 is set only in 1, so
    // AcceptsBreaks answers TRUE there and FALSE for 2, which is nonzero but has bit 0 clear.
    const HandlerCase cases[] = {
        {nullptr, 0, FALSE},       {nullptr, 1, FALSE},      {nullptr, 2, FALSE},
        {Accepts, 0, TRUE},        {Accepts, 1, TRUE},       {Accepts, 2, TRUE},
        {Declines, 0, FALSE},      {Declines, 1, FALSE},     {Declines, 2, FALSE},
        {AcceptsBreaks, 0, FALSE}, {AcceptsBreaks, 1, TRUE}, {AcceptsBreaks, 2, FALSE},
    };
    for (const HandlerCase& c : cases) {
        BREAKHANDLERSLOT = c.slot;
        EXPECT_EQ(CTRLEVENTHANDLER(c.event), c.answer) << c.event;
    }
    BREAKHANDLERSLOT = nullptr;
}

// The previous handler, the CHECKBREAK setting and the kind of event, with the answer they lead
// to.
struct BreakHandlerCase {
    TCTRLBREAKHANDLER previous;
    bool checkBreak;
    bool isBreak;
    bool answer;
};

TEST(BreakChain, ConsoleBreakHandler)
{
    // A previous handler that accepts settles the matter. If there is none or it declines, the
    // answer is true just for a break while CHECKBREAK is false, which swallows the break; Ctrl+C
    // is declined with either setting. The AcceptsBreaks case shows that the previous handler
    // receives the same argument: it gets false and declines.
    const BreakHandlerCase cases[] = {
        {nullptr, true, true, false},        {nullptr, true, false, false},
        {nullptr, false, true, true},        {nullptr, false, false, false},
        {Accepts, true, true, true},         {Accepts, true, false, true},
        {Declines, true, true, false},       {Declines, false, true, true},
        {AcceptsBreaks, true, false, false},
    };
    for (const BreakHandlerCase& c : cases) {
        PREVBREAKHANDLER = c.previous;
        CHECKBREAK = c.checkBreak;
        EXPECT_EQ(CONSOLEBREAKHANDLER(c.isBreak), c.answer) << c.checkBreak << " " << c.isBreak;
    }
    // Puts back the values the set-up leaves, since both are globals shared with the other tests.
    PREVBREAKHANDLER = nullptr;
    CHECKBREAK = true;
}

} // namespace

// The console screen-buffer model: cells, attributes, clipping, scrolling,
// the cursor and processed text output.
#include "platform/vt/console-model-posix.h"
#include "tests/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using posix::Cell;
using posix::ScreenModel;
using posix::ScrollHint;

namespace {

std::u32string Row(const ScreenModel& m, int y)
{
    std::u32string s;
    for (int x = 0; x < m.Width(); ++x)
        s += m.At(x, y).ch == 0 ? U'.' : m.At(x, y).ch;
    return s;
}

void Put(ScreenModel& m, const std::string& text)
{
    std::u32string t(text.begin(), text.end());
    m.PutText(t.data(), t.size(), true, true);
}

void Fill(ScreenModel& m) // row y, column x holds 'a' + y, attribute x
{
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x) {
            char32_t c = U'a' + y;
            WORD a = WORD(x);
            m.WriteGlyphs(COORD{SHORT(x), SHORT(y)}, &c, 1);
            m.WriteAttributes(COORD{SHORT(x), SHORT(y)}, &a, 1);
        }
}

} // namespace

TEST(ScreenModel, StartsUnknownWithCursorHomeAndAttributes07)
{
    ScreenModel m;
    m.Reset(80, 24);
    EXPECT_EQ(m.Width(), 80);
    EXPECT_EQ(m.Height(), 24);
    EXPECT_EQ(m.Attributes(), 0x07);
    EXPECT_EQ(m.Cursor().X, 0);
    EXPECT_EQ(m.Cursor().Y, 0);
    EXPECT_EQ(m.At(79, 23).ch, U'\0');
    EXPECT_FALSE(m.Changed());
}

TEST(ScreenModel, CellsAtExplicitCoordinatesDoNotMoveTheCursor)
{
    ScreenModel m;
    m.Reset(10, 3);
    ASSERT_TRUE(m.SetCursor(COORD{2, 1}));
    const char32_t glyphs[] = U"xyz";
    const WORD attrs[] = {0x1F, 0x2E, 0x70};
    EXPECT_EQ(m.WriteGlyphs(COORD{4, 0}, glyphs, 3), 3);
    EXPECT_EQ(m.WriteAttributes(COORD{4, 0}, attrs, 3), 3);
    EXPECT_EQ(m.At(4, 0), (Cell{U'x', 0x1F}));
    EXPECT_EQ(m.At(6, 0), (Cell{U'z', 0x70}));
    EXPECT_EQ(m.At(7, 0).ch, U'\0');
    EXPECT_EQ(m.Cursor().X, 2);
    EXPECT_EQ(m.Cursor().Y, 1);
    EXPECT_TRUE(m.Changed());
}

TEST(ScreenModel, WritesRunOnToTheNextRowAndStopAtTheEndOfTheBuffer)
{
    ScreenModel m;
    m.Reset(4, 2);
    const char32_t glyphs[] = U"abcdefgh";
    EXPECT_EQ(m.WriteGlyphs(COORD{2, 0}, glyphs, 8), 6);
    EXPECT_EQ(Row(m, 0), U"..ab");
    EXPECT_EQ(Row(m, 1), U"cdef");
    WORD a[3] = {1, 2, 3};
    EXPECT_EQ(m.WriteAttributes(COORD{3, 1}, a, 3), 1);
    EXPECT_EQ(m.At(3, 1).attr, 1);
}

TEST(ScreenModel, WritesOutsideTheBufferAreRefused)
{
    ScreenModel m;
    m.Reset(4, 2);
    const char32_t c = U'x';
    EXPECT_EQ(m.WriteGlyphs(COORD{4, 0}, &c, 1), -1);
    EXPECT_EQ(m.WriteGlyphs(COORD{0, 2}, &c, 1), -1);
    EXPECT_EQ(m.WriteGlyphs(COORD{-1, 0}, &c, 1), -1);
    EXPECT_EQ(m.WriteGlyphs(COORD{0, 0}, &c, 0), 0);
    EXPECT_FALSE(m.SetCursor(COORD{4, 1}));
    EXPECT_FALSE(m.SetCursor(COORD{0, -1}));
    EXPECT_TRUE(m.SetCursor(COORD{3, 1}));
}

// The buffer's row y, column x holds 'a' + y in attribute x; then one
// ScrollConsoleScreenBuffer.
struct ScrollCase {
    const char* name;
    int width;
    int height;
    SMALL_RECT source;
    bool clipped;
    SMALL_RECT clip;
    COORD dest;
    Cell fill;
    bool accepted;
    std::vector<std::pair<int, std::u32string>> rows; // rows afterwards, by number
    std::vector<std::pair<COORD, Cell>> cells;        // cells afterwards
    bool scrollsChecked;
    std::vector<ScrollHint> scrolls; // the whole-row scrolls recorded
};

// gtest prints a parameter in test lists and failure messages: by its
// description, not as the bytes of the struct.
void PrintTo(const ScrollCase& c, std::ostream* os)
{
    *os << c.name;
}

// Laid out by hand, a field or two to a line: clang-format would give each
// field a line of its own.
// clang-format off
const ScrollCase kScrolls[] = {
    {"the window up one row with the fill's attribute; attributes move with the characters",
     5, 4, {0, 1, 4, 3}, true, {0, 0, 4, 3}, {0, 0}, {U' ', 0x1E}, true,
     {{0, U"bbbbb"}, {2, U"ddddd"}, {3, U"     "}},
     {{{0, 3}, {U' ', 0x1E}}, {{4, 3}, {U' ', 0x1E}}, {{3, 0}, {U'b', 3}}},
     true, {{0, 3, 1, {U' ', 0x1E}}}},
    {"inside a window of rows 1 to 4: rows 0 and 5 stay",
     3, 6, {0, 2, 2, 4}, true, {0, 1, 2, 4}, {0, 1}, {U'_', 7}, true,
     {{0, U"aaa"}, {1, U"ccc"}, {3, U"eee"}, {4, U"___"}, {5, U"fff"}},
     {},
     false, {}},
    {"the clip limits both the move and the fill",
     6, 6, {0, 0, 2, 2}, true, {0, 0, 3, 3}, {2, 2}, {U'#', 0x40}, true,
     {{0, U"###aaa"}, {1, U"###bbb"}, {2, U"##aacc"}},
     {{{2, 2}, {U'a', 0}},    // from (0, 0)
      {{3, 3}, {U'b', 1}},    // from (1, 1)
      {{4, 2}, {U'c', 4}},    // outside the clip: untouched
      {{4, 4}, {U'e', 4}},
      {{0, 2}, {U'#', 0x40}}, // not covered by the moved block: the fill
      {{1, 2}, {U'#', 0x40}},
      {{2, 4}, {U'e', 2}}},   // below the clip
     true, {}},               // no scroll of whole rows
    {"a source clipped to the buffer moves the destination with it",
     4, 4, {-2, 2, 3, 9}, false, {}, {-2, 0}, {U' ', 7}, true,
     {{0, U"cccc"}, {1, U"dddd"}, {2, U"    "}, {3, U"    "}},
     {},
     true, {{0, 3, 2, {U' ', 7}}}},
    {"a source wholly outside the buffer is refused",
     4, 4, {5, 0, 8, 3}, false, {}, {0, 0}, {U' ', 7}, false,
     {{0, U"aaaa"}, {3, U"dddd"}},
     {},
     true, {}},
    {"a scroll down is recorded with a negative count",
     2, 4, {0, 0, 1, 2}, false, {}, {0, 1}, {U'-', 7}, true,
     {{0, U"--"}, {1, U"aa"}, {3, U"cc"}},
     {},
     true, {{0, 3, -1, {U'-', 7}}}},
};
// clang-format on

class ScrollTable : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollTable, MovesClipsAndFillsAsTheTableSays)
{
    const ScrollCase& c = GetParam();
    ScreenModel m;
    m.Reset(c.width, c.height);
    Fill(m);
    ASSERT_EQ(m.Scroll(c.source, c.clipped ? &c.clip : nullptr, c.dest, c.fill), c.accepted);
    for (const auto& [y, text] : c.rows)
        EXPECT_EQ(Row(m, y), text) << "row " << y;
    for (const auto& [at, cell] : c.cells)
        EXPECT_EQ(m.At(at.X, at.Y), cell) << "cell " << at.X << "," << at.Y;
    if (!c.scrollsChecked)
        return;
    ASSERT_EQ(m.Scrolls().size(), c.scrolls.size());
    for (size_t i = 0; i < c.scrolls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.Scrolls()[i].top, c.scrolls[i].top);
        EXPECT_EQ(m.Scrolls()[i].bottom, c.scrolls[i].bottom);
        EXPECT_EQ(m.Scrolls()[i].count, c.scrolls[i].count);
        EXPECT_EQ(m.Scrolls()[i].fill, c.scrolls[i].fill);
    }
}

INSTANTIATE_TEST_SUITE_P(Scrolls, ScrollTable, ::testing::ValuesIn(kScrolls), CaseName());

// A row that a scroll brings in holds the fill in every cell, whichever
// cells are written later, one way or another, and wherever it moves.
TEST(ScreenModel, ARowBroughtInHoldsTheFillAroundWhatIsWrittenInIt)
{
    ScreenModel m;
    m.Reset(5, 3);
    Fill(m);
    const Cell fill{U'_', 0x1E};
    const SMALL_RECT window{0, 1, 4, 2};
    ASSERT_TRUE(m.Scroll(window, nullptr, COORD{0, 0}, fill));
    EXPECT_EQ(Row(m, 2), U"_____");
    const char32_t glyphs[] = U"xy";
    EXPECT_EQ(m.WriteGlyphs(COORD{1, 2}, glyphs, 2), 2);
    const WORD attr = 0x07;
    EXPECT_EQ(m.WriteAttributes(COORD{4, 2}, &attr, 1), 1);
    EXPECT_EQ(Row(m, 2), U"_xy__");
    EXPECT_EQ(m.At(0, 2), fill);
    EXPECT_EQ(m.At(2, 2), (Cell{U'y', 0x1E})); // the glyph written, the fill's attribute kept
    EXPECT_EQ(m.At(3, 2), fill);
    EXPECT_EQ(m.At(4, 2), (Cell{U'_', 0x07}));

    // Moved whole, and as a block of a few cells, which reads it cell by cell.
    ASSERT_TRUE(m.Scroll(window, nullptr, COORD{0, 0}, Cell{U' ', 0x07}));
    EXPECT_EQ(Row(m, 1), U"_xy__");
    EXPECT_EQ(Row(m, 2), U"     ");
    const SMALL_RECT block{2, 1, 4, 1};
    ASSERT_TRUE(m.Scroll(block, nullptr, COORD{0, 2}, Cell{U'-', 0x07}));
    EXPECT_EQ(Row(m, 1), U"_x---");
    EXPECT_EQ(Row(m, 2), U"y__  ");
    EXPECT_EQ(m.At(2, 2), (Cell{U'_', 0x07}));
    EXPECT_EQ(m.At(1, 2), fill);
}

TEST(ScreenModel, TextWrapsAtTheRightEdge)
{
    ScreenModel m;
    m.Reset(5, 3);
    Put(m, "abcdefg");
    EXPECT_EQ(Row(m, 0), U"abcde");
    EXPECT_EQ(Row(m, 1), U"fg...");
    EXPECT_EQ(m.Cursor().X, 2);
    EXPECT_EQ(m.Cursor().Y, 1);
}

TEST(ScreenModel, ALineExactlyAsWideAsTheBufferLeavesTheCursorOnTheNextRow)
{
    ScreenModel m;
    m.Reset(5, 3);
    Put(m, "abcde");
    EXPECT_EQ(m.Cursor().X, 0);
    EXPECT_EQ(m.Cursor().Y, 1);
    Put(m, "\r\n");
    EXPECT_EQ(m.Cursor().Y, 2); // an empty row below the line
}

TEST(ScreenModel, ControlCharacters)
{
    ScreenModel m;
    m.Reset(10, 3);
    Put(m, "\bab");
    EXPECT_EQ(m.Cursor().X, 2); // backspace at the left edge: nothing
    Put(m, "\b");
    EXPECT_EQ(m.Cursor().X, 1);
    EXPECT_EQ(m.At(1, 0).ch, U'b'); // not erased
    std::u32string bell = U"\a\a";
    EXPECT_EQ(m.PutText(bell.data(), bell.size(), true, true), 2);
    EXPECT_EQ(Row(m, 0), U"ab........");
    Put(m, "\r");
    EXPECT_EQ(m.Cursor().X, 0);
    EXPECT_EQ(m.Cursor().Y, 0);
    Put(m, "xyz\n");
    EXPECT_EQ(m.Cursor().X, 0); // a new line, as processed output does
    EXPECT_EQ(m.Cursor().Y, 1);
    Put(m, "a\tb");
    EXPECT_EQ(Row(m, 1), U"a       b.");
    EXPECT_EQ(m.At(3, 1).ch, U' ');
}

TEST(ScreenModel, OutputBelowTheLastRowScrollsTheWholeBuffer)
{
    ScreenModel m;
    m.Reset(4, 3);
    m.SetAttributes(0x1F);
    ASSERT_TRUE(m.SetCursor(COORD{0, 2}));
    Put(m, "ab\r\ncd");
    EXPECT_EQ(Row(m, 1), U"ab.."); // unknown cells move with the rest
    EXPECT_EQ(Row(m, 2), U"cd  ");
    EXPECT_EQ(m.At(3, 2).attr, 0x1F);
    EXPECT_EQ(m.Cursor().Y, 2);
    ASSERT_EQ(m.Scrolls().size(), 1u);
    EXPECT_EQ(m.Scrolls()[0].top, 0);
    EXPECT_EQ(m.Scrolls()[0].bottom, 2);
}

TEST(ScreenModel, ARunOf300CharactersFillsRowsWithoutASeam)
{
    ScreenModel m;
    m.Reset(80, 25);
    Put(m, std::string(300, 'x'));
    EXPECT_EQ(Row(m, 2), std::u32string(80, U'x'));
    EXPECT_EQ(Row(m, 3), std::u32string(60, U'x') + std::u32string(20, U'.'));
    EXPECT_EQ(m.Cursor().X, 60);
    EXPECT_EQ(m.Cursor().Y, 3);
}

TEST(ScreenModel, UnprocessedTextPutsEveryCharacterInACell)
{
    ScreenModel m;
    m.Reset(4, 2);
    std::u32string t = U"a\nb";
    m.PutText(t.data(), t.size(), false, true);
    EXPECT_EQ(m.At(1, 0).ch, U'\n');
    EXPECT_EQ(m.Cursor().X, 3);
}

TEST(ScreenModel, AnySizeGivesABufferOfAtLeastOneAndAtMostTheLargestCell)
{
    ScreenModel m;
    m.Reset(65535, 65535);
    EXPECT_EQ(m.Width(), ScreenModel::kMaxWidth);
    EXPECT_EQ(m.Height(), ScreenModel::kMaxHeight);
    m.Reset(0, -3);
    EXPECT_EQ(m.Width(), 1);
    EXPECT_EQ(m.Height(), 1);
    Put(m, "ab\r\n");
    EXPECT_EQ(Row(m, 0), U" ");
}

TEST(ScreenModel, WholeRowScrollsMoveRowsAndLaterWritesLandWhereTheyAreAsked)
{
    ScreenModel m;
    m.Reset(3, 5);
    Fill(m); // rows a..e
    SMALL_RECT middle{0, 2, 2, 3};
    SMALL_RECT clip{0, 1, 2, 3};
    ASSERT_TRUE(m.Scroll(middle, &clip, COORD{0, 1}, Cell{U'-', 7})); // rows 1..3 up one
    SMALL_RECT all{0, 0, 2, 3};
    ASSERT_TRUE(m.Scroll(all, nullptr, COORD{0, 1}, Cell{U'+', 7})); // rows 0..4 down one
    EXPECT_EQ(Row(m, 0), U"+++");
    EXPECT_EQ(Row(m, 1), U"aaa");
    EXPECT_EQ(Row(m, 2), U"ccc");
    EXPECT_EQ(Row(m, 3), U"ddd");
    EXPECT_EQ(Row(m, 4), U"---");
    const char32_t glyphs[] = U"xyzw";
    EXPECT_EQ(m.WriteGlyphs(COORD{2, 2}, glyphs, 4), 4);
    EXPECT_EQ(Row(m, 2), U"ccx");
    EXPECT_EQ(Row(m, 3), U"yzw");
    EXPECT_EQ(Row(m, 4), U"---");
}

// A scroll of all the rows moves where row 0 starts; one of some rows
// moves those rows.  Mixed, and round the buffer several times, each row
// holds what the rows moved one at a time hold (a row of the source that
// the moved rows leave takes the fill; one outside both stays), and a
// write lands in it.
TEST(ScreenModel, ScrollsOfAllRowsAndOfSomeLeaveEachRowWhereItBelongs)
{
    struct RowsScroll {
        int top, bottom, count; // rows top..bottom up by count, down when negative
    };
    constexpr RowsScroll kScrolls[] = {
        {0, 4, 1}, {0, 4, 2}, {1, 3, 1}, {0, 4, -1}, {2, 4, -2},
        {0, 4, 4}, {0, 3, 1}, {1, 4, 3}, {0, 4, -4}, {0, 4, 3},
    };
    constexpr int kWidth = 3, kHeight = 5;
    ScreenModel m;
    m.Reset(kWidth, kHeight);
    Fill(m);
    std::vector<std::u32string> rows;
    for (int y = 0; y < kHeight; ++y)
        rows.push_back(Row(m, y));
    char32_t fill = U'0';
    for (int round = 0; round < 3; ++round) {
        for (const RowsScroll& scroll : kScrolls) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", rows " << scroll.top
                                              << ".." << scroll.bottom << " by " << scroll.count);
            const int up = std::max(scroll.count, 0), down = std::max(-scroll.count, 0);
            const int sourceTop = scroll.top + up, sourceBottom = scroll.bottom - down;
            const SMALL_RECT source{0, SHORT(sourceTop), kWidth - 1, SHORT(sourceBottom)};
            const SMALL_RECT clip{0, SHORT(scroll.top), kWidth - 1, SHORT(scroll.bottom)};
            ASSERT_TRUE(
                m.Scroll(source, &clip, COORD{0, SHORT(sourceTop - scroll.count)}, Cell{fill, 7}));
            std::vector<std::u32string> moved = rows;
            for (int y = sourceTop; y <= sourceBottom; ++y)
                moved[y] = std::u32string(kWidth, fill);
            for (int y = sourceTop; y <= sourceBottom; ++y)
                moved[y - scroll.count] = rows[y];
            rows = moved;
            for (int y = 0; y < kHeight; ++y)
                ASSERT_EQ(Row(m, y), rows[y]) << "row " << y;
            fill = fill == U'9' ? U'0' : fill + 1;
        }
    }
    for (int y = 0; y < kHeight; ++y) {
        const char32_t mark = U'A' + y;
        ASSERT_EQ(m.WriteGlyphs(COORD{1, SHORT(y)}, &mark, 1), 1);
        rows[y][1] = mark;
    }
    for (int y = 0; y < kHeight; ++y)
        EXPECT_EQ(Row(m, y), rows[y]) << "row " << y;
}

TEST(ScreenModel, ConsecutiveScrollsOfTheSameRowsMergeIntoOne)
{
    ScreenModel m;
    m.Reset(4, 3);
    m.SetCursor(COORD{0, 2});
    m.ClearChanges();
    Put(m, "a\r\nb\r\n");
    ASSERT_EQ(m.Scrolls().size(), 1u);
    EXPECT_EQ(m.Scrolls()[0].count, 2);
    Put(m, "c\r\nd\r\ne\r\n"); // more than all rows counts as all of them
    ASSERT_EQ(m.Scrolls().size(), 1u);
    EXPECT_EQ(m.Scrolls()[0].count, 3);

    m.ClearChanges();
    SMALL_RECT all{0, 1, 3, 2};
    m.Scroll(all, nullptr, COORD{0, 0}, Cell{U' ', 0x07});
    m.Scroll(all, nullptr, COORD{0, 0}, Cell{U' ', 0x1F}); // another fill
    SMALL_RECT down{0, 0, 3, 1};
    m.Scroll(down, nullptr, COORD{0, 1}, Cell{U' ', 0x1F}); // another direction
    ASSERT_EQ(m.Scrolls().size(), 3u);
    EXPECT_EQ(m.Scrolls()[2].count, -1);
}

TEST(ScreenModel, TooManyDifferentScrollsAreDroppedAndSaidSo)
{
    ScreenModel m;
    m.Reset(2, 4);
    for (int i = 0; i < 100; ++i) {
        SMALL_RECT rows{0, SHORT(1 + i % 2), 1, 3};
        m.Scroll(rows, nullptr, COORD{0, SHORT(i % 2)}, Cell{U' ', 7});
    }
    EXPECT_TRUE(m.ScrollsLost());
    EXPECT_TRUE(m.Scrolls().empty());
    m.ClearChanges();
    EXPECT_FALSE(m.ScrollsLost());
    EXPECT_FALSE(m.Changed());
}

TEST(ScreenModel, TheListenerSeesTheRowsBeforeTheyScroll)
{
    struct Seen : posix::ScrollListener {
        std::u32string top;
        int count = 0;
        void BeforeScroll(const ScreenModel& m, const posix::ScrollHint& s) override
        {
            top = Row(m, s.top);
            count = s.count;
        }
    } seen;
    ScreenModel m;
    m.Reset(4, 2);
    m.SetScrollListener(&seen);
    Put(m, "abc\r\n");
    EXPECT_EQ(seen.count, 0); // the cursor went down: no scroll
    Put(m, "def\r\n");
    EXPECT_EQ(seen.top, U"abc.");
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(Row(m, 0), U"def.");
}

TEST(ScreenModel, OnlyRealChangesCount)
{
    ScreenModel m;
    m.Reset(4, 2);
    EXPECT_TRUE(m.SetCursor(COORD{0, 0}));
    EXPECT_FALSE(m.Changed()); // the cursor was there already
    const char32_t none = U'x';
    m.WriteGlyphs(COORD{1, 1}, &none, 0);
    EXPECT_FALSE(m.Changed());
    EXPECT_TRUE(m.SetCursor(COORD{1, 0}));
    EXPECT_TRUE(m.Changed());
}

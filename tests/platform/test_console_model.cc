// The console screen-buffer model: cells, attributes, clipping, scrolling,
// the cursor and processed text output.
#include "platform/console-model-posix.h"

#include <gtest/gtest.h>

#include <string>

using posix::Cell;
using posix::ScreenModel;

namespace {

// Unknown cells hold character 0 and come out as '.', so a test that wrote a real full stop could
// not tell the two apart. Attributes are not shown and need a check through At.
std::u32string Row(const ScreenModel& m, int y)
{
    std::u32string s;
    for (int x = 0; x < m.Width(); ++x)
        s += m.At(x, y).ch == 0 ? U'.' : m.At(x, y).ch;
    return s;
}

// Each char is widened by itself, without decoding UTF-8, so the text has to be ASCII. The first
// flag asks for processed output, in which control characters act instead of filling cells.
void Put(ScreenModel& m, const std::string& text)
{
    std::u32string t(text.begin(), text.end());
    m.PutText(t.data(), t.size(), true, true);
}

// The two values tell where a cell came from after a scroll: {'b', 1} started in row 1, column 1.
// The writes count as changes but leave the cursor where it was.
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
    // The cursor is put away from the origin and from the cells written below, so that a write
    // which moved or reset it would show.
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
    // From column 2 of row 0 there are 2 cells left in that row and 4 in the next, so 6 of the 8
    // characters fit. The result is the number written, and the rest is dropped without a scroll.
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
    // A start outside the buffer gives -1, which a caller can tell from the 0 of a valid start
    // with nothing to write. Column 4 is already outside a width of 4: a start is not carried over
    // to the next row, though a run is.
    EXPECT_EQ(m.WriteGlyphs(COORD{4, 0}, &c, 1), -1);
    EXPECT_EQ(m.WriteGlyphs(COORD{0, 2}, &c, 1), -1);
    EXPECT_EQ(m.WriteGlyphs(COORD{-1, 0}, &c, 1), -1);
    EXPECT_EQ(m.WriteGlyphs(COORD{0, 0}, &c, 0), 0);
    EXPECT_FALSE(m.SetCursor(COORD{4, 1}));
    EXPECT_FALSE(m.SetCursor(COORD{0, -1}));
    EXPECT_TRUE(m.SetCursor(COORD{3, 1}));
}

TEST(ScreenModel, ScrollWindowUpOneRowWithFillAttribute)
{
    ScreenModel m;
    m.Reset(5, 4);
    Fill(m);
    m.ClearChanges();
    SMALL_RECT src{0, 1, 4, 3};
    SMALL_RECT clip{0, 0, 4, 3};
    ASSERT_TRUE(m.Scroll(src, &clip, COORD{0, 0}, Cell{U' ', 0x1E}));
    EXPECT_EQ(Row(m, 0), U"bbbbb");
    EXPECT_EQ(Row(m, 2), U"ddddd");
    EXPECT_EQ(Row(m, 3), U"     ");
    EXPECT_EQ(m.At(0, 3).attr, 0x1E);
    EXPECT_EQ(m.At(4, 3).attr, 0x1E);
    EXPECT_EQ(m.At(3, 0).attr, 3); // attributes move with the characters
    ASSERT_EQ(m.Scrolls().size(), 1u);
    // The recorded range takes in source and destination together: rows 1 to 3 moved to 0 to 2, so
    // it is 0 to 3. A positive count means the rows went up.
    EXPECT_EQ(m.Scrolls()[0].top, 0);
    EXPECT_EQ(m.Scrolls()[0].bottom, 3);
    EXPECT_EQ(m.Scrolls()[0].count, 1);
    EXPECT_EQ(m.Scrolls()[0].fill, (Cell{U' ', 0x1E}));
}

TEST(ScreenModel, ScrollInsideAWindowLeavesRowsOutsideTheClipAlone)
{
    ScreenModel m;
    m.Reset(3, 6);
    Fill(m);
    // Window rows 1..4: rows 0 and 5 of the buffer stay.
    SMALL_RECT src{0, 2, 2, 4};
    SMALL_RECT clip{0, 1, 2, 4};
    // Rows 2 to 4 land on 1 to 3. Row 4 is the one source row that nothing moved onto, so it alone
    // gets the fill.
    ASSERT_TRUE(m.Scroll(src, &clip, COORD{0, 1}, Cell{U'_', 7}));
    EXPECT_EQ(Row(m, 0), U"aaa");
    EXPECT_EQ(Row(m, 1), U"ccc");
    EXPECT_EQ(Row(m, 3), U"eee");
    EXPECT_EQ(Row(m, 4), U"___");
    EXPECT_EQ(Row(m, 5), U"fff");
}

TEST(ScreenModel, ScrollClipLimitsBothTheMoveAndTheFill)
{
    ScreenModel m;
    m.Reset(6, 6);
    Fill(m);
    // Move the 3x3 block at (0,0) to (2,2), only inside columns/rows 0..3.
    SMALL_RECT src{0, 0, 2, 2};
    SMALL_RECT clip{0, 0, 3, 3};
    // The block would land on columns and rows 2 to 4, but the clip ends at 3, so just four cells
    // arrive. Source cells whose target is cut off are lost, yet their old places are still
    // filled. Cell (2,2) belongs to both source and destination and must end with the moved 'a',
    // not the fill.
    ASSERT_TRUE(m.Scroll(src, &clip, COORD{2, 2}, Cell{U'#', 0x40}));
    EXPECT_EQ(Row(m, 0), U"###aaa");
    EXPECT_EQ(Row(m, 1), U"###bbb");
    EXPECT_EQ(Row(m, 2), U"##aacc");
    EXPECT_EQ(m.At(2, 2), (Cell{U'a', 0})); // source (0,0)
    EXPECT_EQ(m.At(3, 3), (Cell{U'b', 1})); // source (1,1)
    EXPECT_EQ(m.At(4, 2), (Cell{U'c', 4})); // outside the clip: untouched
    EXPECT_EQ(m.At(4, 4), (Cell{U'e', 4}));
    EXPECT_EQ(m.At(0, 2), (Cell{U'#', 0x40})); // source not covered: fill
    EXPECT_EQ(m.At(1, 2), (Cell{U'#', 0x40}));
    EXPECT_EQ(m.At(2, 4), (Cell{U'e', 2})); // below the clip
    EXPECT_TRUE(m.Scrolls().empty());       // not a whole-row scroll
}

TEST(ScreenModel, ScrollSourceClippedToTheBufferMovesTheDestination)
{
    ScreenModel m;
    m.Reset(4, 4);
    Fill(m);
    SMALL_RECT src{-2, 2, 3, 9}; // clipped to 0..3 x 2..3, destination + (2, 0)
    // Cutting two columns off the left of the source shifts the destination from -2 to 0, so each
    // cell keeps its distance of travel. Without that shift the rows would land two columns too
    // far left.
    ASSERT_TRUE(m.Scroll(src, nullptr, COORD{-2, 0}, Cell{U' ', 7}));
    EXPECT_EQ(Row(m, 0), U"cccc");
    EXPECT_EQ(Row(m, 1), U"dddd");
    EXPECT_EQ(Row(m, 2), U"    ");
    EXPECT_EQ(Row(m, 3), U"    ");
    ASSERT_EQ(m.Scrolls().size(), 1u);
    EXPECT_EQ(m.Scrolls()[0].top, 0);
    EXPECT_EQ(m.Scrolls()[0].bottom, 3);
    EXPECT_EQ(m.Scrolls()[0].count, 2);

    SMALL_RECT outside{5, 0, 8, 3};
    // The source lies wholly to the right of the four columns, so nothing is left after clipping
    // and the call reports failure.
    EXPECT_FALSE(m.Scroll(outside, nullptr, COORD{0, 0}, Cell{U' ', 7}));
}

TEST(ScreenModel, ScrollDownIsRecordedWithANegativeCount)
{
    ScreenModel m;
    m.Reset(2, 4);
    Fill(m);
    SMALL_RECT src{0, 0, 1, 2};
    // Source and destination overlap, and the move goes down. A copy from the top row on would
    // overwrite 'b' with 'a' before reading it and leave 'a' in all the lower rows.
    ASSERT_TRUE(m.Scroll(src, nullptr, COORD{0, 1}, Cell{U'-', 7}));
    EXPECT_EQ(Row(m, 0), U"--");
    EXPECT_EQ(Row(m, 1), U"aa");
    EXPECT_EQ(Row(m, 3), U"cc");
    ASSERT_EQ(m.Scrolls().size(), 1u);
    EXPECT_EQ(m.Scrolls()[0].count, -1);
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
    // The wrap happens as soon as the last column is filled, not when the next character comes.
    // The line end that follows therefore starts from row 1 and goes on to row 2.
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
    // The result counts characters consumed, not cells written: both bells are taken although
    // neither changes the row.
    EXPECT_EQ(m.PutText(bell.data(), bell.size(), true, true), 2);
    EXPECT_EQ(Row(m, 0), U"ab........");
    Put(m, "\r");
    EXPECT_EQ(m.Cursor().X, 0);
    EXPECT_EQ(m.Cursor().Y, 0);
    Put(m, "xyz\n");
    EXPECT_EQ(m.Cursor().X, 0); // a new line, as processed output does
    EXPECT_EQ(m.Cursor().Y, 1);
    Put(m, "a\tb");
    // The tab goes to the next multiple of 8 and writes blanks on its way: 'a' is in column 0,
    // columns 1 to 7 become spaces and 'b' lands in column 8. The cells are overwritten, not
    // skipped, so none of them stays unknown.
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
    // The row brought in is filled with spaces in the current attributes, which is why this cell
    // is known although no text reached it.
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
    // 300 is 3 times 80 plus 60, so three rows are full and the run ends in column 60 of row 3.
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
    // Sizes are limited before use at both ends: anything too large becomes the maximum, and zero
    // or a negative size becomes 1, so there is a cell for the cursor.
    m.Reset(65535, 65535);
    EXPECT_EQ(m.Width(), ScreenModel::kMaxWidth);
    EXPECT_EQ(m.Height(), ScreenModel::kMaxHeight);
    m.Reset(0, -3);
    EXPECT_EQ(m.Width(), 1);
    EXPECT_EQ(m.Height(), 1);
    // In a single cell each printed character fills the last column of the last row, so it wraps
    // and scrolls itself out at once. What remains is the fill, a space.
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
    // After this the rows read a, c, d, -, e. The second scroll moves the first four down,
    // overwriting e, and fills row 0.
    ASSERT_TRUE(m.Scroll(middle, &clip, COORD{0, 1}, Cell{U'-', 7})); // rows 1..3 up one
    SMALL_RECT all{0, 0, 2, 3};
    ASSERT_TRUE(m.Scroll(all, nullptr, COORD{0, 1}, Cell{U'+', 7})); // rows 0..4 down one
    EXPECT_EQ(Row(m, 0), U"+++");
    EXPECT_EQ(Row(m, 1), U"aaa");
    EXPECT_EQ(Row(m, 2), U"ccc");
    EXPECT_EQ(Row(m, 3), U"ddd");
    EXPECT_EQ(Row(m, 4), U"---");
    const char32_t glyphs[] = U"xyzw";
    // The run starts in the last column of row 2 and has to go on in the row that is below it now,
    // whatever order the rows had before the scrolls.
    EXPECT_EQ(m.WriteGlyphs(COORD{2, 2}, glyphs, 4), 4);
    EXPECT_EQ(Row(m, 2), U"ccx");
    EXPECT_EQ(Row(m, 3), U"yzw");
    EXPECT_EQ(Row(m, 4), U"---");
}

TEST(ScreenModel, ConsecutiveScrollsOfTheSameRowsMergeIntoOne)
{
    ScreenModel m;
    m.Reset(4, 3);
    m.SetCursor(COORD{0, 2});
    m.ClearChanges();
    // The cursor is in the last row, so each line end scrolls by one. Both scrolls cover the same
    // rows with the same fill and direction, so they add up to one entry with count 2.
    Put(m, "a\r\nb\r\n");
    ASSERT_EQ(m.Scrolls().size(), 1u);
    EXPECT_EQ(m.Scrolls()[0].count, 2);
    Put(m, "c\r\nd\r\ne\r\n"); // more than all rows counts as all of them
    ASSERT_EQ(m.Scrolls().size(), 1u);
    // 2 and 3 more would be 5, but the count is capped at the 3 rows of the range, since nothing
    // older is left to move.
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
    // Even steps scroll rows 0 to 3 and odd steps rows 1 to 3, so no two neighbours share a range
    // and none can merge. The list grows until it passes its limit.
    for (int i = 0; i < 100; ++i) {
        SMALL_RECT rows{0, SHORT(1 + i % 2), 1, 3};
        m.Scroll(rows, nullptr, COORD{0, SHORT(i % 2)}, Cell{U' ', 7});
    }
    EXPECT_TRUE(m.ScrollsLost());
    // Once scrolls are lost the list is emptied rather than cut short: a partial list would lead a
    // reader to wrong row positions. ScrollsLost tells this apart from no scroll at all.
    EXPECT_TRUE(m.Scrolls().empty());
    m.ClearChanges();
    EXPECT_FALSE(m.ScrollsLost());
    EXPECT_FALSE(m.Changed());
}

TEST(ScreenModel, TheListenerSeesTheRowsBeforeTheyScroll)
{
    // This is declared before the model, which is given a pointer to it, and so outlives the
    // model. It copies the row inside the call because the text is gone from the buffer
    // afterwards.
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
    // Setting the cursor to its present place succeeds without counting as a change, so success
    // and change have to be asked for separately.
    EXPECT_FALSE(m.Changed()); // the cursor was there already
    const char32_t none = U'x';
    m.WriteGlyphs(COORD{1, 1}, &none, 0);
    EXPECT_FALSE(m.Changed());
    EXPECT_TRUE(m.SetCursor(COORD{1, 0}));
    EXPECT_TRUE(m.Changed());
}

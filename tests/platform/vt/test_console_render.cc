// What the renderer sends for the model's changes.
#include "platform/vt/render-plain-posix.h"
#include "platform/vt/render-posix.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using posix::Cell;
using posix::PlainRenderer;
using posix::ScreenModel;
using posix::VtRenderer;

namespace {

// A model of width x height with its cursor at `cursor`, and a renderer on
// a terminal of the same size that shows the model as it stands.
template <typename Renderer>
struct Screen {
    Screen(int width, int height, COORD cursor = {0, 0})
    {
        model.Reset(width, height);
        model.SetCursor(cursor);
        renderer.Reset(model, width, height);
    }

    // What the renderer sends for the changes since the last time.
    std::string Render()
    {
        std::string out;
        renderer.Render(model, out);
        return out;
    }

    // Text at the cursor, as processed output with wrapping.
    void Put(const std::string& text)
    {
        std::u32string t(text.begin(), text.end());
        model.PutText(t.data(), t.size(), true, true);
    }

    // Text put and drawn: the terminal shows it.
    void Show(const std::string& text)
    {
        Put(text);
        Render();
    }

    void Glyph(int x, int y, char32_t c, WORD attr = 0x07)
    {
        model.WriteGlyphs(COORD{SHORT(x), SHORT(y)}, &c, 1);
        model.WriteAttributes(COORD{SHORT(x), SHORT(y)}, &attr, 1);
    }

    ScreenModel model;
    Renderer renderer;
};

using VtScreen = Screen<VtRenderer>;
using PlainScreen = Screen<PlainRenderer>;

} // namespace

TEST(Renderer, NothingChangedPlacesOnlyTheCursor)
{
    VtScreen s(80, 24, COORD{4, 2});
    EXPECT_EQ(s.Render(), "\x1b[3;5H");
    EXPECT_EQ(s.Render(), ""); // the cursor is already there
}

// The frame that draws glyphs (each in attribute 0x07) at their places in
// a model of width x height, with the cursor then at cursor.
std::string CellsFrame(int width, int height, const std::vector<std::pair<COORD, char32_t>>& glyphs,
                       COORD cursor)
{
    VtScreen s(width, height);
    for (const auto& [at, glyph] : glyphs)
        s.Glyph(at.X, at.Y, glyph);
    s.model.SetCursor(cursor);
    return s.Render();
}

TEST(Renderer, CellsAreDrawnWithTheCursorHidden)
{
    EXPECT_EQ(CellsFrame(80, 24, {{{0, 23}, U'2'}, {{1, 23}, U'.'}}, {2, 23}),
              "\x1b[?25l\x1b[24;1H\x1b[0m2.\x1b[?25h");
}

TEST(Renderer, AfterTheLastColumnTheNextCellGetsAFullCursorPosition)
{
    EXPECT_EQ(CellsFrame(4, 2, {{{3, 0}, U'a'}, {{0, 1}, U'b'}}, {1, 1}),
              "\x1b[?25l\x1b[1;4H\x1b[0ma\x1b[2;1Hb\x1b[?25h");
}

TEST(Renderer, NonAsciiGlyphsAreUtf8AndRepositionAfterwards)
{
    EXPECT_EQ(CellsFrame(10, 1, {{{0, 0}, U'\u263A'}, {{1, 0}, U'x'}}, {0, 0}),
              "\x1b[?25l\x1b[1;1H\x1b[0m\xE2\x98\xBA\x1b[1;2Hx\x1b[1;1H\x1b[?25h");
}

TEST(Renderer, AttributesBecomeSixteenColourSgr)
{
    const std::pair<WORD, const char*> cases[] = {
        {0x07, "\x1b[0m"},
        {0x1E, "\x1b[0;93;44m"},  // bright yellow on blue
        {0xC1, "\x1b[0;34;101m"}, // blue on bright red
        {0x0F, "\x1b[0;97;40m"},
    };
    for (const auto& [attr, expected] : cases) {
        std::string out;
        VtRenderer::AppendSgr(attr, out);
        EXPECT_EQ(out, expected) << std::hex << attr;
    }
}

TEST(Renderer, AWholeWidthScrollIsARealScroll)
{
    VtScreen s(80, 24);
    SMALL_RECT src{0, 1, 79, 23};
    SMALL_RECT clip{0, 0, 79, 23};
    s.model.Scroll(src, &clip, COORD{0, 0}, Cell{U' ', 0x07});
    s.model.SetCursor(COORD{0, 23});
    // The unknown rows move with the terminal's own, and the row brought in
    // is blank in the default colours already: no cell is drawn.
    EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[0m\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H\x1b[?25h");
}

// The terminal's scroll brings the row in blank in the default colours; a
// fill of blanks or of cells that show nothing (0) in another attribute is
// drawn over it.
TEST(Renderer, AScrollFilledInAnotherAttributeRedrawsTheNewRow)
{
    for (char32_t fill : {U' ', U'\0'}) {
        SCOPED_TRACE(int(fill));
        VtScreen s(3, 3);
        SMALL_RECT src{0, 1, 2, 2};
        s.model.Scroll(src, nullptr, COORD{0, 0}, Cell{fill, 0x17});
        EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[0m\x1b[1;3r\x1b[3;1H\n\x1b[r"
                              "\x1b[3;1H\x1b[0;37;44m   \x1b[1;1H\x1b[?25h");
    }
}

TEST(Renderer, APartialWidthScrollIsRedrawnCellByCell)
{
    VtScreen s(4, 2);
    s.Glyph(0, 1, U'q');
    s.Render();
    SMALL_RECT src{0, 1, 1, 1};
    s.model.Scroll(src, nullptr, COORD{0, 0}, Cell{U' ', 0x07});
    const std::string out = s.Render();
    EXPECT_EQ(out.find("r"), std::string::npos); // no scroll region
    EXPECT_EQ(out, "\x1b[?25lq\x1b[2;1H  \x1b[1;1H\x1b[?25h");
}

TEST(Renderer, ScrollsBetweenTwoFramesAreOneTerminalScroll)
{
    VtScreen s(80, 24, COORD{0, 23});
    s.Put("a\r\nb\r\n");
    EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[0m\x1b[1;24r\x1b[24;1H\n\n\x1b[r"
                          "\x1b[22;1Ha\x1b[23;1Hb\x1b[24;1H\x1b[?25h");
}

// All the rows shown scroll out between two frames: the terminal scrolls by
// as many, so that what it showed (a shell's lines too) goes up into its
// scrollback instead of being drawn over, and the rows are drawn after.
TEST(Renderer, AScrollOfAllTheRowsScrollsThemAllOut)
{
    VtScreen s(4, 3, COORD{0, 2});
    s.Put("a\r\nb\r\nc\r\n");
    EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[0m\x1b[1;3r\x1b[3;1H\n\n\n\x1b[r"
                          "\x1b[1;1Hb\x1b[2;1Hc\x1b[3;1H\x1b[?25h");
}

TEST(Renderer, ASmallerTerminalShowsTheRowsThatHoldTheCursor)
{
    VtScreen s(6, 4);
    s.Show("l0\r\nl1\r\nl2\r\nl3");
    s.renderer.Resize(4, 2);
    // The last two rows on the terminal's two, nothing cleared.
    EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[1;1Hl2\x1b[2;1Hl3\x1b[?25h");
    // Scrolling the buffer scrolls what the terminal shows of it.
    s.Put("\r\nl4");
    EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[1;2r\x1b[2;1H\n\x1b[r\x1b[2;1Hl4\x1b[?25h");
    // The cursor going above what is shown takes the view with it: the
    // cells that differ are drawn over.
    s.model.SetCursor(COORD{0, 0});
    EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[1;2H1\x1b[2;2H2\x1b[1;1H\x1b[?25h");
}

TEST(Renderer, ALargerTerminalShowsTheWholeBufferAtItsTopLeft)
{
    VtScreen s(4, 2);
    s.Show("ab");
    s.renderer.Resize(10, 5);
    // The part beyond the buffer is blanked: what the terminal brought in
    // there is no cell of the buffer.
    EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[1;1Hab\x1b[1;5H\x1b[K\x1b[2;5H\x1b[K\x1b[3;1H\x1b[J"
                          "\x1b[1;3H\x1b[?25h");
    s.renderer.Resize(10, 5); // the same size again: nothing to do
    EXPECT_EQ(s.Render(), "");
}

TEST(Renderer, AfterForgetWhatTheProgramWroteIsDrawnAnew)
{
    VtScreen s(4, 2);
    s.Glyph(1, 1, U'q', 0x1E);
    s.Render();
    s.renderer.Forget();
    EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[2;2H\x1b[0;93;44mq\x1b[1;1H\x1b[?25h");
}

TEST(Renderer, ARedrawLeavesTheCellsBeforeTheProgramsStart)
{
    // The program started at the second row: the first is the shell's.
    // The program's rows are erased whole, which also takes back a mark that
    // a row wraps into the next, then drawn as the program has them; row 0
    // is left.
    VtScreen s(4, 3, COORD{0, 1});
    s.model.ClaimFrom(COORD{0, 1});
    s.Show("ab");
    s.renderer.Forget(); // the colours are not known either
    EXPECT_EQ(s.Render(),
              "\x1b[?25l\x1b[0m\x1b[2;1H\x1b[2Kab  \x1b[3;1H\x1b[2K    \x1b[2;3H\x1b[?25h");
    s.renderer.Resize(4, 2); // two rows shown: the shell's and the program's
    EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[2;1H\x1b[2Kab  \x1b[2;3H\x1b[?25h");
}

TEST(Renderer, ContinuedBelowTheShellsLinesDrawsNothingAgain)
{
    // With the shell's cursor on the last row (or, not known, the program's
    // there when it stopped), the shell's lines may have scrolled the
    // program's up: the program goes on from its cursor on the last row, and
    // the next line it writes scrolls the terminal.  Elsewhere the screen is
    // drawn anew where the program's rows still stand.
    struct Case {
        const char* name;
        const char* text;      // written before the stop
        int cursorRow;         // where the shell left the cursor
        const char* continued; // what the first frame sends
        const char* line;      // and the frame of the next line
    };
    const Case cases[] = {
        {"on the last row, not known", "ab\r\ncd\r\n", -1, "\x1b[3;1H",
         "\x1b[?25l\x1b[0m\x1b[1;3r\x1b[3;1H\n\x1b[r\x1b[2;1Hef\x1b[3;1H\x1b[?25h"},
        {"on the last row, reported", "ab\r\ncd\r\n", 2, "\x1b[3;1H",
         "\x1b[?25l\x1b[0m\x1b[1;3r\x1b[3;1H\n\x1b[r\x1b[2;1Hef\x1b[3;1H\x1b[?25h"},
        {"above it, the shell's on the last row", "ab\r\n", 2, "\x1b[3;1H",
         "\x1b[0m\n\x1b[?25l\x1b[2;1Hef\x1b[3;1H\x1b[?25h"},
        {"above it, not known", "ab\r\n", -1,
         "\x1b[?25l\x1b[0m\x1b[1;1H\x1b[2Kab  \x1b[2;1H\x1b[2K    \x1b[3;1H\x1b[2K    \x1b[2;1H"
         "\x1b[?25h",
         "\x1b[?25lef\x1b[3;1H\x1b[?25h"},
        {"on the last row, the shell's above it", "ab\r\ncd\r\n", 1,
         "\x1b[?25l\x1b[0m\x1b[1;1H\x1b[2Kab  \x1b[2;1H\x1b[2Kcd  \x1b[3;1H\x1b[2K    \x1b[3;1H"
         "\x1b[?25h",
         "\x1b[?25l\x1b[1;3r\x1b[3;1H\n\x1b[r\x1b[2;1Hef\x1b[3;1H\x1b[?25h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VtScreen s(4, 3);
        s.model.ClaimFrom(COORD{0, 0});
        s.Show(c.text);
        s.renderer.Continued(c.cursorRow);
        EXPECT_EQ(s.Render(), c.continued);
        s.Put("ef\r\n");
        EXPECT_EQ(s.Render(), c.line);
    }
}

TEST(Renderer, AfterForgetTheDefaultColoursAreSetAgain)
{
    VtScreen s(4, 2);
    s.Show("ab"); // drawn in the default colours
    s.renderer.Forget();
    EXPECT_EQ(s.Render(), "\x1b[?25l\x1b[1;1H\x1b[0mab\x1b[?25h");
}

TEST(Renderer, TooManyScrollsInOneFrameDrawTheCellsOver)
{
    VtScreen s(2, 4);
    for (int i = 0; i < 100; ++i) {
        SMALL_RECT rows{0, SHORT(1 + i % 2), 1, 3};
        s.model.Scroll(rows, nullptr, COORD{0, SHORT(i % 2)}, Cell{U' ', 7});
    }
    const std::string out = s.Render();
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << out; // never cleared
    EXPECT_EQ(out.find("r"), std::string::npos) << out;       // no scroll region
}

TEST(PlainRenderer, RowsArePlainTextEndedWithCrLf)
{
    PlainScreen s(10, 3, COORD{0, 2});
    s.Put("ab  \r\n\r\ncd");
    EXPECT_EQ(s.Render(), "ab\r\n\r\ncd"); // blanks at the end of a row are left out
    s.Put("  e");
    EXPECT_EQ(s.Render(), "  e");
    std::string out;
    s.renderer.Finish(out);
    EXPECT_EQ(out, "");
}

TEST(PlainRenderer, EveryRowScrolledOutBetweenTwoFramesIsPrinted)
{
    PlainScreen s(10, 3, COORD{0, 2});
    std::string want;
    for (int i = 0; i < 50; ++i) {
        std::string line = "line " + std::to_string(i);
        s.Put(line + "\r\n");
        want += line + "\r\n";
    }
    EXPECT_GT(s.renderer.Backlog(), 0u);
    EXPECT_EQ(s.Render(), want);
    EXPECT_EQ(s.renderer.Backlog(), 0u);
}

TEST(PlainRenderer, TheCursorGoingBackOnItsRowStartsTheLineAgain)
{
    PlainScreen s(10, 2);
    s.Put("abc");
    EXPECT_EQ(s.Render(), "abc");
    s.Put("\b\bX");
    EXPECT_EQ(s.Render(), "\raX");
    s.model.SetCursor(COORD{0, 0}); // back to the start of the row: a CR, nothing to reprint
    EXPECT_EQ(s.Render(), "\r");
}

TEST(PlainRenderer, ACellRewrittenOnAPrintedRowPrintsTheRowAnew)
{
    // The row printed, then changed before the frame that prints its end.
    PlainScreen s(10, 3);
    s.Show("abc");
    s.Put("\rX\n");
    EXPECT_EQ(s.Render(), "\rXbc\r\n");
    // A shorter text over a longer one: blanks cover what is gone.
    s.Show("long line");
    s.Put("\r         \rab\r\n");
    EXPECT_EQ(s.Render(), "\rab       \r\n");
}

// Found by fuzzing: after the cursor went back on its row, the cells the
// line showed past it were taken as not shown.
TEST(PlainRenderer, CellsShownPastTheCursorAreCoveredWhenTheyChange)
{
    PlainScreen s(10, 2);
    s.Show("abcd");
    s.Show("\b\b");
    // Changed past the cursor: printed on as far as the line shows, then a
    // CR and the line again up to the cursor.
    s.Glyph(3, 0, U'X');
    EXPECT_EQ(s.Render(), "cX\rab");
    // Blanked before the cursor: blanks cover the line.
    s.model.ClaimFrom(COORD{0, 0});
    EXPECT_EQ(s.Render(), "\r    \r");
    s.Put("\n");
    EXPECT_EQ(s.Render(), "\r\n");
}

TEST(PlainRenderer, WhereOutputProcessingAddsTheCrRowsEndWithLfAlone)
{
    PlainScreen s(10, 3);
    s.renderer.SetNewlineAddsReturn(true);
    s.Put("ab\r\ncd\r\n");
    EXPECT_EQ(s.Render(), "ab\ncd\n");
    // Found by fuzzing: a frame between a CR and its LF sent CR CR LF.
    // The CR waits for the next glyph.
    s.Put("ef");
    EXPECT_EQ(s.Render(), "ef");
    s.Put("\r");
    EXPECT_EQ(s.Render(), "");
    s.Put("\ngh");
    EXPECT_EQ(s.Render(), "\ngh");
    s.Put("\r");
    EXPECT_EQ(s.Render(), "");
    s.Put("X");
    EXPECT_EQ(s.Render(), "\rX");
}

TEST(PlainRenderer, AScrollDownKeepsTheLineOnTheBottomRow)
{
    // The line's row moves out at the bottom: the line goes on on the
    // bottom row, which now holds the row above, and is printed anew there,
    // the cell it showed past the cursor covered.
    PlainScreen s(10, 3, COORD{0, 2});
    s.Put("ab");
    EXPECT_EQ(s.Render(), "ab");
    const SMALL_RECT rows{0, 0, 9, 1};
    s.model.Scroll(rows, nullptr, COORD{0, 1}, posix::Cell{U' ', 0x07});
    s.Glyph(0, 2, U'c');
    s.model.SetCursor(COORD{1, 2});
    EXPECT_EQ(s.Render(), "\rc \rc");
}

TEST(PlainRenderer, AFrameBetweenAScrollAndTheCursorPlacedPrintsNoBlanks)
{
    // The console driver scrolls the window up, then places the cursor: a
    // frame may come in between, the cursor still where the last line ended,
    // on the blank row the scroll brought in.
    PlainScreen s(10, 3, COORD{0, 2});
    const std::string first = "2.936", second = "1.234.567";
    std::string out;
    auto write = [&](const std::string& text, int from) {
        for (size_t i = 0; i < text.size(); ++i) {
            s.Glyph(from + int(i), 2, char32_t(text[i]));
            s.model.SetCursor(COORD{SHORT(from + i + 1), 2});
            if (i == 2)
                out += s.Render();
        }
    };
    write(first, 0);
    const SMALL_RECT rows{0, 1, 9, 2}, window{0, 0, 9, 2};
    s.model.Scroll(rows, &window, COORD{0, 0}, posix::Cell{U' ', 0x07});
    out += s.Render();
    s.model.SetCursor(COORD{0, 2});
    write(second, 0);
    out += s.Render();
    EXPECT_EQ(out, "2.936\r\n1.234.567");
}

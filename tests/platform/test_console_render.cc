// What the renderer sends for the model's changes.
#include "platform/render-plain-posix.h"
#include "platform/render-posix.h"

#include <gtest/gtest.h>

#include <string>

using posix::Cell;
using posix::PlainRenderer;
using posix::ScreenModel;
using posix::VtRenderer;

namespace {

// Character and attribute are written separately, as the model has no call here that sets both.
// The cursor stays put, so the tests that draw with this set it themselves or expect it at home.
void Glyph(ScreenModel& m, int x, int y, char32_t c, WORD attr = 0x07)
{
    m.WriteGlyphs(COORD{SHORT(x), SHORT(y)}, &c, 1);
    m.WriteAttributes(COORD{SHORT(x), SHORT(y)}, &attr, 1);
}

void Put(ScreenModel& m, const std::string& text)
{
    std::u32string t(text.begin(), text.end());
    m.PutText(t.data(), t.size(), true, true);
}

// Rendering alters what the renderer believes the terminal shows, so a second call on an unchanged
// model gives an empty string. Tests call this to bring the terminal up to date even where they
// ignore the result.
std::string Render(posix::ScreenRenderer& r, ScreenModel& m)
{
    std::string out;
    r.Render(m, out);
    return out;
}

} // namespace

TEST(Renderer, NothingChangedPlacesOnlyTheCursor)
{
    ScreenModel m;
    m.Reset(80, 24);
    m.SetCursor(COORD{4, 2});
    VtRenderer r;
    r.Reset(m, m.Width(), m.Height());
    std::string out;
    r.Render(m, out);
    // Terminal positions count from 1 and name the row first, so column 4, row 2 becomes 3;5.
    EXPECT_EQ(out, "\x1b[3;5H");
    out.clear();
    r.Render(m, out);
    EXPECT_EQ(out, ""); // the cursor is already there
}

TEST(Renderer, CellsAreDrawnWithTheCursorHidden)
{
    ScreenModel m;
    m.Reset(80, 24);
    VtRenderer r;
    r.Reset(m, m.Width(), m.Height());
    Glyph(m, 0, 23, U'2');
    Glyph(m, 1, 23, U'.');
    m.SetCursor(COORD{2, 23});
    std::string out;
    r.Render(m, out);
    // The second cell needs neither a position nor colours, because the first left both right. The
    // terminal's cursor also ends at column 2, where the model has it, so no move precedes showing
    // it again.
    EXPECT_EQ(out, "\x1b[?25l\x1b[24;1H\x1b[0m2.\x1b[?25h");
}

TEST(Renderer, AttributesBecomeSixteenColourSgr)
{
    std::string out;
    VtRenderer::AppendSgr(0x07, out);
    EXPECT_EQ(out, "\x1b[0m");
    out.clear();
    // The low four bits are the foreground, the high four the background. The console has blue as
    // 1 and red as 4, SGR the other way round, so the two bits swap: 0xE is bright plus 6, giving
    // 90 + 3, and 1 gives 40 + 4.
    VtRenderer::AppendSgr(0x1E, out); // bright yellow on blue
    EXPECT_EQ(out, "\x1b[0;93;44m");
    out.clear();
    VtRenderer::AppendSgr(0xC1, out); // blue on bright red
    EXPECT_EQ(out, "\x1b[0;34;101m");
    out.clear();
    VtRenderer::AppendSgr(0x0F, out);
    // The black background is written out as 40, since a terminal's default background need not be
    // black. Just 0x07 as a whole stands for the default colours.
    EXPECT_EQ(out, "\x1b[0;97;40m");
}

TEST(Renderer, AfterTheLastColumnTheNextCellGetsAFullCursorPosition)
{
    ScreenModel m;
    m.Reset(4, 2);
    VtRenderer r;
    r.Reset(m, m.Width(), m.Height());
    Glyph(m, 3, 0, U'a');
    Glyph(m, 0, 1, U'b');
    m.SetCursor(COORD{1, 1});
    std::string out;
    r.Render(m, out);
    // After a character in the last column, terminals may hold the cursor there until the next one
    // arrives, so its place is not relied on and row 2 is addressed in full.
    EXPECT_EQ(out, "\x1b[?25l\x1b[1;4H\x1b[0ma\x1b[2;1Hb\x1b[?25h");
}

TEST(Renderer, NonAsciiGlyphsAreUtf8AndRepositionAfterwards)
{
    ScreenModel m;
    m.Reset(10, 1);
    VtRenderer r;
    r.Reset(m, m.Width(), m.Height());
    Glyph(m, 0, 0, U'\u263A');
    Glyph(m, 1, 0, U'x');
    std::string out;
    r.Render(m, out);
    // Terminals may differ on how wide such a glyph is. The position is sent again after it, so a
    // wrong width cannot shift the rest of the row.
    EXPECT_EQ(out, "\x1b[?25l\x1b[1;1H\x1b[0m\xE2\x98\xBA\x1b[1;2Hx\x1b[1;1H\x1b[?25h");
}

TEST(Renderer, AWholeWidthScrollIsARealScroll)
{
    ScreenModel m;
    m.Reset(80, 24);
    VtRenderer r;
    r.Reset(m, m.Width(), m.Height());
    SMALL_RECT src{0, 1, 79, 23};
    SMALL_RECT clip{0, 0, 79, 23};
    m.Scroll(src, &clip, COORD{0, 0}, Cell{U' ', 0x07});
    m.SetCursor(COORD{0, 23});
    std::string out;
    r.Render(m, out);
    // The unknown rows move with the terminal's own, and the row brought in
    // is blank in the default colours already: no cell is drawn.
    EXPECT_EQ(out, "\x1b[?25l\x1b[0m\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H\x1b[?25h");
}

TEST(Renderer, AScrollFilledInAnotherAttributeRedrawsTheNewRow)
{
    ScreenModel m;
    m.Reset(3, 3);
    VtRenderer r;
    r.Reset(m, m.Width(), m.Height());
    SMALL_RECT src{0, 1, 2, 2};
    m.Scroll(src, nullptr, COORD{0, 0}, Cell{U' ', 0x17});
    std::string out;
    r.Render(m, out);
    // The terminal brings in row 3 blank in the default colours, but the model wants 0x17 there.
    // The scroll is still used, and just that row is drawn again, as three coloured spaces.
    EXPECT_EQ(out, "\x1b[?25l\x1b[0m\x1b[1;3r\x1b[3;1H\n\x1b[r"
                   "\x1b[3;1H\x1b[0;37;44m   \x1b[1;1H\x1b[?25h");
}

TEST(Renderer, APartialWidthScrollIsRedrawnCellByCell)
{
    ScreenModel m;
    m.Reset(4, 2);
    VtRenderer r;
    r.Reset(m, m.Width(), m.Height());
    Glyph(m, 0, 1, U'q');
    std::string out;
    r.Render(m, out);
    out.clear();
    SMALL_RECT src{0, 1, 1, 1};
    m.Scroll(src, nullptr, COORD{0, 0}, Cell{U' ', 0x07});
    r.Render(m, out);
    // The text drawn has no letter r, so finding one would mean the sequence that sets or resets
    // the scroll region.
    EXPECT_EQ(out.find("r"), std::string::npos); // no scroll region
    EXPECT_EQ(out, "\x1b[?25lq\x1b[2;1H  \x1b[1;1H\x1b[?25h");
}

TEST(Renderer, ScrollsBetweenTwoFramesAreOneTerminalScroll)
{
    ScreenModel m;
    m.Reset(80, 24);
    m.SetCursor(COORD{0, 23});
    VtRenderer r;
    r.Reset(m, 80, 24);
    Put(m, "a\r\nb\r\n");
    // Two line ends merged into one scroll of 2, hence two line feeds in the region. 'a' was
    // written in row 24 and went up twice, so it is drawn in row 22, its final place, not where it
    // was first put.
    EXPECT_EQ(Render(r, m), "\x1b[?25l\x1b[0m\x1b[1;24r\x1b[24;1H\n\n\x1b[r"
                            "\x1b[22;1Ha\x1b[23;1Hb\x1b[24;1H\x1b[?25h");
}

TEST(Renderer, AScrollOfAllTheRowsIsDrawnOverInstead)
{
    ScreenModel m;
    m.Reset(4, 3);
    m.SetCursor(COORD{0, 2});
    VtRenderer r;
    r.Reset(m, 4, 3);
    Put(m, "a\r\nb\r\nc\r\n");
    // The scroll count equals the height, so no row on the terminal could be kept and scrolling
    // would save nothing. 'a' has already left the buffer and is not sent at all.
    EXPECT_EQ(Render(r, m), "\x1b[?25l\x1b[1;1H\x1b[0mb   \x1b[2;1Hc   \x1b[3;1H    "
                            "\x1b[3;1H\x1b[?25h");
}

TEST(Renderer, ASmallerTerminalShowsTheRowsThatHoldTheCursor)
{
    ScreenModel m;
    m.Reset(6, 4);
    VtRenderer r;
    r.Reset(m, 6, 4);
    Put(m, "l0\r\nl1\r\nl2\r\nl3");
    Render(r, m);
    r.Resize(4, 2);
    // Cleared, then the last two rows on the terminal's two.
    EXPECT_EQ(Render(r, m), "\x1b[?25l\x1b[H\x1b[2Jl2\x1b[2;1Hl3\x1b[?25h");
    // Scrolling the buffer scrolls what the terminal shows of it.
    Put(m, "\r\nl4");
    // The buffer scrolled all four of its rows, but the terminal shows the last two, so the region
    // is cut down to 1 to 2. Just the new row needs drawing.
    EXPECT_EQ(Render(r, m), "\x1b[?25l\x1b[1;2r\x1b[2;1H\n\x1b[r\x1b[2;1Hl4\x1b[?25h");
    // The cursor going above what is shown takes the view with it.
    m.SetCursor(COORD{0, 0});
    // The buffer now holds l1 to l4. Row 0 is above the view, which moves up to start there, and
    // the terminal is cleared and drawn again.
    EXPECT_EQ(Render(r, m), "\x1b[?25l\x1b[H\x1b[2Jl1\x1b[2;1Hl2\x1b[1;1H\x1b[?25h");
}

TEST(Renderer, ALargerTerminalShowsTheWholeBufferAtItsTopLeft)
{
    ScreenModel m;
    m.Reset(4, 2);
    VtRenderer r;
    r.Reset(m, 4, 2);
    Put(m, "ab");
    Render(r, m);
    r.Resize(10, 5);
    EXPECT_EQ(Render(r, m), "\x1b[?25l\x1b[H\x1b[2Jab\x1b[?25h");
    r.Resize(10, 5); // the same size again: nothing to do
    EXPECT_EQ(Render(r, m), "");
}

TEST(Renderer, AfterForgetEverythingIsDrawnAnew)
{
    ScreenModel m;
    m.Reset(4, 2);
    VtRenderer r;
    r.Reset(m, 4, 2);
    Glyph(m, 1, 1, U'q', 0x1E);
    Render(r, m);
    r.Forget();
    // The colours in force are unknown after Forget, so they are reset before the clear, which may
    // otherwise fill the screen with a leftover background. A resize does not lose them and sends
    // no such reset.
    EXPECT_EQ(Render(r, m),
              "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[2;2H\x1b[0;93;44mq\x1b[1;1H\x1b[?25h");
}

TEST(Renderer, TooManyScrollsInOneFrameRedrawEverything)
{
    ScreenModel m;
    m.Reset(2, 4);
    VtRenderer r;
    r.Reset(m, 2, 4);
    for (int i = 0; i < 100; ++i) {
        SMALL_RECT rows{0, SHORT(1 + i % 2), 1, 3};
        m.Scroll(rows, nullptr, COORD{0, SHORT(i % 2)}, Cell{U' ', 7});
    }
    std::string out = Render(r, m);
    // With the scrolls dropped, the renderer cannot tell which rows the terminal still has right,
    // so it clears and starts over.
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << out;
    EXPECT_EQ(out.find("r"), std::string::npos) << out; // no scroll region
}

TEST(PlainRenderer, RowsArePlainTextEndedWithCrLf)
{
    ScreenModel m;
    m.Reset(10, 3);
    m.SetCursor(COORD{0, 2});
    PlainRenderer r;
    r.Reset(m, 10, 3);
    Put(m, "ab  \r\n\r\ncd");
    EXPECT_EQ(Render(r, m), "ab\r\n\r\ncd"); // blanks at the end of a row are left out
    Put(m, "  e");
    // The two spaces are sent now that a character follows them. Had they been the end of the row,
    // they would have been held back.
    EXPECT_EQ(Render(r, m), "  e");
    std::string out;
    r.Finish(out);
    EXPECT_EQ(out, "");
}

TEST(PlainRenderer, EveryRowScrolledOutBetweenTwoFramesIsPrinted)
{
    ScreenModel m;
    m.Reset(10, 3);
    m.SetCursor(COORD{0, 2});
    PlainRenderer r;
    r.Reset(m, 10, 3);
    std::string want;
    for (int i = 0; i < 50; ++i) {
        std::string line = "line " + std::to_string(i);
        Put(m, line + "\r\n");
        want += line + "\r\n";
    }
    EXPECT_GT(r.Backlog(), 0u);
    EXPECT_EQ(Render(r, m), want);
    EXPECT_EQ(r.Backlog(), 0u);
}

TEST(PlainRenderer, TheCursorGoingBackOnItsRowStartsTheLineAgain)
{
    ScreenModel m;
    m.Reset(10, 2);
    PlainRenderer r;
    r.Reset(m, 10, 2);
    Put(m, "abc");
    EXPECT_EQ(Render(r, m), "abc");
    Put(m, "\b\bX");
    // Plain output has no cursor movement but the carriage return, so the row is printed again
    // from its start up to the cursor. The row is now aXc with the cursor on 'c', which is still
    // on the terminal and not repeated.
    EXPECT_EQ(Render(r, m), "\raX");
    m.SetCursor(COORD{0, 0}); // back to the start of the row: a CR, nothing to reprint
    EXPECT_EQ(Render(r, m), "\r");
}

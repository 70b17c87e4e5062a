// What the renderer sends for the model's changes.
#include "platform/render-posix.h"

#include <gtest/gtest.h>

using posix::Cell;
using posix::VtRenderer;
using posix::ScreenModel;

namespace {

// The character and the attribute go in by separate calls, one cell each; the default 0x07 is the
// attribute that AppendSgr sends as a bare reset.
void Glyph(ScreenModel& m, int x, int y, char32_t c, WORD attr = 0x07)
{
    m.WriteGlyphs(COORD{SHORT(x), SHORT(y)}, &c, 1);
    m.WriteAttributes(COORD{SHORT(x), SHORT(y)}, &attr, 1);
}

} // namespace

TEST(Renderer, NothingChangedPlacesOnlyTheCursor)
{
    ScreenModel m;
    m.Reset(80, 24);
    m.SetCursor(COORD{4, 2});
    VtRenderer r;
    // The model as it stands here is the starting point: its cells are not sent, only what changes
    // later.
    r.Reset(m, m.Width(), m.Height());
    std::string out;
    r.Render(m, out);
    // Model coordinates count from 0 as x, y, the escape from 1 as row;column: {4, 2} becomes 3;5.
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
    // The glyphs adjoin and share an attribute, so one move and one SGR serve both. Drawing ends
    // at column 2, where the model's cursor is, so no move follows.
    EXPECT_EQ(out, "\x1b[?25l\x1b[24;1H\x1b[0m2.\x1b[?25h");
}

TEST(Renderer, AttributesBecomeSixteenColourSgr)
{
    std::string out;
    VtRenderer::AppendSgr(0x07, out);
    EXPECT_EQ(out, "\x1b[0m");
    out.clear();
    VtRenderer::AppendSgr(0x1E, out); // bright yellow on blue
    // The low four bits are the foreground, the high four the background. Console colours have
    // blue as 1 and red as 4, SGR the reverse: 0xC1 gives 34 and 101.
    EXPECT_EQ(out, "\x1b[0;93;44m");
    out.clear();
    VtRenderer::AppendSgr(0xC1, out); // blue on bright red
    EXPECT_EQ(out, "\x1b[0;34;101m");
    out.clear();
    VtRenderer::AppendSgr(0x0F, out);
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
    // The x adjoins the first glyph yet gets its own move, so its place does not depend on how
    // wide the terminal drew that glyph.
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
    // Sends the q now, so that the second output holds only the scroll's effect.
    r.Render(m, out);
    out.clear();
    SMALL_RECT src{0, 1, 1, 1};
    m.Scroll(src, nullptr, COORD{0, 0}, Cell{U' ', 0x07});
    r.Render(m, out);
    EXPECT_EQ(out.find("r"), std::string::npos); // no scroll region
    // The first Render left the cursor at 1;1 and the attribute at 0x07, so q needs neither move
    // nor SGR; the two vacated cells become spaces.
    EXPECT_EQ(out, "\x1b[?25lq\x1b[2;1H  \x1b[1;1H\x1b[?25h");
}

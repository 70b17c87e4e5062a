// Draws a ScreenModel on a terminal: turns the model's changes into the
// bytes that bring the terminal to it, appended to a string; a renderer
// never writes anything itself.  VtRenderer uses escape sequences;
// PlainRenderer (render-plain-posix.h) serves terminals without cursor
// control.
#pragma once

#include "platform/vt/console-model-posix.h"

#include <string>
#include <vector>

namespace posix {

class ScreenRenderer {
public:
    virtual ~ScreenRenderer() = default;
    // What the terminal (columns x rows) shows is the model as it stands:
    // nothing is drawn.
    virtual void Reset(ScreenModel& model, int columns, int rows) = 0;
    // The terminal's size, when it changes.
    virtual void Resize(int columns, int rows) = 0;
    // What the terminal shows is no longer known (it was cleared or drawn
    // over): the next Render draws everything the program wrote.
    virtual void Forget() = 0;
    // The process was stopped and is continued: the shell has used the
    // terminal meanwhile, and left its cursor on row cursorRow (counted from
    // 0; -1 when not known).  As Forget, unless the renderer knows better.
    virtual void Continued(int /*cursorRow*/) { Forget(); }
    // Appends to out what brings the terminal to the model, then clears the
    // model's changes.
    virtual void Render(ScreenModel& model, std::string& out) = 0;
    // Bytes the renderer holds for the next Render already.
    virtual size_t Backlog() const { return 0; }
    // Appends what leaves the terminal as the process found it to go on:
    // default colours, the cursor shown.
    virtual void Finish(std::string& out) = 0;
    // Whether the terminal's output processing turns LF into CR LF.
    virtual void SetNewlineAddsReturn(bool) {}
};

// The model on a VT terminal.  The terminal shows a viewport of the model:
// all of it when the terminal is at least as large (the model at its
// top-left, blanks elsewhere), else the part that holds the cursor, which
// stays put while the cursor is inside it.
//
// One Render: scrolls recorded by the model become real terminal scrolls (a
// scroll region, LF or RI, the region reset); cells that differ from what
// the terminal shows are drawn with the cursor hidden, each run positioned
// with a full cursor position (CUP) after a cell in the terminal's last
// column or a non-ASCII glyph, so the terminal's deferred wrap and glyph
// widths never matter; then the cursor is placed where the model has it and
// shown again.  The screen is never cleared: after a move of the viewport
// or more scrolls than the model keeps, the cells that differ are drawn
// over; after a resize or a Forget, every cell the program wrote is drawn
// and the others are left as the terminal has them, so that what was there
// before the program started stays; a terminal grown past the buffer gets
// the part beyond it blanked.  A row that is the program's from its first
// column to its last is then erased (EL 2) before its cells are drawn: the
// erase takes back the terminal's mark that the row it draws over wraps
// into the next, which drawing over keeps, and which would join the two
// rows when the terminal reflows them on a resize.
//
// Continued after a stop, with the shell's cursor on the terminal's last
// row (or, where that is not known, with the program's there when it
// stopped): the shell's lines may have scrolled the program's rows up, into
// the scrollback, by as many rows as they took; drawn again where they stood
// they would stand twice, over the shell's lines.  The renderer then takes
// the terminal as showing what it drew, and the program goes on from its
// cursor put on the last row, below the shell's lines: the viewport stands
// that many rows lower on the terminal (offset_), its rows below the last
// one not shown, and each row the cursor goes down scrolls the terminal up
// one instead, until the viewport is back in its place.  Elsewhere the
// screen is drawn anew.
//
// Attribute 0x07 is the terminal's default colours (SGR 0); any other gets
// SGR 0 and the 16-colour codes of its foreground and background, the
// intensity bits choosing the bright colours.
class VtRenderer final : public ScreenRenderer {
public:
    void Reset(ScreenModel& model, int columns, int rows) override;
    void Resize(int columns, int rows) override;
    void Forget() override;
    void Continued(int cursorRow) override;
    void Render(ScreenModel& model, std::string& out) override;
    void Finish(std::string& out) override;

    static void AppendSgr(WORD attr, std::string& out);

private:
    bool FollowCursor(COORD cursor);
    void HideCursor(std::string& out);
    void SetColours(WORD attr, std::string& out);
    void MoveTo(int x, int y, std::string& out);
    void ApplyScroll(const ScrollHint& s, std::string& out);
    void DrawCells(const ScreenModel& model, std::string& out);
    // Scrolls the terminal up n rows (at most offset_) with the viewport
    // lower on it, which brings the viewport n rows closer to its place.
    void RaiseViewport(int n, std::string& out);
    // Erases row y (viewport coordinates) where the terminal's cells there
    // are not known and the model has every one of them.
    void EraseUnknownRow(const ScreenModel& model, int y, std::string& out);
    void BlankOutside(std::string& out);
    Cell& Shown(int x, int y) { return shown_[size_t(y) * visibleWidth_ + x]; }

    int modelWidth_ = 0;
    int modelHeight_ = 0;
    int columns_ = 0; // the terminal's size
    int rows_ = 0;
    int visibleWidth_ = 0; // the viewport: its size and the model cell at its top-left
    int visibleHeight_ = 0;
    int viewX_ = 0;
    int viewY_ = 0;
    std::vector<Cell> shown_; // what the viewport shows, by viewport coordinates
    int termX_ = -1;          // where the terminal's cursor is; -1 when not known
    int termY_ = -1;
    int cursorRow_ = -1; // the terminal row the last Render left the cursor on
    int offset_ = 0;     // terminal rows above the viewport's first (see above)
    int sgr_ = -1;       // attribute the terminal draws in; -1 when not known
    bool hidden_ = false;
    bool blankOutside_ = false; // the terminal outgrew the buffer: blank the rest
};

} // namespace posix

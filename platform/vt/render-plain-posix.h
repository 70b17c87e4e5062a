// Draws a ScreenModel on a terminal without cursor control (TERM unset,
// empty or dumb): the cells as plain text, row after row, each row ended
// with CR LF, and no escape sequence at all.
//
// The terminal's line follows one row of the model.  A row is printed once
// the cursor has gone below it, up to its last cell that is not blank, and
// the cursor's own row up to the cursor, less the blanks before it; when the
// cursor goes back on its row, a CR starts the line again, and when a cell
// the line shows has changed (also one past where the cursor now stands),
// the line is printed anew as far as it shows, then up to the cursor again
// after a CR where it went past it.  A row scrolled out of the model is printed before it goes, so
// that no line is lost.  What changes in rows above the line is not shown.
//
// Where the terminal's output processing turns LF into CR LF (onlcr), a row
// ends with LF alone, and a CR back to the line's start is sent only with
// the next glyph printed on the line, so that exactly CR LF arrives.
#pragma once

#include "platform/vt/render-posix.h"

namespace posix {

class PlainRenderer final : public ScreenRenderer, private ScrollListener {
public:
    // The fewest rows of the model it draws, whatever the terminal claims:
    // in a single row each line the program ends would be written over by
    // the next, which a terminal that only appends cannot show.  With two,
    // every line ended scrolls out and is printed, the prompt too.
    static constexpr int kMinRows = 2;

    // Also listens to the model's scrolls, for the rest of its life.
    void Reset(ScreenModel& model, int columns, int rows) override;
    void Resize(int, int) override {}
    void Forget() override {}
    void Render(ScreenModel& model, std::string& out) override;
    size_t Backlog() const override { return held_.size(); }
    void Finish(std::string&) override {}
    void SetNewlineAddsReturn(bool adds) override { lineEnd_ = adds ? "\n" : "\r\n"; }

private:
    void BeforeScroll(const ScreenModel& model, const ScrollHint& scroll) override;
    // Prints on from where the line stands to (x, y), y not above it.
    void PrintTo(const ScreenModel& model, int x, int y);
    // Brings the line to the row's first end cells, or further.
    void PrintLine(const ScreenModel& model, int end);
    void StartLineAgain();
    void PrintCells(const ScreenModel& model, int y, int from, int to);

    int row_ = 0;         // the model row the terminal's line shows
    int column_ = 0;      // the terminal's cursor on the line
    std::u32string line_; // the glyphs the line shows, from its start
    std::string held_;    // printed between two Renders
    const char* lineEnd_ = "\r\n";
    bool returnHeld_ = false; // a CR owed before the next glyph
};

} // namespace posix

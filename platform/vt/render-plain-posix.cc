#include "platform/vt/render-plain-posix.h"

#include "platform/text/utf8-posix.h"

#include <algorithm>

namespace posix {

namespace {

bool Blank(const Cell& cell)
{
    return cell.ch == 0 || cell.ch == U' ';
}

} // namespace

void PlainRenderer::Reset(ScreenModel& model, int, int)
{
    row_ = model.Cursor().Y;
    column_ = model.Cursor().X;
    line_.assign(size_t(column_), U' '); // what was there is taken as shown
    held_.clear();
    returnHeld_ = false;
    model.SetScrollListener(this);
}

void PlainRenderer::PrintCells(const ScreenModel& model, int y, int from, int to)
{
    if (from < to && returnHeld_) {
        held_ += '\r';
        returnHeld_ = false;
    }
    for (int x = from; x < to; ++x) {
        const char32_t c = model.At(x, y).ch;
        const char32_t glyph = c == 0 ? U' ' : c;
        AppendUtf8(held_, glyph);
        if (size_t(x) < line_.size())
            line_[size_t(x)] = glyph;
        else
            line_ += glyph;
    }
}

void PlainRenderer::PrintLine(const ScreenModel& model, int end)
{
    // Cells the line shows that the row no longer holds: the line is
    // printed anew from before the first, at least as far as the last, so
    // that what it showed is covered.
    int first = -1;
    int last = -1;
    for (size_t x = 0; x < line_.size(); ++x) {
        const char32_t c = model.At(int(x), row_).ch;
        if (line_[x] != (c == 0 ? U' ' : c)) {
            if (first < 0)
                first = int(x);
            last = int(x);
        }
    }
    if (first >= 0 && first < column_)
        StartLineAgain();
    end = std::max(end, last + 1);
    if (end > column_) {
        PrintCells(model, row_, column_, end);
        column_ = end;
    }
}

// The line keeps what it shows: a CR only moves back to its start.  Where
// output processing adds a CR to each LF, the CR waits for the next glyph,
// so that a line ended right after it does not get a second one.
void PlainRenderer::StartLineAgain()
{
    if (lineEnd_[0] == '\n')
        returnHeld_ = true;
    else
        held_ += '\r';
    column_ = 0;
}

void PlainRenderer::PrintTo(const ScreenModel& model, int x, int y)
{
    for (; row_ < y; ++row_) {
        int end = model.Width();
        while (end > 0 && Blank(model.At(end - 1, row_)))
            --end;
        // As far as the line shows it already, the row need not be printed
        // again, only what differs.
        if (size_t(end) <= line_.size())
            end = column_;
        PrintLine(model, end);
        returnHeld_ = false;
        held_ += lineEnd_;
        column_ = 0;
        line_.clear();
    }
    if (x < column_)
        StartLineAgain();
    // The cursor's row up to the cursor, less the blanks that end it: they
    // show nothing, and a frame may fall between a scroll and the call that
    // places the cursor, when the cursor still stands past the blanks of the
    // row just brought in.  Blanks once printed could not be taken back.
    int end = x;
    while (end > 0 && Blank(model.At(end - 1, row_)))
        --end;
    PrintLine(model, end);
    // Covering what the line showed took it past the cursor.
    if (column_ > x) {
        StartLineAgain();
        PrintLine(model, end);
    }
}

void PlainRenderer::Render(ScreenModel& model, std::string& out)
{
    const COORD cursor = model.Cursor();
    if (cursor.Y >= row_)
        PrintTo(model, cursor.X, cursor.Y);
    model.ClearChanges();
    out += held_;
    held_.clear();
}

void PlainRenderer::BeforeScroll(const ScreenModel& model, const ScrollHint& scroll)
{
    if (row_ < scroll.top || row_ > scroll.bottom)
        return;
    const int n = std::min(std::abs(scroll.count), scroll.bottom - scroll.top + 1);
    if (scroll.count < 0) { // down: the line's row moves down, or out at the bottom
        row_ = std::min(row_ + n, scroll.bottom);
        return;
    }
    if (row_ < scroll.top + n) {
        // The line's row goes: print up to the cursor, and at least the rows
        // that go.
        const COORD cursor = model.Cursor();
        if (cursor.Y >= row_)
            PrintTo(model, cursor.X, cursor.Y);
        if (row_ < scroll.top + n)
            PrintTo(model, 0, scroll.top + n);
    }
    row_ -= n;
}

} // namespace posix

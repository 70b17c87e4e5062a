/*
 * Turns the difference between a screen model and a remembered copy of the terminal into escape
 * sequences, appended to the caller's string. Reset takes the model as already displayed, and
 * Render then replays scrolls before it compares cells. The helpers share the remembered cells,
 * cursor position, colours and cursor visibility, and leave out sequences that would change
 * nothing. This holds only while the appended text reaches the terminal complete and in order.
 */
#include "render-posix.h"

#include "posix-internal.h"

#include <algorithm>

namespace posix {

namespace {

void AppendNumber(int n, std::string& out)
{
    char digits[12];
    int len = 0;
    // Digits come out lowest first, hence the buffer; testing after the first pass lets 0 yield
    // one digit. n must not be negative.
    do {
        digits[len++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0)
        out += digits[--len];
}

// Console colour bits are blue, green, red; SGR colour numbers red, green, blue.
int SgrColour(int consoleColour)
{
    // Swaps bits 0 and 2 and keeps green: 6 (green and red) becomes 3, 1 (blue) becomes 4.
    return ((consoleColour & 1) << 2) | (consoleColour & 2) | ((consoleColour & 4) >> 2);
}

} // namespace

void Renderer::AppendSgr(WORD attr, std::string& out)
{
    attr &= 0xFF;
    if (attr == 0x07) {
        out += "\x1b[0m";
        return;
    }
    // For example, 0x1E has foreground 14 and background 1, which gives ESC[0;93;44m.
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x0F;
    out += "\x1b[0;";
    AppendNumber((fg & 8 ? 90 : 30) + SgrColour(fg & 7), out);
    out += ';';
    AppendNumber((bg & 8 ? 100 : 40) + SgrColour(bg & 7), out);
    out += 'm';
}

void Renderer::Reset(const ScreenModel& model)
{
    width_ = model.Width();
    height_ = model.Height();
    shown_.resize(size_t(width_) * height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            shown_[size_t(y) * width_ + x] = model.At(x, y);
    termX_ = termY_ = -1;
    sgr_ = -1;
    hidden_ = false;
}

void Renderer::MoveTo(int x, int y, std::string& out)
{
    if (x == termX_ && y == termY_)
        return;
    out += "\x1b[";
    AppendNumber(y + 1, out);
    out += ';';
    AppendNumber(x + 1, out);
    out += 'H';
    termX_ = x;
    termY_ = y;
}

void Renderer::ApplyScroll(const ScrollHint& s, std::string& out)
{
    const int rows = s.bottom - s.top + 1;
    const int n = s.count > 0 ? s.count : -s.count;
    // Leaving shown_ unscrolled here makes the cell comparison in Render find the differences.
    if (n >= rows || s.top < 0 || s.bottom >= height_)
        return; // everything in the region is redrawn instead
    if (!hidden_) {
        out += "\x1b[?25l";
        hidden_ = true;
    }
    // Rows that a terminal scroll brings in are blank in the default colours.
    if (sgr_ != 0x07) {
        AppendSgr(0x07, out);
        sgr_ = 0x07;
    }
    out += "\x1b[";
    AppendNumber(s.top + 1, out);
    out += ';';
    AppendNumber(s.bottom + 1, out);
    out += 'r';
    termX_ = termY_ = -1; // DECSTBM homes the cursor
    const Cell blank{U' ', 0x07};
    auto row = [&](int y) { return shown_.begin() + std::ptrdiff_t(y) * width_; };
    if (s.count > 0) {
        MoveTo(0, s.bottom, out);
        out.append(size_t(n), '\n');
        // The copy must follow the terminal's shift: with top 2, bottom 10 and count 3, rows 5 to
        // 10 move to 2 to 7, and 8 to 10 become blank.
        std::copy(row(s.top + n), row(s.bottom + 1), row(s.top));
        std::fill(row(s.bottom + 1 - n), row(s.bottom + 1), blank);
    } else {
        MoveTo(0, s.top, out);
        for (int i = 0; i < n; ++i)
            out += "\x1bM";
        // Source and destination overlap with the destination lower down, so copying starts from
        // the end.
        std::copy_backward(row(s.top), row(s.bottom + 1 - n), row(s.bottom + 1));
        std::fill(row(s.top), row(s.top + n), blank);
    }
    out += "\x1b[r";
    termX_ = termY_ = -1;
}

void Renderer::Render(ScreenModel& model, std::string& out)
{
    if (model.Width() != width_ || model.Height() != height_) {
        // The terminal was resized: what it shows now is not known.
        width_ = model.Width();
        height_ = model.Height();
        // The filler makes cells compare as different, but only rows the model reports as changed
        // are compared.
        shown_.assign(size_t(width_) * height_, Cell{U'\xFFFF', 0xFFFF});
        termX_ = termY_ = -1;
    }
    for (const ScrollHint& s : model.Scrolls())
        ApplyScroll(s, out);
    if (model.AnyRowChanged()) {
        for (int y = 0; y < height_; ++y) {
            if (!model.RowChanged(y))
                continue;
            for (int x = 0; x < width_; ++x) {
                const Cell& want = model.At(x, y);
                Cell& have = shown_[size_t(y) * width_ + x];
                if (want == have)
                    continue;
                if (!hidden_) {
                    out += "\x1b[?25l";
                    hidden_ = true;
                }
                MoveTo(x, y, out);
                if (sgr_ != (want.attr & 0xFF)) {
                    AppendSgr(want.attr, out);
                    sgr_ = want.attr & 0xFF;
                }
                char32_t c = want.ch == 0 ? U' ' : want.ch;
                AppendUtf8(out, c);
                // Stores the model's cell, not the space drawn for a zero character, so that the
                // next comparison finds them equal.
                have = want;
                if (x + 1 < width_ && c < 0x80)
                    termX_ = x + 1;
                else
                    termX_ = termY_ = -1;
            }
        }
    }
    // Only after the scrolls and row flags have been used.
    model.ClearChanges();
    COORD cursor = model.Cursor();
    MoveTo(cursor.X, cursor.Y, out);
    if (hidden_) {
        out += "\x1b[?25h";
        hidden_ = false;
    }
}

void Renderer::Finish(std::string& out)
{
    out += "\x1b[0m\x1b[?25h";
    sgr_ = 0x07;
    hidden_ = false;
}

} // namespace posix

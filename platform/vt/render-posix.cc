#include "platform/vt/render-posix.h"

#include "platform/text/utf8-posix.h"

#include <algorithm>

namespace posix {

namespace {

void AppendNumber(int n, std::string& out)
{
    char digits[12];
    int len = 0;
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
    return ((consoleColour & 1) << 2) | (consoleColour & 2) | ((consoleColour & 4) >> 2);
}

// A terminal cell whose content is not known (after a resize or a Forget):
// it shows what the terminal has there, which may be the user's own text.
const Cell kNotKnown{0, 0xFFFF};

// Whether a terminal cell showing `shown` shows `want`.  A cell the program
// never wrote (ch 0) is left as the terminal has it, unless the terminal
// shows something drawn there before: that is taken back with a blank.
bool Shows(const Cell& shown, const Cell& want)
{
    if (want.ch == 0)
        return shown.ch == 0 || (shown.ch == U' ' && shown.attr == want.attr);
    return shown == want;
}

// The origin of a viewport `visible` cells long over `size` cells that
// keeps `at` inside, moving as little as it can from `origin`.
int Follow(int origin, int at, int visible, int size)
{
    if (at < origin)
        origin = at;
    if (at >= origin + visible)
        origin = at - visible + 1;
    return std::clamp(origin, 0, size - visible);
}

const Cell kBlank{U' ', 0x07};

} // namespace

void VtRenderer::AppendSgr(WORD attr, std::string& out)
{
    attr &= 0xFF;
    if (attr == 0x07) {
        out += "\x1b[0m";
        return;
    }
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x0F;
    out += "\x1b[0;";
    AppendNumber((fg & 8 ? 90 : 30) + SgrColour(fg & 7), out);
    out += ';';
    AppendNumber((bg & 8 ? 100 : 40) + SgrColour(bg & 7), out);
    out += 'm';
}

void VtRenderer::Reset(ScreenModel& model, int columns, int rows)
{
    modelWidth_ = model.Width();
    modelHeight_ = model.Height();
    columns_ = std::max(columns, 1);
    rows_ = std::max(rows, 1);
    visibleWidth_ = std::min(columns_, modelWidth_);
    visibleHeight_ = std::min(rows_, modelHeight_);
    viewX_ = viewY_ = 0;
    FollowCursor(model.Cursor());
    shown_.resize(size_t(visibleWidth_) * visibleHeight_);
    for (int y = 0; y < visibleHeight_; ++y)
        for (int x = 0; x < visibleWidth_; ++x)
            Shown(x, y) = model.At(viewX_ + x, viewY_ + y);
    termX_ = termY_ = -1;
    sgr_ = -1;
    hidden_ = false;
}

// Someone else has drawn on the terminal: neither its cells nor its colours,
// its cursor's place or whether the cursor shows are known any more.  The
// next Render draws every cell the program wrote, and leaves the others.
void VtRenderer::Forget()
{
    offset_ = 0;
    std::fill(shown_.begin(), shown_.end(), kNotKnown);
    termX_ = termY_ = -1;
    sgr_ = -1;
    hidden_ = false;
}

void VtRenderer::Continued(int cursorRow)
{
    const int lastRow = rows_ - 1;
    if (cursorRow_ < 0 || (cursorRow >= 0 ? cursorRow != lastRow : cursorRow_ != lastRow)) {
        Forget();
        return;
    }
    offset_ += lastRow - cursorRow_;
    termX_ = termY_ = -1;
    sgr_ = -1;
    hidden_ = false;
}

void VtRenderer::RaiseViewport(int n, std::string& out)
{
    n = std::min(n, offset_);
    if (n <= 0)
        return;
    SetColours(0x07, out); // rows a terminal scroll brings in take the current background
    MoveTo(0, rows_ - 1 - offset_, out);
    out.append(size_t(n), '\n');
    offset_ -= n;
    // The viewport rows now brought onto the terminal are its new blank rows.
    for (int y = std::max(0, rows_ - offset_ - n); y < std::min(visibleHeight_, rows_ - offset_);
         ++y)
        std::fill(&Shown(0, y), &Shown(0, y) + visibleWidth_, kBlank);
    termX_ = 0;
    termY_ = rows_ - 1 - offset_;
}

void VtRenderer::Resize(int columns, int rows)
{
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    if (columns == columns_ && rows == rows_)
        return;
    columns_ = columns;
    rows_ = rows;
    offset_ = 0;
    visibleWidth_ = std::min(columns_, modelWidth_);
    visibleHeight_ = std::min(rows_, modelHeight_);
    shown_.assign(size_t(visibleWidth_) * visibleHeight_, kNotKnown);
    termX_ = termY_ = -1;
    // What the terminal brings into the part beyond the buffer (its scrolled
    // off lines, ours among them) is blanked.
    blankOutside_ = columns_ > modelWidth_ || rows_ > modelHeight_;
}

void VtRenderer::BlankOutside(std::string& out)
{
    HideCursor(out);
    SetColours(0x07, out); // erased cells take the current background
    if (columns_ > modelWidth_)
        for (int y = 0; y < visibleHeight_; ++y) {
            MoveTo(modelWidth_, y, out);
            out += "\x1b[K";
        }
    if (rows_ > modelHeight_) {
        MoveTo(0, modelHeight_, out);
        out += "\x1b[J";
    }
    blankOutside_ = false;
}

bool VtRenderer::FollowCursor(COORD cursor)
{
    const int x = Follow(viewX_, cursor.X, visibleWidth_, modelWidth_);
    const int y = Follow(viewY_, cursor.Y, visibleHeight_, modelHeight_);
    const bool moved = x != viewX_ || y != viewY_;
    viewX_ = x;
    viewY_ = y;
    return moved;
}

void VtRenderer::HideCursor(std::string& out)
{
    if (!hidden_) {
        out += "\x1b[?25l";
        hidden_ = true;
    }
}

void VtRenderer::SetColours(WORD attr, std::string& out)
{
    if (sgr_ != (attr & 0xFF)) {
        AppendSgr(attr, out);
        sgr_ = attr & 0xFF;
    }
}

void VtRenderer::MoveTo(int x, int y, std::string& out)
{
    if (x == termX_ && y == termY_)
        return;
    out += "\x1b[";
    AppendNumber(y + offset_ + 1, out);
    out += ';';
    AppendNumber(x + 1, out);
    out += 'H';
    termX_ = x;
    termY_ = y;
}

void VtRenderer::ApplyScroll(const ScrollHint& s, std::string& out)
{
    // The rows of the scroll that the viewport shows, in terminal rows.
    const int top = std::max(s.top, viewY_) - viewY_;
    const int bottom = std::min(s.bottom, viewY_ + visibleHeight_ - 1) - viewY_;
    const int height = bottom - top + 1;
    // A scroll up by as many rows as are shown, or more, still scrolls the
    // terminal, by that many: what it showed (the shell's lines above the
    // program's among them) goes up into its scrollback, as under any
    // output that scrolls, instead of being drawn over.  Down, nothing
    // shown moves into view, and a region of one row cannot be set: what
    // is shown is drawn over instead.
    if ((s.count < 0 && -s.count >= height) || height < 2)
        return;
    const int n = std::min(s.count > 0 ? s.count : -s.count, height);
    HideCursor(out);
    // Rows that a terminal scroll brings in are blank in the default colours.
    SetColours(0x07, out);
    out += "\x1b[";
    AppendNumber(top + 1, out);
    out += ';';
    AppendNumber(bottom + 1, out);
    out += 'r';
    termX_ = termY_ = -1; // DECSTBM homes the cursor
    auto row = [&](int y) { return shown_.begin() + std::ptrdiff_t(y) * visibleWidth_; };
    if (s.count > 0) {
        MoveTo(0, bottom, out);
        out.append(size_t(n), '\n');
        std::copy(row(top + n), row(bottom + 1), row(top));
        std::fill(row(bottom + 1 - n), row(bottom + 1), kBlank);
    } else {
        MoveTo(0, top, out);
        for (int i = 0; i < n; ++i)
            out += "\x1bM";
        std::copy_backward(row(top), row(bottom + 1 - n), row(bottom + 1));
        std::fill(row(top), row(top + n), kBlank);
    }
    out += "\x1b[r";
    termX_ = termY_ = -1;
}

void VtRenderer::EraseUnknownRow(const ScreenModel& model, int y, std::string& out)
{
    if (viewX_ != 0 || visibleWidth_ != columns_)
        return; // the terminal's row holds more than the model's cells
    for (int x = 0; x < visibleWidth_; ++x)
        if (Shown(x, y) != kNotKnown || model.At(x, viewY_ + y).ch == 0)
            return;
    HideCursor(out);
    SetColours(0x07, out); // erased cells take the current background
    MoveTo(0, y, out);
    out += "\x1b[2K";
}

void VtRenderer::DrawCells(const ScreenModel& model, std::string& out)
{
    // Rows of a viewport lower on the terminal than its place may lie below
    // the terminal's last row.
    for (int y = 0; y < std::min(visibleHeight_, rows_ - offset_); ++y) {
        if (Shown(0, y) == kNotKnown)
            EraseUnknownRow(model, y, out);
        for (int x = 0; x < visibleWidth_; ++x) {
            const Cell& want = model.At(viewX_ + x, viewY_ + y);
            Cell& have = Shown(x, y);
            if (Shows(have, want))
                continue;
            HideCursor(out);
            MoveTo(x, y, out);
            SetColours(want.attr, out);
            const char32_t c = want.ch == 0 ? U' ' : want.ch;
            AppendUtf8(out, c);
            have = want;
            if (x + 1 < columns_ && c < 0x80)
                termX_ = x + 1;
            else
                termX_ = termY_ = -1;
        }
    }
}

void VtRenderer::Render(ScreenModel& model, std::string& out)
{
    if (offset_ > 0) {
        // Scrolls of the model happen with the viewport in its place; a
        // cursor below the terminal's last row brings it there.
        if (!model.Scrolls().empty() || model.ScrollsLost())
            RaiseViewport(offset_, out);
        else
            RaiseViewport(model.Cursor().Y - viewY_ + offset_ - (rows_ - 1), out);
    }
    // The terminal's cells stay where they are when the view moves or
    // scrolls were lost: the cells that differ are drawn over instead.
    const bool moved = FollowCursor(model.Cursor());
    if (!moved && !model.ScrollsLost())
        for (const ScrollHint& s : model.Scrolls())
            ApplyScroll(s, out);
    DrawCells(model, out);
    if (blankOutside_)
        BlankOutside(out);
    model.ClearChanges();
    const COORD cursor = model.Cursor();
    MoveTo(cursor.X - viewX_, cursor.Y - viewY_, out);
    cursorRow_ = cursor.Y - viewY_ + offset_;
    if (hidden_) {
        out += "\x1b[?25h";
        hidden_ = false;
    }
}

void VtRenderer::Finish(std::string& out)
{
    out += "\x1b[0m\x1b[?25h";
    sgr_ = 0x07;
    hidden_ = false;
}

} // namespace posix

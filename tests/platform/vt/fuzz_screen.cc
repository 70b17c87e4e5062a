// The screen model under any sequence of console calls, drawn by both
// renderers, whose output is replayed on small terminal models of this
// file: a VT terminal (cursor position, colours, scroll regions, erasing,
// deferred wrap) and a plain one that knows only CR and LF.  After every
// frame the VT terminal shows each cell the program wrote, in its colours,
// with the cursor where the model has it; the plain terminal's line shows
// the cursor's row as far as it shows anything, and each line it ended the
// row it printed; neither renderer sends anything the terminal does not
// know.
//
// The input: three bytes give the buffer's and the terminal's sizes, then
// each call is an operation byte and its operands.
#include "platform/text/utf8-posix.h"
#include "platform/vt/render-plain-posix.h"
#include "platform/vt/render-posix.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using posix::Cell;
using posix::ScreenModel;

// The characters of a renderer's UTF-8 output.
std::u32string Characters(const std::string& bytes)
{
    std::u32string chars;
    posix::Utf8Decoder decoder;
    decoder.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), chars);
    decoder.Finish(chars);
    return chars;
}

// What a cell of the VT terminal holds before anything is drawn on it.
constexpr Cell kBefore{U'#', 0x5A};

// A VT terminal of columns x rows cells: what it shows after the bytes it
// was sent.
class VtTerminal {
public:
    void Resize(int columns, int rows)
    {
        std::vector<Cell> cells(size_t(columns) * rows, kBefore);
        for (int y = 0; y < std::min(rows, rows_); ++y)
            for (int x = 0; x < std::min(columns, columns_); ++x)
                cells[size_t(y) * columns + x] = At(x, y);
        cells_ = cells;
        columns_ = columns;
        rows_ = rows;
        x_ = std::min(x_, columns - 1);
        y_ = std::min(y_, rows - 1);
        top_ = 0;
        bottom_ = rows - 1;
        pendingWrap_ = false;
    }
    // Someone else draws over the whole terminal.
    void Scribble() { std::fill(cells_.begin(), cells_.end(), kBefore); }

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int X() const { return x_; }
    int Y() const { return y_; }
    bool CursorShown() const { return shown_; }
    const Cell& At(int x, int y) const { return cells_[size_t(y) * columns_ + x]; }

    void Play(const std::string& bytes)
    {
        const std::u32string chars = Characters(bytes);
        for (size_t i = 0; i < chars.size(); ++i) {
            const char32_t c = chars[i];
            if (c == 0x1B) {
                i = Escape(chars, i + 1);
            } else if (c == U'\r') {
                x_ = 0;
                pendingWrap_ = false;
            } else if (c == U'\n') {
                Down();
            } else {
                FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != posix::kReplacementCharacter);
                Print(c);
            }
        }
    }

private:
    Cell& CellAt(int x, int y) { return cells_[size_t(y) * columns_ + x]; }

    void Print(char32_t c)
    {
        if (pendingWrap_) {
            x_ = 0;
            Down();
        }
        CellAt(x_, y_) = Cell{c, attr_};
        if (x_ + 1 < columns_)
            ++x_;
        else
            pendingWrap_ = true;
    }

    // Rows top..bottom up by one (down when up is false), a blank row in.
    void ScrollRegion(bool up)
    {
        auto row = [&](int y) { return cells_.begin() + std::ptrdiff_t(y) * columns_; };
        if (up) {
            std::copy(row(top_ + 1), row(bottom_ + 1), row(top_));
            std::fill(row(bottom_), row(bottom_ + 1), Cell{U' ', Background()});
        } else {
            std::copy_backward(row(top_), row(bottom_), row(bottom_ + 1));
            std::fill(row(top_), row(top_ + 1), Cell{U' ', Background()});
        }
    }

    void Down()
    {
        pendingWrap_ = false;
        if (y_ == bottom_)
            ScrollRegion(true);
        else if (y_ + 1 < rows_)
            ++y_;
    }

    // Erased and scrolled-in cells take the background of the colours.
    WORD Background() const { return WORD((attr_ & 0xF0) | 0x07); }

    // The sequence after an Esc at chars[i]; answers the index of its last
    // character.
    size_t Escape(const std::u32string& chars, size_t i)
    {
        FUZZ_CHECK(i < chars.size());
        if (chars[i] == U'M') { // RI
            pendingWrap_ = false;
            if (y_ == top_)
                ScrollRegion(false);
            else if (y_ > 0)
                --y_;
            return i;
        }
        FUZZ_CHECK(chars[i] == U'[');
        std::u32string params;
        for (++i; i < chars.size() && chars[i] >= 0x30 && chars[i] <= 0x3F; ++i)
            params += chars[i];
        FUZZ_CHECK(i < chars.size());
        Control(params, chars[i]);
        return i;
    }

    static std::vector<int> Numbers(const std::u32string& params)
    {
        std::vector<int> numbers(1, -1);
        for (char32_t c : params) {
            if (c == U';') {
                numbers.push_back(-1);
            } else {
                FUZZ_CHECK(c >= U'0' && c <= U'9');
                numbers.back() = std::max(numbers.back(), 0) * 10 + int(c - U'0');
                FUZZ_CHECK(numbers.back() < 100000);
            }
        }
        return numbers;
    }

    void Control(const std::u32string& params, char32_t final)
    {
        if (params == U"?25" && (final == U'l' || final == U'h')) {
            shown_ = final == U'h';
            return;
        }
        const std::vector<int> n = Numbers(params);
        auto arg = [&](size_t k, int otherwise) {
            return k < n.size() && n[k] > 0 ? n[k] : otherwise;
        };
        pendingWrap_ = false;
        switch (final) {
        case U'H':
            y_ = std::min(arg(0, 1), rows_) - 1;
            x_ = std::min(arg(1, 1), columns_) - 1;
            break;
        case U'r':
            top_ = arg(0, 1) - 1;
            bottom_ = std::min(arg(1, rows_), rows_) - 1;
            FUZZ_CHECK(top_ < bottom_);
            x_ = y_ = 0;
            break;
        case U'm':
            for (int v : n) {
                v = std::max(v, 0);
                if (v == 0)
                    attr_ = 0x07;
                else if (v >= 30 && v <= 37)
                    attr_ = WORD((attr_ & 0xF0) | Colour(v - 30));
                else if (v >= 90 && v <= 97)
                    attr_ = WORD((attr_ & 0xF0) | 8 | Colour(v - 90));
                else if (v >= 40 && v <= 47)
                    attr_ = WORD((attr_ & 0x0F) | Colour(v - 40) << 4);
                else if (v >= 100 && v <= 107)
                    attr_ = WORD((attr_ & 0x0F) | (8 | Colour(v - 100)) << 4);
                else
                    FUZZ_CHECK(!"an SGR code the terminal model knows");
            }
            break;
        case U'K': // to the end of the row, or the whole row
            FUZZ_CHECK(arg(0, 0) == 0 || arg(0, 0) == 2);
            std::fill(&CellAt(arg(0, 0) == 2 ? 0 : x_, y_), &CellAt(0, y_) + columns_,
                      Cell{U' ', Background()});
            break;
        case U'J':
            FUZZ_CHECK(arg(0, 0) == 0);
            std::fill(cells_.begin() + std::ptrdiff_t(y_) * columns_ + x_, cells_.end(),
                      Cell{U' ', Background()});
            break;
        default:
            FUZZ_CHECK(!"a control sequence the terminal model knows");
        }
    }

    // SGR colour numbers are red, green, blue; console colour bits blue,
    // green, red.
    static int Colour(int sgr) { return (sgr & 1) << 2 | (sgr & 2) | (sgr & 4) >> 2; }

    int columns_ = 0;
    int rows_ = 0;
    std::vector<Cell> cells_;
    int x_ = 0;
    int y_ = 0;
    int top_ = 0;
    int bottom_ = 0;
    WORD attr_ = 0x07;
    bool pendingWrap_ = false;
    bool shown_ = true;
};

// A terminal without cursor control: its current line, what came before it
// in lines of their own.
class PlainTerminal {
public:
    explicit PlainTerminal(bool newlineAddsReturn) : newlineAddsReturn_(newlineAddsReturn) {}

    const std::u32string& Line() const { return line_; }
    // The lines the last Play ended, in order.
    const std::vector<std::u32string>& Ended() const { return ended_; }

    void Play(const std::string& bytes)
    {
        const std::u32string chars = Characters(bytes);
        ended_.clear();
        for (size_t i = 0; i < chars.size(); ++i) {
            const char32_t c = chars[i];
            if (c == U'\r') {
                // Output processing that adds CR before LF sends CR LF for
                // LF, so a CR before an LF is one too many.
                FUZZ_CHECK(!newlineAddsReturn_ || i + 1 == chars.size() || chars[i + 1] != U'\n');
                x_ = 0;
            } else if (c == U'\n') {
                FUZZ_CHECK(newlineAddsReturn_ || x_ == 0);
                ended_.push_back(line_);
                line_.clear();
                x_ = 0;
            } else {
                FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != posix::kReplacementCharacter);
                if (line_.size() <= x_)
                    line_.resize(x_ + 1, U' ');
                line_[x_++] = c;
            }
        }
    }

private:
    bool newlineAddsReturn_;
    std::u32string line_;
    std::vector<std::u32string> ended_;
    size_t x_ = 0;
};

// A coordinate from one before the buffer to two past it.
SHORT Coordinate(FuzzInput& in, int size)
{
    return SHORT(in.Byte() % (size + 3) - 1);
}

// The characters of text: letters, blanks, wide and narrow non-ASCII
// glyphs, and the controls that processed output acts on.
constexpr char32_t kGlyphs[] = {U'a',  U'b',  U'c',  U' ',  U'Z',  U'.', U'\u00E9', U'\u4E2D',
                                U'\r', U'\n', U'\b', U'\t', U'\a', U'q', U'0',      U'W'};

char32_t Glyph(uint8_t byte, bool controls)
{
    const char32_t c = kGlyphs[byte % 16];
    return !controls && c < 0x20 ? U'?' : c;
}

// Each cell the program wrote that the terminal's viewport holds shows, and
// the cursor stands where the model has it.
void CheckVt(const ScreenModel& model, const VtTerminal& terminal)
{
    const COORD cursor = model.Cursor();
    FUZZ_CHECK(terminal.CursorShown());
    const int visibleWidth = std::min(terminal.Columns(), model.Width());
    const int visibleHeight = std::min(terminal.Rows(), model.Height());
    const int viewX = cursor.X - terminal.X();
    const int viewY = cursor.Y - terminal.Y();
    FUZZ_CHECK(viewX >= 0 && viewX + visibleWidth <= model.Width());
    FUZZ_CHECK(viewY >= 0 && viewY + visibleHeight <= model.Height());
    for (int y = 0; y < visibleHeight; ++y) {
        for (int x = 0; x < visibleWidth; ++x) {
            const Cell& want = model.At(viewX + x, viewY + y);
            const Cell& have = terminal.At(x, y);
            if (want.ch != 0)
                FUZZ_CHECK(have.ch == want.ch && have.attr == (want.attr & 0xFF));
        }
    }
}

// A line of the plain terminal holds what row y holds, as far as it shows
// anything; a line ended holds all of it.
void CheckLine(const ScreenModel& model, const std::u32string& line, int y, bool ended)
{
    FUZZ_CHECK(line.size() <= size_t(model.Width()));
    for (int x = 0; x < model.Width(); ++x) {
        const char32_t c = model.At(x, y).ch;
        if (size_t(x) < line.size())
            FUZZ_CHECK(line[size_t(x)] == (c == 0 ? U' ' : c));
        else if (ended)
            FUZZ_CHECK(c == 0 || c == U' ');
    }
}

// The plain terminal's line shows the cursor's row; the lines a frame ended
// without a scroll, the rows above it.
void CheckPlain(const ScreenModel& model, const PlainTerminal& terminal, bool scrolled)
{
    const int y = model.Cursor().Y;
    CheckLine(model, terminal.Line(), y, false);
    if (scrolled)
        return; // rows went as they were printed
    const std::vector<std::u32string>& ended = terminal.Ended();
    FUZZ_CHECK(ended.size() <= size_t(y));
    for (size_t i = 0; i < ended.size(); ++i)
        CheckLine(model, ended[i], y - int(ended.size() - i), true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in{data, size};
    const uint8_t sizes = in.Byte();
    const int width = 1 + sizes % 12;
    const int height = 1 + (sizes >> 4) % 8;
    int columns = 1 + in.Byte() % 16;
    int rows = 1 + in.Byte() % 10;
    const bool newlineAddsReturn = (sizes & 0x80) != 0;

    // One model for each renderer: a frame clears the changes it drew.
    ScreenModel vtModel, plainModel;
    vtModel.Reset(width, height);
    plainModel.Reset(width, height);
    posix::VtRenderer vt;
    posix::PlainRenderer plain;
    vt.Reset(vtModel, columns, rows);
    plain.Reset(plainModel, columns, rows);
    plain.SetNewlineAddsReturn(newlineAddsReturn);
    VtTerminal vtTerminal;
    vtTerminal.Resize(columns, rows);
    PlainTerminal plainTerminal(newlineAddsReturn);
    // The plain terminal's line follows the cursor's row until the cursor
    // goes up or a rectangle moves: then what it shows is rows above.
    bool plainFollows = true;

    auto both = [&](auto call) {
        call(vtModel);
        call(plainModel);
    };
    auto frame = [&] {
        std::string out;
        vt.Render(vtModel, out);
        vtTerminal.Play(out);
        CheckVt(vtModel, vtTerminal);
        out.clear();
        const bool scrolled = !plainModel.Scrolls().empty() || plainModel.ScrollsLost();
        plain.Render(plainModel, out);
        plainTerminal.Play(out);
        if (plainFollows)
            CheckPlain(plainModel, plainTerminal, scrolled);
    };

    for (int calls = 0; in.size > 0 && calls < 500; ++calls) {
        const uint8_t op = in.Byte();
        switch ((op & 0x0F) % 10) { // the high bits are flags
        case 0: {                   // WriteConsole
            const bool processed = (op & 0x10) != 0;
            std::u32string text(in.Byte() % 24, U' ');
            for (char32_t& c : text)
                c = Glyph(in.Byte(), processed);
            both(
                [&](ScreenModel& m) { m.PutText(text.data(), text.size(), processed, op & 0x20); });
            break;
        }
        case 1: { // WriteConsoleOutputCharacter
            const COORD at{Coordinate(in, width), Coordinate(in, height)};
            std::u32string glyphs(in.Byte() % 40, U' ');
            for (char32_t& c : glyphs)
                c = Glyph(in.Byte(), false);
            both([&](ScreenModel& m) { m.WriteGlyphs(at, glyphs.data(), glyphs.size()); });
            break;
        }
        case 2: { // WriteConsoleOutputAttribute
            const COORD at{Coordinate(in, width), Coordinate(in, height)};
            std::vector<WORD> attrs(in.Byte() % 40);
            for (WORD& a : attrs)
                a = in.Byte();
            both([&](ScreenModel& m) { m.WriteAttributes(at, attrs.data(), attrs.size()); });
            break;
        }
        case 3: { // SetConsoleCursorPosition
            const COORD at{Coordinate(in, width), Coordinate(in, height)};
            if (vtModel.Contains(at.X, at.Y) && at.Y < vtModel.Cursor().Y)
                plainFollows = false;
            both([&](ScreenModel& m) { m.SetCursor(at); });
            break;
        }
        case 4: { // SetConsoleTextAttribute
            const WORD attr = in.Byte();
            both([&](ScreenModel& m) { m.SetAttributes(attr); });
            break;
        }
        case 5: { // ScrollConsoleScreenBuffer
            SMALL_RECT source;
            source.Left = Coordinate(in, width);
            source.Top = Coordinate(in, height);
            source.Right = Coordinate(in, width);
            source.Bottom = Coordinate(in, height);
            SMALL_RECT clip;
            clip.Left = Coordinate(in, width);
            clip.Top = Coordinate(in, height);
            clip.Right = Coordinate(in, width);
            clip.Bottom = Coordinate(in, height);
            const COORD dest{Coordinate(in, width), Coordinate(in, height)};
            const Cell fill{Glyph(in.Byte(), false), in.Byte()};
            const bool clipped = (op & 0x10) != 0;
            plainFollows = false;
            both([&](ScreenModel& m) { m.Scroll(source, clipped ? &clip : nullptr, dest, fill); });
            break;
        }
        case 6: { // the console's first use
            const COORD at{Coordinate(in, width), Coordinate(in, height)};
            both([&](ScreenModel& m) { m.ClaimFrom(at); });
            break;
        }
        case 7:
            frame();
            break;
        case 8: // the terminal drawn over by someone else
            vtTerminal.Scribble();
            vt.Forget();
            plain.Forget();
            break;
        case 9: // the terminal resized
            columns = 1 + in.Byte() % 16;
            rows = 1 + in.Byte() % 10;
            vtTerminal.Resize(columns, rows);
            vt.Resize(columns, rows);
            plain.Resize(columns, rows);
            break;
        }
    }
    frame();
    return 0;
}

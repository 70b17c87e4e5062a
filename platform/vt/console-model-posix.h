// The console screen buffer of the POSIX console layer, as a plain model:
// cells, attributes, cursor, the Windows rules for writing cells, scrolling
// and processed text output.  It knows nothing of terminals; a renderer
// (render-posix.h) draws it and reads the changes it records.
//
// The buffer keeps the size it is given at Reset for its whole life, as a
// console's screen buffer does when its window is resized; the renderer
// shows the part of it that holds the cursor.
#pragma once

#include "platform/api/winapi-posix.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace posix {

// One character cell.  ch 0 marks a cell whose content is not known (what
// the terminal showed before the console was first used); it reads as a
// blank and is drawn as one only when it has to be drawn at all.
struct Cell {
    char32_t ch = 0;
    WORD attr = 0x07;
    bool operator==(const Cell& o) const { return ch == o.ch && attr == o.attr; }
    bool operator!=(const Cell& o) const { return !(*this == o); }
};

// A scroll of whole rows top..bottom (full width) by count rows: up when
// count > 0, down when count < 0; the rows brought in hold fill.
struct ScrollHint {
    int top;
    int bottom;
    int count;
    Cell fill;
};

class ScreenModel;

// Told of each scroll of whole rows just before it happens, while the rows
// still hold what they held.
class ScrollListener {
public:
    virtual void BeforeScroll(const ScreenModel& model, const ScrollHint& scroll) = 0;

protected:
    ~ScrollListener() = default;
};

class ScreenModel {
public:
    // Its rows point into its own cells, which a move keeps where they are
    // and a copy would not.
    ScreenModel() = default;
    ScreenModel(ScreenModel&&) = default;
    ScreenModel& operator=(ScreenModel&&) = default;
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    // The largest buffer: a terminal of any size gets at most this many
    // columns and rows.
    static constexpr int kMaxWidth = 1000;
    static constexpr int kMaxHeight = 1000;

    // A buffer of width x height unknown cells (each at least 1 and at most
    // the largest size), cursor at (0, 0).
    void Reset(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Width and height as one pair.
    COORD Size() const { return size_; }
    const Cell& At(int x, int y) const
    {
        const Row& row = *view_[y];
        return x < row.stored ? row.cells[x] : row.blank;
    }
    // A negative coordinate is a large unsigned one: one comparison each.
    bool Contains(int x, int y) const
    {
        return unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_);
    }

    COORD Cursor() const { return cursor_; }
    // False (and no change) when the position is outside the buffer.
    bool SetCursor(COORD at)
    {
        if (!Contains(at.X, at.Y))
            return false;
        if (at.X != cursor_.X || at.Y != cursor_.Y) {
            cursor_ = at;
            changed_ = true;
        }
        return true;
    }

    // The cells from `at` on, in reading order, become blanks in the current
    // attributes: known, though nothing is drawn for them.
    void ClaimFrom(COORD at);

    WORD Attributes() const { return attributes_; }
    void SetAttributes(WORD a) { attributes_ = a; }

    // From `at` on in reading order, at most n cells, stopping at the end of
    // the buffer; the cursor does not move.  Answers the cells written; -1
    // when `at` lies outside the buffer.
    long WriteGlyphs(COORD at, const char32_t* glyphs, unsigned long n);
    long WriteAttributes(COORD at, const WORD* attrs, unsigned long n);
    // The same for one cell, inline: false when `at` lies outside the buffer.
    bool WriteGlyph(COORD at, char32_t glyph)
    {
        return WriteCell(at, [glyph](Cell& cell) { cell.ch = glyph; });
    }
    bool WriteAttribute(COORD at, WORD attr)
    {
        return WriteCell(at, [attr](Cell& cell) { cell.attr = attr; });
    }

    // ScrollConsoleScreenBuffer: the source rectangle (clipped to the buffer)
    // moves to dest; only cells inside clip (the whole buffer when null)
    // change; cells of the source that the moved block does not cover take
    // fill.  False when the source lies wholly outside the buffer.  A move
    // of whole rows renumbers the rows instead of copying their cells.
    bool Scroll(const SMALL_RECT& source, const SMALL_RECT* clip, COORD dest, Cell fill);

    // Text at the cursor as a console with processed output writes it: CR,
    // LF (a new line: column 0 of the next row), BS (one column left, not past
    // column 0), BEL (nothing here; the answer counts them) and TAB (blanks up
    // to the next multiple of 8) are acted on, every other character takes a
    // cell in the current attributes.  Past the right edge the cursor goes to
    // the next row when wrap is on, and below the last row the whole buffer
    // scrolls up one row.  Without processed output every character takes a
    // cell.  Answers the number of bells.
    int PutText(const char32_t* text, size_t n, bool processed, bool wrap);

    // Changes since the last ClearChanges: whether anything (a cell, the
    // cursor) changed, and the scrolls of whole rows in order, consecutive
    // ones of the same rows merged into one.  When more scrolls came than
    // are kept, ScrollsLost is set and Scrolls is empty.
    bool Changed() const { return changed_; }
    const std::vector<ScrollHint>& Scrolls() const { return scrolls_; }
    bool ScrollsLost() const { return scrollsLost_; }
    void ClearChanges();

    void SetScrollListener(ScrollListener* listener) { listener_ = listener; }

private:
    static constexpr size_t kMaxScrolls = 64;

    // write(cell, i) for the i-th of at most n cells from `at` on, as
    // WriteGlyphs and WriteAttributes go.
    template <typename Write>
    long WriteCells(COORD at, unsigned long n, Write write);
    template <typename Write>
    bool WriteCell(COORD at, Write write)
    {
        if (!Contains(at.X, at.Y))
            return false;
        write(CellAt(at.X, at.Y));
        changed_ = true;
        return true;
    }
    // Row y, its cells before `end` stored (end at most the width).
    Cell* RowUpTo(int y, int end)
    {
        Row& row = *view_[y];
        if (end > row.stored) {
            // Nearly always one cell: a write goes on where the row's last ended.
            if (__builtin_expect(end == row.stored + 1, 1))
                row.cells[row.stored] = row.blank;
            else
                std::fill(row.cells + row.stored, row.cells + end, row.blank);
            row.stored = end;
        }
        return row.cells;
    }
    Cell& CellAt(int x, int y) { return RowUpTo(y, x + 1)[x]; }
    // Whole rows top..bottom up by count (down when negative), by
    // renumbering (all the rows: by moving the view); the rows brought in
    // take fill, which is kept as the row's blank until its cells are
    // written.
    void ScrollRows(int top, int bottom, int count, Cell fill);
    void RecordScroll(const ScrollHint& scroll);
    void NewLine();

    int width_ = 0;
    int height_ = 0;
    COORD size_{0, 0}; // width_ and height_, for the screen buffer information
    // A row of cells_: its first `stored` cells are stored, every cell
    // after them is `blank`.  A scroll brings in a row without writing its
    // cells, which on a wide terminal took most of a line's time.
    struct Row {
        Cell* cells;
        int stored;
        Cell blank;
    };
    std::vector<Cell> cells_;
    std::vector<Row> rowsOfCells_; // in the order of cells_
    // Every row twice: rows_[i] and rows_[i + height_] are the same row.
    // Row y is view_[y], somewhere in the first half of rows_, so that a
    // scroll of the whole buffer moves view_ and no row.
    std::vector<Row*> rows_;
    Row** view_ = nullptr;
    COORD cursor_{0, 0};
    WORD attributes_ = 0x07;
    bool changed_ = false;
    std::vector<ScrollHint> scrolls_;
    bool scrollsLost_ = false;
    ScrollListener* listener_ = nullptr;
};

} // namespace posix

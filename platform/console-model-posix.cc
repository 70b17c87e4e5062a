/*
 * Keeps the console's screen as a grid of cells in memory and records what has changed in it,
 * without writing to the terminal. Cell writes, scrolls and text all alter the same row-by-row
 * array and mark the rows they touch; a scroll of whole rows is also queued as a scroll record.
 * PutText works at the cursor and goes through NewLine to Scroll when the last row is passed.
 * Reset has to come first, because it gives the grid its size; the changes then pile up until
 * ClearChanges drops them.
 */
#include "console-model-posix.h"

#include <algorithm>

namespace posix {

// A size below 1 becomes 1, so the grid has at least one cell and cursor 0, 0 is valid. No row is
// marked as changed.
void ScreenModel::Reset(int width, int height)
{
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    cells_.assign(size_t(width_) * height_, Cell{});
    cursor_ = {0, 0};
    scrolls_.clear();
    rowChanged_.assign(height_, 0);
    anyChanged_ = false;
}

void ScreenModel::Resize(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    std::vector<Cell> cells(size_t(width) * height, Cell{});
    // Keeps the top left part that fits both sizes. At still reads with the old width, so the
    // members may change only after this copy.
    for (int y = 0; y < std::min(height, height_); ++y)
        for (int x = 0; x < std::min(width, width_); ++x)
            cells[size_t(y) * width + x] = At(x, y);
    cells_.swap(cells);
    width_ = width;
    height_ = height;
    cursor_.X = SHORT(std::min<int>(cursor_.X, width_ - 1));
    cursor_.Y = SHORT(std::min<int>(cursor_.Y, height_ - 1));
    // Queued scrolls name rows of the old grid, so they are dropped and every row is marked
    // instead. ConsoleResumed relies on this, calling Resize with an unchanged size to have
    // everything drawn again.
    scrolls_.clear();
    rowChanged_.assign(height_, 1);
    anyChanged_ = true;
}

bool ScreenModel::SetCursor(COORD at)
{
    if (!Contains(at.X, at.Y))
        return false;
    cursor_ = at;
    return true;
}

// Writes on across row ends and stops at the end of the buffer, changing neither attributes nor
// cursor. In an 80 by 25 buffer, 5 glyphs at column 78 of row 24 start at cell 1998, so 2 are
// written and 2 is returned. A start outside gives -1.
long ScreenModel::WriteGlyphs(COORD at, const char32_t* glyphs, unsigned long n)
{
    if (!Contains(at.X, at.Y))
        return -1;
    size_t start = size_t(at.Y) * width_ + at.X;
    size_t count = std::min<size_t>(n, cells_.size() - start);
    for (size_t i = 0; i < count; ++i)
        cells_[start + i].ch = glyphs[i];
    // The test of count keeps start + count - 1 from wrapping to a huge number when nothing was
    // written at cell 0.
    for (size_t row = start / width_; count && row <= (start + count - 1) / width_; ++row)
        MarkRow(int(row));
    return long(count);
}

long ScreenModel::WriteAttributes(COORD at, const WORD* attrs, unsigned long n)
{
    if (!Contains(at.X, at.Y))
        return -1;
    size_t start = size_t(at.Y) * width_ + at.X;
    size_t count = std::min<size_t>(n, cells_.size() - start);
    for (size_t i = 0; i < count; ++i)
        cells_[start + i].attr = attrs[i];
    for (size_t row = start / width_; count && row <= (start + count - 1) / width_; ++row)
        MarkRow(int(row));
    return long(count);
}

namespace {

// Edges are inclusive like those of SMALL_RECT, but int, so that sums of coordinates can pass the
// 16-bit range.
struct Rect {
    int left, top, right, bottom;
    bool Empty() const { return left > right || top > bottom; }
    bool Has(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

Rect Intersect(const Rect& a, const Rect& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

} // namespace

// Fails only if the source lies wholly outside the buffer; a clip that leaves nothing to change
// counts as success.
bool ScreenModel::Scroll(const SMALL_RECT& source, const SMALL_RECT* clip, COORD dest, Cell fill)
{
    const Rect buffer{0, 0, width_ - 1, height_ - 1};
    const Rect asked{source.Left, source.Top, source.Right, source.Bottom};
    const Rect src = Intersect(asked, buffer);
    if (src.Empty())
        return false;
    // Clipping the source moves the destination with it.
    const int destX = dest.X + (src.left - asked.left);
    const int destY = dest.Y + (src.top - asked.top);
    const Rect clipRect =
        clip ? Intersect(Rect{clip->Left, clip->Top, clip->Right, clip->Bottom}, buffer) : buffer;
    if (clipRect.Empty())
        return true;
    const int w = src.right - src.left + 1;
    const int h = src.bottom - src.top + 1;
    const Rect target{destX, destY, destX + w - 1, destY + h - 1};

    // The block is copied out first because source and target may overlap, and filling or moving
    // in place would destroy cells still to be read.
    std::vector<Cell> block;
    block.reserve(size_t(w) * h);
    for (int y = src.top; y <= src.bottom; ++y)
        for (int x = src.left; x <= src.right; ++x)
            block.push_back(At(x, y));

    // Only cells the block leaves behind get the fill; those under the target are written by the
    // next loop.
    const Rect filled = Intersect(src, clipRect);
    for (int y = filled.top; y <= filled.bottom; ++y) {
        for (int x = filled.left; x <= filled.right; ++x)
            if (!target.Has(x, y))
                CellAt(x, y) = fill;
        MarkRow(y);
    }
    const Rect moved = Intersect(target, clipRect);
    for (int y = moved.top; y <= moved.bottom; ++y) {
        for (int x = moved.left; x <= moved.right; ++x)
            CellAt(x, y) = block[size_t(y - destY) * w + (x - destX)];
        MarkRow(y);
    }

    // Whole rows moving vertically inside the clip, the moved block touching
    // or overlapping its source: the same as scrolling the rows they span.
    const int dy = destY - src.top;
    // A move further than the block's height would leave rows between source and target that must
    // stay, which a scroll of the whole span would not keep. For a new line at the bottom of 25
    // rows, dy is -1 and h is 24, giving the record 0 to 24 with distance 1, positive meaning
    // upwards.
    if (dy != 0 && src.left == 0 && src.right == width_ - 1 && destX == 0 && clipRect.left == 0 &&
        clipRect.right == width_ - 1 && (dy < 0 ? -dy : dy) <= h) {
        const int top = std::min(src.top, destY);
        const int bottom = std::max(src.bottom, target.bottom);
        if (top >= clipRect.top && bottom <= clipRect.bottom)
            scrolls_.push_back({top, bottom, -dy, fill});
    }
    return true;
}

void ScreenModel::NewLine()
{
    cursor_.X = 0;
    if (cursor_.Y + 1 < height_) {
        ++cursor_.Y;
        return;
    }
    SMALL_RECT all{0, 1, SHORT(width_ - 1), SHORT(height_ - 1)};
    Scroll(all, nullptr, COORD{0, 0}, Cell{U' ', attributes_});
}

int ScreenModel::PutText(const char32_t* text, size_t n, bool processed, bool wrap)
{
    int bells = 0;
    auto put = [&](char32_t c) {
        Cell& cell = CellAt(cursor_.X, cursor_.Y);
        cell.ch = c;
        cell.attr = attributes_;
        MarkRow(cursor_.Y);
        // Wraps as soon as the last column is filled, so 80 characters and a LF in an 80-column
        // buffer advance two rows.
        if (cursor_.X + 1 < width_)
            ++cursor_.X;
        else if (wrap)
            NewLine();
    };
    for (size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (!processed) {
            put(c);
            continue;
        }
        switch (c) {
        case '\r':
            cursor_.X = 0;
            break;
        case '\n':
            NewLine();
            break;
        case '\b':
            // Only moves, never to the row above, and erases nothing; that is why line input
            // echoes "\b \b".
            if (cursor_.X > 0)
                --cursor_.X;
            break;
        case '\a':
            ++bells;
            break;
        case '\t': {
            // Stops are every 8 columns, the last at the row's end: from column 10 the stop is 16
            // and 6 blanks overwrite the cells.
            int stop = std::min((cursor_.X / 8 + 1) * 8, width_);
            int blanks = std::max(stop - cursor_.X, 1);
            for (int k = 0; k < blanks; ++k)
                put(U' ');
            break;
        }
        default:
            put(c);
        }
    }
    return bells;
}

void ScreenModel::ClearChanges()
{
    scrolls_.clear();
    std::fill(rowChanged_.begin(), rowChanged_.end(), 0);
    anyChanged_ = false;
}

} // namespace posix

/*
 * Keeps a grid of character cells and carries out writes, text output and scrolls on it. Reset has
 * to come first, since it builds the row table that the other operations reach through view_.
 * Scrolls of whole rows reorder row pointers and mark the incoming rows as blank, and a later
 * write fills in real cells only as far as it needs. Alongside the cells, a changed flag and a
 * short list of row scrolls build up until ClearChanges, so a reader should take both before
 * clearing.
 */
#include "platform/vt/console-model-posix.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace posix {

// Attributes and the listener survive a reset. The cells are allocated before the rows, which take
// addresses inside them.
void ScreenModel::Reset(int width, int height)
{
    width_ = std::clamp(width, 1, kMaxWidth);
    height_ = std::clamp(height, 1, kMaxHeight);
    size_ = COORD{SHORT(width_), SHORT(height_)};
    cells_.assign(size_t(width_) * height_, Cell{});
    rowsOfCells_.resize(height_);
    rows_.resize(2 * size_t(height_));
    for (int y = 0; y < height_; ++y) {
        rowsOfCells_[y] = Row{&cells_[size_t(y) * width_], width_, Cell{}};
        rows_[y] = rows_[y + height_] = &rowsOfCells_[y];
    }
    view_ = rows_.data();
    cursor_ = {0, 0};
    ClearChanges();
}

// Leaves changed_ alone, so claiming cells does not by itself count as a change.
void ScreenModel::ClaimFrom(COORD at)
{
    if (!Contains(at.X, at.Y))
        return;
    for (int y = at.Y; y < height_; ++y)
        for (int x = y == at.Y ? at.X : 0; x < width_; ++x)
            CellAt(x, y) = Cell{U' ', attributes_};
}

template <typename Write>
long ScreenModel::WriteCells(COORD at, unsigned long n, Write write)
{
    if (!Contains(at.X, at.Y))
        return -1;
    unsigned long done = 0;
    for (int y = at.Y, x = at.X; y < height_ && done < n; ++y, x = 0) {
        // Stores the row once up to the last cell this pass writes. With width 80, X 70 and n 25,
        // the first row is stored to 80 and takes 10 cells, the next to 15 and takes 15.
        Cell* row = RowUpTo(y, int(std::min<unsigned long>(width_, x + (n - done))));
        for (; x < width_ && done < n; ++x)
            write(row[x], done++);
    }
    changed_ |= done > 0;
    return long(done);
}

long ScreenModel::WriteGlyphs(COORD at, const char32_t* glyphs, unsigned long n)
{
    return WriteCells(at, n, [glyphs](Cell& cell, unsigned long i) { cell.ch = glyphs[i]; });
}

// The characters stay, so a cell of unknown content (ch 0) remains unknown after its attribute is
// set.
long ScreenModel::WriteAttributes(COORD at, const WORD* attrs, unsigned long n)
{
    return WriteCells(at, n, [attrs](Cell& cell, unsigned long i) { cell.attr = attrs[i]; });
}

namespace {

// All four edges are inclusive: a single cell has left == right and top == bottom.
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

bool ScreenModel::Scroll(const SMALL_RECT& source, const SMALL_RECT* clip, COORD dest, Cell fill)
{
    const Rect buffer{0, 0, width_ - 1, height_ - 1};
    const Rect asked{source.Left, source.Top, source.Right, source.Bottom};
    const Rect src = Intersect(asked, buffer);
    if (src.Empty())
        return false;
    // Clipping the source moves the destination with it.
    const int destX = dest.X + (src.left - asked.left);
    // A source with Top -2 and dest.Y 10 starts at row 0 after clipping, so its block lands at row
    // 12.
    const int destY = dest.Y + (src.top - asked.top);
    const Rect clipRect =
        clip ? Intersect(Rect{clip->Left, clip->Top, clip->Right, clip->Bottom}, buffer) : buffer;
    if (clipRect.Empty())
        return true;
    const int w = src.right - src.left + 1;
    const int h = src.bottom - src.top + 1;
    const Rect target{destX, destY, destX + w - 1, destY + h - 1};
    changed_ = true;

    // Whole rows moving vertically inside the clip, the moved block touching
    // or overlapping its source: the same as scrolling the rows they span.
    const int dy = destY - src.top;
    // A move farther than h would leave rows between source and target that must keep their
    // content, yet a scroll of the span would shift them too.
    if (dy != 0 && src.left == 0 && src.right == width_ - 1 && destX == 0 && clipRect.left == 0 &&
        clipRect.right == width_ - 1 && std::abs(dy) <= h) {
        const int top = std::min(src.top, destY);
        const int bottom = std::max(src.bottom, target.bottom);
        if (top >= clipRect.top && bottom <= clipRect.bottom) {
            ScrollRows(top, bottom, -dy, fill);
            return true;
        }
    }

    // The block is copied out before anything is written, because source and target may overlap.
    std::vector<Cell> block;
    block.reserve(size_t(w) * h);
    for (int y = src.top; y <= src.bottom; ++y)
        for (int x = src.left; x <= src.right; ++x)
            block.push_back(At(x, y));

    const Rect filled = Intersect(src, clipRect);
    for (int y = filled.top; y <= filled.bottom; ++y)
        for (int x = filled.left; x <= filled.right; ++x)
            if (!target.Has(x, y))
                CellAt(x, y) = fill;
    const Rect moved = Intersect(target, clipRect);
    // Indexes count from the unclipped target corner, so a clip that cuts off the block's top or
    // left still picks the matching source cells.
    for (int y = moved.top; y <= moved.bottom; ++y)
        for (int x = moved.left; x <= moved.right; ++x)
            CellAt(x, y) = block[size_t(y - destY) * w + (x - destX)];
    return true;
}

void ScreenModel::ScrollRows(int top, int bottom, int count, Cell fill)
{
    const ScrollHint scroll{top, bottom, count, fill};
    // The listener runs before any row pointer moves, while the model still shows the old rows.
    if (listener_)
        listener_->BeforeScroll(*this, scroll);
    const int n = std::min(std::abs(count), bottom - top + 1);
    const int firstNew = count > 0 ? bottom + 1 - n : top; // the rows brought in: n from it
    const int start = int(view_ - rows_.data());           // where row 0 is in rows_
    if (top == 0 && bottom == height_ - 1) {
        // Scrolling down adds height_ - n rather than subtracting n, which keeps the index from
        // going negative. With height 25, start 0 and count -1 the view moves to 24, and the old
        // last row becomes row 0.
        view_ = rows_.data() + (start + (count > 0 ? n : height_ - n)) % height_;
    } else {
        Row** first = view_ + top;
        Row** last = view_ + bottom + 1;
        // The rows pushed out end up at the other end of the span, where they are reused as the
        // new ones.
        std::rotate(first, count > 0 ? first + n : last - n, last);
        for (int y = top; y <= bottom; ++y) {
            const int i = start + y; // and the other place of the row
            // Both places must agree, or a later move of the view would show stale rows. With
            // height 25 and start 10, row 20 sits at 30 and its twin at 5.
            rows_[i < height_ ? i + height_ : i - height_] = view_[y];
        }
    }
    for (int y = firstNew; y < firstNew + n; ++y) {
        // With nothing stored, the old cells are ignored and At answers blank for the entire row.
        view_[y]->stored = 0;
        view_[y]->blank = fill;
    }
    RecordScroll(scroll);
    changed_ = true;
}

void ScreenModel::RecordScroll(const ScrollHint& scroll)
{
    if (scrollsLost_)
        return;
    if (!scrolls_.empty()) {
        ScrollHint& last = scrolls_.back();
        // Opposite directions stay separate: up one and then down one does not restore the row
        // that was pushed out.
        if (last.top == scroll.top && last.bottom == scroll.bottom && last.fill == scroll.fill &&
            (last.count > 0) == (scroll.count > 0)) {
            // More than all the rows is no different from all of them.
            const int rows = scroll.bottom - scroll.top + 1;
            // For rows 0 to 24, scrolls of 20 and 10 merge into 25.
            last.count = std::clamp(last.count + scroll.count, -rows, rows);
            return;
        }
    }
    // Once the list overflows, nothing more is recorded until ClearChanges, as a partial list
    // would misstate how the rows moved.
    if (scrolls_.size() == kMaxScrolls) {
        scrolls_.clear();
        scrollsLost_ = true;
        return;
    }
    scrolls_.push_back(scroll);
}

// On the last row the cursor stays there and the content moves up instead.
void ScreenModel::NewLine()
{
    cursor_.X = 0;
    if (cursor_.Y + 1 < height_) {
        ++cursor_.Y;
        return;
    }
    ScrollRows(0, height_ - 1, 1, Cell{U' ', attributes_});
}

int ScreenModel::PutText(const char32_t* text, size_t n, bool processed, bool wrap)
{
    int bells = 0;
    // Wrapping happens as soon as the last column is filled, so filling the bottom right cell
    // scrolls at once. Without wrap the cursor stays in that column and later characters overwrite
    // it.
    auto put = [&](char32_t c) {
        Cell& cell = CellAt(cursor_.X, cursor_.Y);
        cell.ch = c;
        cell.attr = attributes_;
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
            if (cursor_.X > 0)
                --cursor_.X;
            break;
        case '\a':
            ++bells;
            break;
        case '\t': {
            // The stop is capped at the right edge: from column 5 a tab writes 3 blanks, and from
            // column 8 of a 10-column buffer it writes 2.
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
    changed_ |= n > 0;
    return bells;
}

void ScreenModel::ClearChanges()
{
    changed_ = false;
    scrolls_.clear();
    scrollsLost_ = false;
}

} // namespace posix

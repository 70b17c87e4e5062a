// Draws a ScreenModel on a VT terminal: keeps a copy of what the terminal
// shows, turns the model's changes into escape sequences appended to a
// batch, and never writes anything itself.
//
// The batch for one Render: scrolls recorded by the model become real
// terminal scrolls (a scroll region, LF or RI, the region reset); changed
// cells are drawn with the cursor hidden, each run positioned with a full
// cursor position (CUP) after a cell in the last column or a non-ASCII glyph,
// so the terminal's deferred wrap and glyph widths never matter; then the
// cursor is placed where the model has it and shown again.
//
// Attribute 0x07 is the terminal's default colours (SGR 0); any other gets
// SGR 0 and the 16-colour codes of its foreground and background, the
// intensity bits choosing the bright colours.
#pragma once

#include "console-model-posix.h"

#include <string>
#include <vector>

namespace posix {

class Renderer {
public:
    // What the terminal shows is the model as it stands: nothing is drawn.
    void Reset(const ScreenModel& model);
    // Appends to out what brings the terminal to the model, then clears the
    // model's changes.
    void Render(ScreenModel& model, std::string& out);
    // The sequences that leave the terminal in its default colours with the
    // cursor shown.
    void Finish(std::string& out);

    static void AppendSgr(WORD attr, std::string& out);

private:
    void MoveTo(int x, int y, std::string& out);
    void ApplyScroll(const ScrollHint& s, std::string& out);

    int width_ = 0;
    int height_ = 0;
    std::vector<Cell> shown_;
    int termX_ = -1; // where the terminal's cursor is; -1 when not known
    int termY_ = -1;
    int sgr_ = -1;   // attribute the terminal draws in; -1 when not known
    bool hidden_ = false;
};

} // namespace posix

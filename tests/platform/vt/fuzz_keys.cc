// The key decoder under any bytes: input split into pieces decodes to the
// same records as the whole of it, and every key comes as the down and up
// records of balanced modifiers.
//
// The first byte chooses the pieces (a seed for their lengths) and whether
// a cursor position report is awaited; the rest is the terminal's input.
#include "platform/vt/keys-posix.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <deque>

namespace {

using posix::KeyDecoder;

constexpr uint64_t kStart = 1000;

// Decodes bytes that arrive in pieces, each decoded as it comes, then lets
// the escape timeout pass; answers the records.  A pseudo-random sequence
// started from seed picks the pieces' lengths; seed 0 sends all at once.
std::deque<INPUT_RECORD> Decode(const uint8_t* bytes, size_t n, uint8_t seed, bool report,
                                int& reportRow, int& reportColumn)
{
    KeyDecoder decoder;
    if (report)
        decoder.ExpectCursorReport();
    std::deque<INPUT_RECORD> out;
    uint32_t state = seed;
    for (size_t at = 0; at < n;) {
        size_t piece = n - at;
        if (seed != 0) {
            state = state * 1103515245u + 12345u;
            piece = std::min<size_t>(piece, 1 + (state >> 16) % 40);
        }
        decoder.Feed(bytes + at, piece, kStart);
        decoder.Decode(kStart, out);
        at += piece;
    }
    decoder.Decode(kStart + KeyDecoder::kEscapeTimeoutMs, out);
    FUZZ_CHECK(!decoder.Holding());
    reportRow = reportColumn = -1;
    decoder.TakeCursorReport(reportRow, reportColumn);
    return out;
}

bool SameRecord(const INPUT_RECORD& a, const INPUT_RECORD& b)
{
    const KEY_EVENT_RECORD& x = a.Event.KeyEvent;
    const KEY_EVENT_RECORD& y = b.Event.KeyEvent;
    return a.EventType == b.EventType && x.bKeyDown == y.bKeyDown &&
           x.wRepeatCount == y.wRepeatCount && x.wVirtualKeyCode == y.wVirtualKeyCode &&
           x.wVirtualScanCode == y.wVirtualScanCode && x.uChar.UnicodeChar == y.uChar.UnicodeChar &&
           x.dwControlKeyState == y.dwControlKeyState;
}

// Downs and ups alternate as a stack: every up closes the latest open down
// of the same key, and nothing stays down.
void CheckBalanced(const std::deque<INPUT_RECORD>& records)
{
    std::deque<WORD> down;
    for (const INPUT_RECORD& r : records) {
        FUZZ_CHECK(r.EventType == KEY_EVENT);
        const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
        FUZZ_CHECK(k.wRepeatCount == 1);
        if (k.bKeyDown) {
            down.push_back(k.wVirtualKeyCode);
        } else {
            FUZZ_CHECK(!down.empty() && down.back() == k.wVirtualKeyCode);
            down.pop_back();
        }
    }
    FUZZ_CHECK(down.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t seed = data[0] & 0x7F;
    const bool report = (data[0] & 0x80) != 0;
    int wholeRow, wholeColumn, splitRow, splitColumn;
    const std::deque<INPUT_RECORD> whole =
        Decode(data + 1, size - 1, 0, report, wholeRow, wholeColumn);
    CheckBalanced(whole);
    // At most one key per byte, each with three modifiers at most.
    FUZZ_CHECK(whole.size() <= 8 * (size - 1));
    for (uint8_t s : {seed, uint8_t(seed + 1), uint8_t(1)}) {
        const std::deque<INPUT_RECORD> split =
            Decode(data + 1, size - 1, s == 0 ? 1 : s, report, splitRow, splitColumn);
        FUZZ_CHECK(split.size() == whole.size());
        for (size_t i = 0; i < whole.size(); ++i)
            FUZZ_CHECK(SameRecord(split[i], whole[i]));
        FUZZ_CHECK(splitRow == wholeRow && splitColumn == wholeColumn);
    }
    return 0;
}

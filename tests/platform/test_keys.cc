// Terminal bytes to console key events.
#include "platform/keys-posix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using posix::KeyDecoder;

namespace {

// Feeds terminal bytes to KeyDecoder and compares the console key records that come out. Feed
// takes bytes with the time they arrived, and Decode, given the current time, appends finished
// keys to the caller's queue and holds back what may still grow into a longer sequence. The table
// test decodes complete inputs with the timeout already over; the single tests set the clock by
// hand to cover held bytes, split input and cursor reports. A key gives a down and an up record
// and each modifier another pair around them, so a plain key counts 2 records and one with Ctrl
// counts 4.
constexpr DWORD S = SHIFT_PRESSED, C = LEFT_CTRL_PRESSED, A = LEFT_ALT_PRESSED, E = ENHANCED_KEY;

std::deque<INPUT_RECORD> DecodeAll(const std::string& bytes)
{
    // A new decoder for each call awaits no cursor report, so ESC[1;5R comes out as Ctrl+F3.
    // Decoding a full timeout after the bytes arrived means an unfinished sequence is given up
    // instead of held.
    KeyDecoder d;
    std::deque<INPUT_RECORD> out;
    d.Feed(bytes.data(), bytes.size(), 0);
    d.Decode(KeyDecoder::EscapeTimeoutMs, out);
    return out;
}

// One input and the key it must give. A case with both vk and ch 0 expects no records at all;
// Ctrl+Space has ch 0 too but still counts as a key, through its vk.
struct KeyCase {
    const char* name;
    // A string built from a literal stops at the first NUL, so the Ctrl+Space case builds its
    // single zero byte by count.
    std::string bytes;
    WORD vk;
    WORD scan;
    char ch;
    DWORD mods;  // Shift, Ctrl, Alt: each one a pair of records around the key
    DWORD extra; // further state bits of the key's own records
    // A valid character gives one '?' whatever its length, but ED A0 80, a surrogate, gives one
    // for each of its three bytes, so that case says 3.
    int times = 1; // keys the bytes give, all alike
};

// Shifted characters name the unshifted key: '!' is key '1', scan 02, with Shift. Control bytes 1
// to 26 stand for Ctrl with a letter, except that 8, 9 and 13 are Backspace, Tab and Enter, while
// 10 stays Ctrl+J. The number after the semicolon in a sequence is 1 plus 1 for Shift, 2 for Alt
// and 4 for Ctrl: in ESC[1;6C, 6 is 1 + 1 + 4, so Ctrl+Shift+Right. A literal is split where a hex
// escape would otherwise swallow the next character, as in Alt+1.
const KeyCase kKeys[] = {
    {"a", "a", 'A', 0x1E, 'a', 0, 0},
    {"z", "z", 'Z', 0x2C, 'z', 0, 0},
    {"A", "A", 'A', 0x1E, 'A', S, 0},
    {"1", "1", '1', 0x02, '1', 0, 0},
    {"0", "0", '0', 0x0B, '0', 0, 0},
    {"!", "!", '1', 0x02, '!', S, 0},
    {")", ")", '0', 0x0B, ')', S, 0},
    {"space", " ", VK_SPACE, 0x39, ' ', 0, 0},
    {"minus", "-", VK_OEM_MINUS, 0x0C, '-', 0, 0},
    {"underscore", "_", VK_OEM_MINUS, 0x0C, '_', S, 0},
    {"slash", "/", VK_OEM_2, 0x35, '/', 0, 0},
    {"question", "?", VK_OEM_2, 0x35, '?', S, 0},
    {"tilde", "~", VK_OEM_3, 0x29, '~', S, 0},
    {"enter", "\r", VK_RETURN, 0x1C, '\r', 0, 0},
    {"tab", "\t", VK_TAB, 0x0F, '\t', 0, 0},
    {"shift tab", "\x1b[Z", VK_TAB, 0x0F, '\t', S, 0},
    {"backspace DEL", "\x7f", VK_BACK, 0x0E, '\b', 0, 0},
    {"backspace BS", "\b", VK_BACK, 0x0E, '\b', 0, 0},
    {"ctrl c", "\x03", 'C', 0x2E, 3, C, 0},
    {"ctrl a", "\x01", 'A', 0x1E, 1, C, 0},
    {"ctrl j", "\n", 'J', 0x24, 10, C, 0},
    {"ctrl z", "\x1a", 'Z', 0x2C, 26, C, 0},
    {"ctrl backslash", "\x1c", VK_OEM_5, 0x2B, 28, C, 0},
    {"ctrl space", std::string(1, '\0'), VK_SPACE, 0x39, 0, C, 0},
    {"alt x", "\x1bx", 'X', 0x2D, 'x', A, 0},
    {"alt X", "\x1bX", 'X', 0x2D, 'X', S | A, 0},
    {"alt 1", "\x1b" "1", '1', 0x02, '1', A, 0},
    {"alt enter", "\x1b\r", VK_RETURN, 0x1C, '\r', A, 0},
    {"ctrl alt c", "\x1b\x03", 'C', 0x2E, 3, C | A, 0},
    {"up", "\x1b[A", VK_UP, 0x48, 0, 0, E},
    {"down", "\x1b[B", VK_DOWN, 0x50, 0, 0, E},
    {"right", "\x1b[C", VK_RIGHT, 0x4D, 0, 0, E},
    {"left", "\x1b[D", VK_LEFT, 0x4B, 0, 0, E},
    {"up SS3", "\x1bOA", VK_UP, 0x48, 0, 0, E},
    {"left SS3", "\x1bOD", VK_LEFT, 0x4B, 0, 0, E},
    {"home", "\x1b[H", VK_HOME, 0x47, 0, 0, E},
    {"end", "\x1b[F", VK_END, 0x4F, 0, 0, E},
    {"home SS3", "\x1bOH", VK_HOME, 0x47, 0, 0, E},
    {"end SS3", "\x1bOF", VK_END, 0x4F, 0, 0, E},
    {"home 1~", "\x1b[1~", VK_HOME, 0x47, 0, 0, E},
    {"end 4~", "\x1b[4~", VK_END, 0x4F, 0, 0, E},
    {"home 7~", "\x1b[7~", VK_HOME, 0x47, 0, 0, E},
    {"end 8~", "\x1b[8~", VK_END, 0x4F, 0, 0, E},
    {"insert", "\x1b[2~", VK_INSERT, 0x52, 0, 0, E},
    {"delete", "\x1b[3~", VK_DELETE, 0x53, 0, 0, E},
    {"pgup", "\x1b[5~", VK_PRIOR, 0x49, 0, 0, E},
    {"pgdn", "\x1b[6~", VK_NEXT, 0x51, 0, 0, E},
    {"shift up", "\x1b[1;2A", VK_UP, 0x48, 0, S, E},
    {"alt up", "\x1b[1;3A", VK_UP, 0x48, 0, A, E},
    {"ctrl left", "\x1b[1;5D", VK_LEFT, 0x4B, 0, C, E},
    {"ctrl shift right", "\x1b[1;6C", VK_RIGHT, 0x4D, 0, S | C, E},
    {"ctrl alt home", "\x1b[1;7H", VK_HOME, 0x47, 0, C | A, E},
    {"ctrl delete", "\x1b[3;5~", VK_DELETE, 0x53, 0, C, E},
    {"shift pgdn", "\x1b[6;2~", VK_NEXT, 0x51, 0, S, E},
    {"alt up rxvt", "\x1b\x1b[A", VK_UP, 0x48, 0, A, E},
    {"shift up rxvt", "\x1b[a", 0, 0, 0, 0, 0}, // not a key: dropped
    {"shift ins rxvt", "\x1b[2$", VK_INSERT, 0x52, 0, S, E},
    {"ctrl del rxvt", "\x1b[3^", VK_DELETE, 0x53, 0, C, E},
    {"f1 SS3", "\x1bOP", VK_F1, 0x3B, 0, 0, 0},
    {"f2 SS3", "\x1bOQ", VK_F2, 0x3C, 0, 0, 0},
    {"f3 SS3", "\x1bOR", VK_F3, 0x3D, 0, 0, 0},
    {"f4 SS3", "\x1bOS", VK_F4, 0x3E, 0, 0, 0},
    {"f1 11~", "\x1b[11~", VK_F1, 0x3B, 0, 0, 0},
    {"f4 14~", "\x1b[14~", VK_F4, 0x3E, 0, 0, 0},
    {"f5", "\x1b[15~", VK_F5, 0x3F, 0, 0, 0},
    {"f6", "\x1b[17~", VK_F6, 0x40, 0, 0, 0},
    {"f10", "\x1b[21~", VK_F10, 0x44, 0, 0, 0},
    {"f11", "\x1b[23~", VK_F11, 0x57, 0, 0, 0},
    {"f12", "\x1b[24~", VK_F12, 0x58, 0, 0, 0},
    {"shift f1", "\x1b[1;2P", VK_F1, 0x3B, 0, S, 0},
    {"ctrl f3", "\x1b[1;5R", VK_F3, 0x3D, 0, C, 0},
    {"alt f12", "\x1b[24;3~", VK_F12, 0x58, 0, A, 0},
    {"shift f5", "\x1b[15;2~", VK_F5, 0x3F, 0, S, 0},
    {"ctrl f1 SS3", "\x1bO5P", VK_F1, 0x3B, 0, C, 0},
    {"f1 linux", "\x1b[[A", VK_F1, 0x3B, 0, 0, 0},
    {"f5 linux", "\x1b[[E", VK_F5, 0x3F, 0, 0, 0},
    {"keypad enter", "\x1bOM", VK_RETURN, 0x1C, '\r', 0, E},
    {"keypad 7", "\x1bOw", VK_NUMPAD0 + 7, 0x47, '7', 0, 0},
    {"utf-8 e acute", "\xc3\xa9", 0, 0, '?', 0, 0},
    {"utf-8 euro", "\xe2\x82\xac", 0, 0, '?', 0, 0},
    {"utf-8 surrogate", "\xed\xa0\x80", 0, 0, '?', 0, 0, 3},
    {"utf-8 above U+10FFFF", "\xf4\x90\x80\x80", 0, 0, '?', 0, 0, 4},
    {"utf-8 stray continuation", "\x80", 0, 0, '?', 0, 0},
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

} // namespace

TEST_P(KeyTable, DecodesToTheKeyWithItsModifiers)
{
    const KeyCase& k = GetParam();
    std::deque<INPUT_RECORD> got = DecodeAll(k.bytes);
    // The expected records are built by the decoder's own AddKey, so this test checks which key
    // and modifiers the bytes mean. The order and state of the modifier records are spelled out by
    // hand in ModifierRecordsComeAroundTheKeyAsAConsoleDeliversThem.
    std::deque<INPUT_RECORD> want;
    for (int i = 0; i < k.times && (k.vk || k.ch); ++i)
        KeyDecoder::AddKey(want, k.vk, k.scan, k.ch, k.mods, k.extra);
    // Must stop the test on a mismatch, since the loop indexes both queues by the size of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const KEY_EVENT_RECORD& g = got[i].Event.KeyEvent;
        const KEY_EVENT_RECORD& w = want[i].Event.KeyEvent;
        SCOPED_TRACE(i);
        // The event type and repeat count are compared with fixed values rather than with want, so
        // a mistake present in both queues would still show.
        EXPECT_EQ(got[i].EventType, KEY_EVENT);
        EXPECT_EQ(g.bKeyDown, w.bKeyDown);
        EXPECT_EQ(g.wRepeatCount, 1);
        EXPECT_EQ(g.wVirtualKeyCode, w.wVirtualKeyCode);
        EXPECT_EQ(g.wVirtualScanCode, w.wVirtualScanCode);
        EXPECT_EQ(g.uChar.AsciiChar, w.uChar.AsciiChar);
        EXPECT_EQ(g.dwControlKeyState, w.dwControlKeyState);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             // The index keeps names unique once punctuation is replaced: "!" and
                             // ")" become 5__ and 6__, and would both be a bare underscore without
                             // it.
                             std::string n = std::to_string(info.index) + "_";
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char may hold.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

TEST(KeyDecoder, ModifierRecordsComeAroundTheKeyAsAConsoleDeliversThem)
{
    std::deque<INPUT_RECORD> r = DecodeAll("\x1b[1;6A"); // Ctrl+Shift+Up
    // Each state is the one after the event: Shift's press already has its bit, and its release
    // has lost it. Modifiers are released in the reverse of the order they were pressed, and the
    // enhanced bit is on the arrow's own two records alone.
    struct Want {
        BOOL down;
        WORD vk;
        WORD scan;
        DWORD state;
    } want[] = {
        {TRUE, VK_SHIFT, 0x2A, S},
        {TRUE, VK_CONTROL, 0x1D, S | C},
        {TRUE, VK_UP, 0x48, S | C | E},
        {FALSE, VK_UP, 0x48, S | C | E},
        {FALSE, VK_CONTROL, 0x1D, S},
        {FALSE, VK_SHIFT, 0x2A, 0},
    };
    ASSERT_EQ(r.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].Event.KeyEvent.bKeyDown, want[i].down);
        EXPECT_EQ(r[i].Event.KeyEvent.wVirtualKeyCode, want[i].vk);
        EXPECT_EQ(r[i].Event.KeyEvent.wVirtualScanCode, want[i].scan);
        EXPECT_EQ(r[i].Event.KeyEvent.dwControlKeyState, want[i].state);
        EXPECT_EQ(r[i].Event.KeyEvent.uChar.AsciiChar, 0);
    }
}

TEST(KeyDecoder, SeveralKeysInOneRead)
{
    std::deque<INPUT_RECORD> r = DecodeAll("ab\x1b[Ac");
    // Four keys at two records each, so the presses are at the even indexes. The final byte A ends
    // the sequence and leaves c as a key of its own.
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0].Event.KeyEvent.uChar.AsciiChar, 'a');
    EXPECT_EQ(r[2].Event.KeyEvent.uChar.AsciiChar, 'b');
    EXPECT_EQ(r[4].Event.KeyEvent.wVirtualKeyCode, VK_UP);
    EXPECT_EQ(r[6].Event.KeyEvent.uChar.AsciiChar, 'c');
}

TEST(KeyDecoder, ALoneEscIsHeldUntilTheTimeoutThenIsTheEscKey)
{
    KeyDecoder d;
    std::deque<INPUT_RECORD> out;
    // An Esc byte can be the key itself or the start of a sequence, and only the passing of time
    // tells them apart; the clock starts at 1000 here to show that the deadline counts from
    // arrival.
    d.Feed("\x1b", 1, 1000);
    d.Decode(1000, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.Holding());
    EXPECT_EQ(d.DeadlineMs(), 1000 + KeyDecoder::EscapeTimeoutMs);
    d.Decode(1000 + KeyDecoder::EscapeTimeoutMs - 1, out);
    EXPECT_TRUE(out.empty());
    // The deadline is inclusive: one millisecond earlier the byte was still held.
    d.Decode(1000 + KeyDecoder::EscapeTimeoutMs, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Event.KeyEvent.wVirtualKeyCode, VK_ESCAPE);
    EXPECT_EQ(out[0].Event.KeyEvent.wVirtualScanCode, 1);
    EXPECT_EQ(out[0].Event.KeyEvent.uChar.AsciiChar, 27);
    EXPECT_EQ(out[0].Event.KeyEvent.dwControlKeyState, 0u);
    EXPECT_FALSE(d.Holding());
}

TEST(KeyDecoder, EscThenAKeyAfterTheTimeoutAreTwoKeys)
{
    KeyDecoder d;
    std::deque<INPUT_RECORD> out;
    d.Feed("\x1b", 1, 0);
    // Relies on EscapeTimeoutMs being at most 500. The Esc is given out here, so x has no Alt; the
    // same two bytes read together are Alt+x in the table.
    d.Decode(500, out);
    d.Feed("x", 1, 500);
    d.Decode(500, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].Event.KeyEvent.wVirtualKeyCode, VK_ESCAPE);
    EXPECT_EQ(out[2].Event.KeyEvent.uChar.AsciiChar, 'x');
    EXPECT_EQ(out[2].Event.KeyEvent.dwControlKeyState, 0u);
}

TEST(KeyDecoder, ASequenceSplitAtEveryByteIsOneKey)
{
    const std::string seq = "\x1b[24;5~"; // Ctrl+F12
    // Cuts after bytes 1 to 6 of the 7, so both parts hold at least one byte. No first part may
    // leak a key, not even the bare Esc.
    for (size_t cut = 1; cut < seq.size(); ++cut) {
        SCOPED_TRACE(cut);
        KeyDecoder d;
        std::deque<INPUT_RECORD> out;
        d.Feed(seq.data(), cut, 10);
        d.Decode(10, out);
        EXPECT_TRUE(out.empty());
        d.Feed(seq.data() + cut, seq.size() - cut, 20);
        d.Decode(20, out);
        // Ctrl down, F12 down, F12 up, Ctrl up, which puts the key's press at index 1.
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[1].Event.KeyEvent.wVirtualKeyCode, VK_F12);
        EXPECT_EQ(out[1].Event.KeyEvent.dwControlKeyState, C);
    }
}

TEST(KeyDecoder, AUtf8CharacterSplitIsOneKey)
{
    KeyDecoder d;
    std::deque<INPUT_RECORD> out;
    // The first two bytes of the three-byte euro sign could still be completed, so they are held;
    // with the last byte they make one key, two records.
    d.Feed("\xe2\x82", 2, 0);
    d.Decode(0, out);
    EXPECT_TRUE(out.empty());
    d.Feed("\xac", 1, 1);
    d.Decode(1, out);
    EXPECT_EQ(out.size(), 2u);
}

TEST(KeyDecoder, ACutOffSequenceAfterTheTimeoutIsAltWithItsSecondByte)
{
    KeyDecoder d;
    std::deque<INPUT_RECORD> out;
    d.Feed("\x1b[1", 3, 0);
    d.Decode(KeyDecoder::EscapeTimeoutMs, out);
    // Alt+[ takes four records, Alt's pair around the key's, and the 1 left over takes two. So '['
    // is pressed at index 1 and '1' at index 4, and no typed byte is lost.
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].Event.KeyEvent.wVirtualKeyCode, VK_MENU);
    EXPECT_EQ(out[1].Event.KeyEvent.uChar.AsciiChar, '[');
    EXPECT_EQ(out[1].Event.KeyEvent.dwControlKeyState, A);
    EXPECT_EQ(out[4].Event.KeyEvent.uChar.AsciiChar, '1');
}

TEST(KeyDecoder, CursorPositionReportOnlyWhileOneIsAwaited)
{
    KeyDecoder d;
    std::deque<INPUT_RECORD> out;
    int row = -1, col = -1;
    // A cursor report, ESC[row;columnR, has the same form as F3 with modifiers, so the decoder
    // must be told beforehand to take the next one as a report.
    d.ExpectCursorReport();
    d.Feed("q\x1b[24;1Rw", 9, 0);
    d.Decode(0, out);
    ASSERT_TRUE(d.TakeCursorReport(row, col));
    // The terminal counts from 1 and the console from 0: 24;1 becomes row 23, column 0.
    EXPECT_EQ(row, 23);
    EXPECT_EQ(col, 0);
    EXPECT_FALSE(d.AwaitingCursorReport());
    // A report can be taken once; a second call gives false until another has been asked for and
    // has arrived.
    EXPECT_FALSE(d.TakeCursorReport(row, col));
    ASSERT_EQ(out.size(), 4u); // the keys around it are kept
    EXPECT_EQ(out[0].Event.KeyEvent.uChar.AsciiChar, 'q');
    EXPECT_EQ(out[2].Event.KeyEvent.uChar.AsciiChar, 'w');

    out.clear();
    d.Feed("\x1b[1;2R", 6, 1); // now Shift+F3
    d.Decode(1, out);
    EXPECT_FALSE(d.TakeCursorReport(row, col));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1].Event.KeyEvent.wVirtualKeyCode, VK_F3);
    EXPECT_EQ(out[1].Event.KeyEvent.dwControlKeyState, S);
}

TEST(KeyDecoder, ASplitCursorPositionReport)
{
    KeyDecoder d;
    std::deque<INPUT_RECORD> out;
    // Left unset because they are read only after TakeCursorReport has returned true.
    int row, col;
    d.ExpectCursorReport();
    d.Feed("\x1b[12;", 5, 0);
    d.Decode(0, out);
    EXPECT_FALSE(d.TakeCursorReport(row, col));
    d.Feed("40R", 3, 5);
    d.Decode(5, out);
    ASSERT_TRUE(d.TakeCursorReport(row, col));
    EXPECT_EQ(row, 11);
    EXPECT_EQ(col, 39);
    // The digits on either side of the split must not come out as typed keys.
    EXPECT_TRUE(out.empty());
}

TEST(KeyDecoder, UnknownSequencesAndRepliesAreDropped)
{
    // These are a device attributes reply, the start of a bracketed paste and a focus-in report:
    // complete sequences that stand for no key.
    EXPECT_TRUE(DecodeAll("\x1b[?1;2c").empty());
    EXPECT_TRUE(DecodeAll("\x1b[200~").empty());
    EXPECT_TRUE(DecodeAll("\x1b[I").empty());
    // Dropping stops at the sequence's final byte, so the x after it is still a key.
    std::deque<INPUT_RECORD> r = DecodeAll("\x1b[99~x");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Event.KeyEvent.uChar.AsciiChar, 'x');
}

TEST(KeyDecoder, FlushGivesUpHeldBytesAtOnce)
{
    KeyDecoder d;
    std::deque<INPUT_RECORD> out;
    d.Feed("\x1b", 1, 0);
    // The third argument ends the wait: no time has passed since the Esc arrived, yet it comes out
    // as a key.
    d.Decode(0, out, true);
    EXPECT_EQ(out.size(), 2u);
}

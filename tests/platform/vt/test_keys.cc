// Terminal bytes to console key events: every key of the table whole and
// split at every byte, the records around a key, the timeout of a lone Esc,
// cursor position reports and the sequences that are dropped.
#include "platform/vt/keys-posix.h"
#include "tests/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using posix::KeyDecoder;

namespace {

// The modifier bits that the tables expect in dwControlKeyState. Ctrl and Alt are the left-hand
// keys throughout, because terminal bytes do not tell which side was held. kEnhanced is not a
// modifier: it belongs in KeyCase::extra, so it appears on the key's own records and not on the
// Shift, Ctrl or Alt records around them.
constexpr DWORD kShift = SHIFT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kAlt = LEFT_ALT_PRESSED;
constexpr DWORD kEnhanced = ENHANCED_KEY;

// Decodes a whole input with a fresh decoder. The bytes arrive at time 0 and are decoded at
// kEscapeTimeoutMs, so whatever the decoder would still hold as a possible start of a sequence is
// resolved in the one call.
std::deque<INPUT_RECORD> DecodeAll(const std::string& bytes)
{
    KeyDecoder d;
    std::deque<INPUT_RECORD> out;
    d.Feed(bytes.data(), bytes.size(), 0);
    d.Decode(KeyDecoder::kEscapeTimeoutMs, out);
    return out;
}

// One input and the key it stands for. When both vk and ch are 0 the input must give no records at
// all. Either one alone is enough for a key: Ctrl+Space has ch 0, and a character outside ASCII
// has vk 0 and comes as '?'.
struct KeyCase {
    const char* name;
    std::string bytes;
    WORD vk;
    WORD scan;
    char ch;
    DWORD mods;    // Shift, Ctrl, Alt: each one a pair of records around the key
    DWORD extra;   // further state bits of the key's own records
    // Malformed UTF-8 gives one '?' for each byte: the three bytes of an encoded surrogate are
    // three keys, the four bytes above U+10FFFF are four.
    int times = 1; // keys the bytes give, all alike
};

// gtest prints a parameter in test lists and failure messages: by its
// description, not as the bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Names must stay distinct, as they identify the parameterized tests. Two spellings of bytes
// matter here: Ctrl+Space is built as std::string(1, '\0') because a literal would end at its NUL,
// and Alt+1 is two adjacent literals because "\x1b1" would be read as one longer hex escape. In
// the sequences with a modifier parameter, that number is 1 plus Shift 1, Alt 2 and Ctrl 4, so 6
// is Ctrl+Shift and 7 is Ctrl+Alt.
const KeyCase kKeys[] = {
    {"a", "a", 'A', 0x1E, 'a', 0, 0},
    {"z", "z", 'Z', 0x2C, 'z', 0, 0},
    {"A", "A", 'A', 0x1E, 'A', kShift, 0},
    {"1", "1", '1', 0x02, '1', 0, 0},
    {"0", "0", '0', 0x0B, '0', 0, 0},
    {"!", "!", '1', 0x02, '!', kShift, 0},
    {")", ")", '0', 0x0B, ')', kShift, 0},
    {"space", " ", VK_SPACE, 0x39, ' ', 0, 0},
    {"minus", "-", VK_OEM_MINUS, 0x0C, '-', 0, 0},
    {"underscore", "_", VK_OEM_MINUS, 0x0C, '_', kShift, 0},
    {"slash", "/", VK_OEM_2, 0x35, '/', 0, 0},
    {"question", "?", VK_OEM_2, 0x35, '?', kShift, 0},
    {"tilde", "~", VK_OEM_3, 0x29, '~', kShift, 0},
    {"enter", "\r", VK_RETURN, 0x1C, '\r', 0, 0},
    {"tab", "\t", VK_TAB, 0x0F, '\t', 0, 0},
    {"shift tab", "\x1b[Z", VK_TAB, 0x0F, '\t', kShift, 0},
    {"backspace DEL", "\x7f", VK_BACK, 0x0E, '\b', 0, 0},
    {"backspace BS", "\b", VK_BACK, 0x0E, '\b', 0, 0},
    {"ctrl c", "\x03", 'C', 0x2E, 3, kCtrl, 0},
    {"ctrl a", "\x01", 'A', 0x1E, 1, kCtrl, 0},
    {"ctrl j", "\n", 'J', 0x24, 10, kCtrl, 0},
    {"ctrl z", "\x1a", 'Z', 0x2C, 26, kCtrl, 0},
    {"ctrl backslash", "\x1c", VK_OEM_5, 0x2B, 28, kCtrl, 0},
    {"ctrl space", std::string(1, '\0'), VK_SPACE, 0x39, 0, kCtrl, 0},
    {"alt x", "\x1bx", 'X', 0x2D, 'x', kAlt, 0},
    {"alt X", "\x1bX", 'X', 0x2D, 'X', kShift | kAlt, 0},
    {"alt 1",
     "\x1b"
     "1",
     '1', 0x02, '1', kAlt, 0},
    {"alt enter", "\x1b\r", VK_RETURN, 0x1C, '\r', kAlt, 0},
    {"ctrl alt c", "\x1b\x03", 'C', 0x2E, 3, kCtrl | kAlt, 0},
    {"up", "\x1b[A", VK_UP, 0x48, 0, 0, kEnhanced},
    {"down", "\x1b[B", VK_DOWN, 0x50, 0, 0, kEnhanced},
    {"right", "\x1b[C", VK_RIGHT, 0x4D, 0, 0, kEnhanced},
    {"left", "\x1b[D", VK_LEFT, 0x4B, 0, 0, kEnhanced},
    {"up SS3", "\x1bOA", VK_UP, 0x48, 0, 0, kEnhanced},
    {"left SS3", "\x1bOD", VK_LEFT, 0x4B, 0, 0, kEnhanced},
    {"home", "\x1b[H", VK_HOME, 0x47, 0, 0, kEnhanced},
    {"end", "\x1b[F", VK_END, 0x4F, 0, 0, kEnhanced},
    {"home SS3", "\x1bOH", VK_HOME, 0x47, 0, 0, kEnhanced},
    {"end SS3", "\x1bOF", VK_END, 0x4F, 0, 0, kEnhanced},
    {"home 1~", "\x1b[1~", VK_HOME, 0x47, 0, 0, kEnhanced},
    {"end 4~", "\x1b[4~", VK_END, 0x4F, 0, 0, kEnhanced},
    {"home 7~", "\x1b[7~", VK_HOME, 0x47, 0, 0, kEnhanced},
    {"end 8~", "\x1b[8~", VK_END, 0x4F, 0, 0, kEnhanced},
    {"insert", "\x1b[2~", VK_INSERT, 0x52, 0, 0, kEnhanced},
    {"delete", "\x1b[3~", VK_DELETE, 0x53, 0, 0, kEnhanced},
    {"pgup", "\x1b[5~", VK_PRIOR, 0x49, 0, 0, kEnhanced},
    {"pgdn", "\x1b[6~", VK_NEXT, 0x51, 0, 0, kEnhanced},
    {"shift up", "\x1b[1;2A", VK_UP, 0x48, 0, kShift, kEnhanced},
    {"alt up", "\x1b[1;3A", VK_UP, 0x48, 0, kAlt, kEnhanced},
    {"ctrl left", "\x1b[1;5D", VK_LEFT, 0x4B, 0, kCtrl, kEnhanced},
    {"ctrl shift right", "\x1b[1;6C", VK_RIGHT, 0x4D, 0, kShift | kCtrl, kEnhanced},
    {"ctrl alt home", "\x1b[1;7H", VK_HOME, 0x47, 0, kCtrl | kAlt, kEnhanced},
    {"ctrl delete", "\x1b[3;5~", VK_DELETE, 0x53, 0, kCtrl, kEnhanced},
    {"shift pgdn", "\x1b[6;2~", VK_NEXT, 0x51, 0, kShift, kEnhanced},
    {"alt up rxvt", "\x1b\x1b[A", VK_UP, 0x48, 0, kAlt, kEnhanced},
    {"shift up rxvt", "\x1b[a", 0, 0, 0, 0, 0}, // not a key: dropped
    {"shift ins rxvt", "\x1b[2$", VK_INSERT, 0x52, 0, kShift, kEnhanced},
    {"ctrl del rxvt", "\x1b[3^", VK_DELETE, 0x53, 0, kCtrl, kEnhanced},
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
    {"ctrl f12", "\x1b[24;5~", VK_F12, 0x58, 0, kCtrl, 0},
    {"shift f1", "\x1b[1;2P", VK_F1, 0x3B, 0, kShift, 0},
    {"ctrl f3", "\x1b[1;5R", VK_F3, 0x3D, 0, kCtrl, 0},
    {"alt f12", "\x1b[24;3~", VK_F12, 0x58, 0, kAlt, 0},
    {"shift f5", "\x1b[15;2~", VK_F5, 0x3F, 0, kShift, 0},
    {"ctrl f1 SS3", "\x1bO5P", VK_F1, 0x3B, 0, kCtrl, 0},
    {"f1 linux", "\x1b[[A", VK_F1, 0x3B, 0, 0, 0},
    {"f5 linux", "\x1b[[E", VK_F5, 0x3F, 0, 0, 0},
    {"keypad enter", "\x1bOM", VK_RETURN, 0x1C, '\r', 0, kEnhanced},
    {"keypad 7", "\x1bOw", VK_NUMPAD0 + 7, 0x47, '7', 0, 0},
    {"utf-8 e acute", "\xc3\xa9", 0, 0, '?', 0, 0},
    {"utf-8 euro", "\xe2\x82\xac", 0, 0, '?', 0, 0},
    {"utf-8 surrogate", "\xed\xa0\x80", 0, 0, '?', 0, 0, 3},
    {"utf-8 above U+10FFFF", "\xf4\x90\x80\x80", 0, 0, '?', 0, 0, 4},
    {"utf-8 stray continuation", "\x80", 0, 0, '?', 0, 0},
    {"kitty a", "\x1b[97u", 'A', 0x1E, 'a', 0, 0},
    {"kitty shift a", "\x1b[97:65;2u", 'A', 0x1E, 'A', kShift, 0},
    {"kitty ctrl a", "\x1b[97;5u", 'A', 0x1E, 1, kCtrl, 0},
    {"kitty alt enter", "\x1b[13;3u", VK_RETURN, 0x1C, '\r', kAlt, 0},
    {"kitty esc pressed", "\x1b[27;1:1u", VK_ESCAPE, 0x01, 27, 0, 0},
    {"kitty e acute", "\x1b[233u", 0, 0, '?', 0, 0},
    {"kitty release", "\x1b[97;1:3u", 0, 0, 0, 0, 0},               // not a press: dropped
    {"kitty left shift", "\x1b[57441;2u", VK_SHIFT, 0x2A, 0, 0, 0}, // no key press alone
    {"kitty caps lock", "\x1b[57358u", VK_CAPITAL, 0x3A, 0, 0, 0},
    {"modifyOtherKeys ctrl a", "\x1b[27;5;97~", 'A', 0x1E, 1, kCtrl, 0},
    {"modifyOtherKeys shift enter", "\x1b[27;2;13~", VK_RETURN, 0x1C, '\r', kShift, 0},
    // No keys: mouse reports, focus events, and a runaway sequence however
    // it is split, up to its final byte.
    {"x10 mouse", "\x1b[M !!", 0, 0, 0, 0, 0},
    {"x10 mouse far right", "\x1b[M#\xff\xff", 0, 0, 0, 0, 0},
    {"sgr mouse press", "\x1b[<0;10;5M", 0, 0, 0, 0, 0},
    {"sgr mouse release", "\x1b[<0;10;5m", 0, 0, 0, 0, 0},
    {"focus in", "\x1b[I", 0, 0, 0, 0, 0},
    {"focus out", "\x1b[O", 0, 0, 0, 0, 0},
    {"runaway", "\x1b[" + std::string(40, '0') + "3~", 0, 0, 0, 0, 0},
};

// The records of a case's keys, as a console delivers them.
std::deque<INPUT_RECORD> Expected(const KeyCase& k)
{
    std::deque<INPUT_RECORD> want;
    // A case with neither vk nor ch skips the loop and leaves the list empty, which is how dropped
    // sequences are expected.
    for (int i = 0; i < k.times && (k.vk || k.ch); ++i)
        KeyDecoder::AddKey(want, k.vk, k.scan, k.ch, k.mods, k.extra);
    return want;
}

// Compares record by record. The event type and the repeat count are checked against fixed values
// and not against want, so each record has to be a key event counted once.
void ExpectRecords(const std::deque<INPUT_RECORD>& got, const std::deque<INPUT_RECORD>& want)
{
    // Ends the helper when the counts differ, since the loop indexes want by got's size. It
    // returns from this function only: the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const KEY_EVENT_RECORD& g = got[i].Event.KeyEvent;
        const KEY_EVENT_RECORD& w = want[i].Event.KeyEvent;
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].EventType, KEY_EVENT);
        EXPECT_EQ(g.bKeyDown, w.bKeyDown);
        EXPECT_EQ(g.wRepeatCount, 1);
        EXPECT_EQ(g.wVirtualKeyCode, w.wVirtualKeyCode);
        EXPECT_EQ(g.wVirtualScanCode, w.wVirtualScanCode);
        EXPECT_EQ(g.uChar.AsciiChar, w.uChar.AsciiChar);
        EXPECT_EQ(g.dwControlKeyState, w.dwControlKeyState);
    }
}

// Needs no state of its own: both tests on it build a new decoder for each input, so no held bytes
// pass from one case to the next.
class KeyTable : public ::testing::TestWithParam<KeyCase> {};

// A decoder fed piece by piece at the times a test gives, and the records
// it has decoded.
class KeyDecoderTest : public ::testing::Test {
protected:
    // Time is a plain number that the test supplies, so timeouts are tested exactly and without
    // waiting.
    void FeedAt(uint64_t ms, const std::string& bytes)
    {
        decoder_.Feed(bytes.data(), bytes.size(), ms);
    }
    // Records are appended to out_, so a test that decodes in several steps sees them all unless
    // it clears out_ in between.
    void DecodeAt(uint64_t ms, bool flush = false) { decoder_.Decode(ms, out_, flush); }
    // The cursor position report taken from the decoder: "row,column", or
    // "none".
    std::string Report()
    {
        int row, column;
        // Taking a report also removes it, so a second call gives "none". The numbers are
        // zero-based, while the terminal counts from 1: "\x1b[24;1R" reads as "23,0".
        if (!decoder_.TakeCursorReport(row, column))
            return "none";
        return std::to_string(row) + "," + std::to_string(column);
    }

    KeyDecoder decoder_;
    std::deque<INPUT_RECORD> out_;
};

} // namespace

TEST_P(KeyTable, DecodesToTheKeyWithItsModifiers)
{
    ExpectRecords(DecodeAll(GetParam().bytes), Expected(GetParam()));
}

// The rest of the bytes comes before the timeout: the keys are the same as
// from the whole, and a single key comes only once its last byte is there.
TEST_P(KeyTable, DecodesAlikeWhenSplitAtAnyByte)
{
    const KeyCase& k = GetParam();
    // A one-byte input has no place to be cut, so the loop does not run for it.
    for (size_t cut = 1; cut < k.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        KeyDecoder d;
        std::deque<INPUT_RECORD> out;
        d.Feed(k.bytes.data(), cut, 10);
        d.Decode(10, out);
        // Inputs that give several keys are left out of this check, because their first bytes may
        // already be complete keys before the cut.
        if (k.times == 1) {
            EXPECT_TRUE(out.empty());
        }
        d.Feed(k.bytes.data() + cut, k.bytes.size() - cut, 20);
        d.Decode(20, out);
        ExpectRecords(out, Expected(k));
    }
}

// The descriptions contain spaces and signs such as "~", which gtest does not accept in test
// names, hence a name generator as the last argument.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kKeys), CaseName());

// The expected records are spelled out here, while Expected() builds them with the decoder's own
// AddKey; this checks the order and the states independently of it. Modifiers go down before the
// key, Shift first, and come up after it in reverse. A modifier's press already includes its own
// bit and its release no longer does: Ctrl goes down with Shift|Ctrl and comes up with Shift
// alone.
TEST(KeyDecoder, ModifierRecordsComeAroundTheKeyAsAConsoleDeliversThem)
{
    std::deque<INPUT_RECORD> r = DecodeAll("\x1b[1;6A"); // Ctrl+Shift+Up
    struct Want {
        BOOL down;
        WORD vk;
        WORD scan;
        DWORD state;
    } want[] = {
        {TRUE, VK_SHIFT, 0x2A, kShift},
        {TRUE, VK_CONTROL, 0x1D, kShift | kCtrl},
        {TRUE, VK_UP, 0x48, kShift | kCtrl | kEnhanced},
        {FALSE, VK_UP, 0x48, kShift | kCtrl | kEnhanced},
        {FALSE, VK_CONTROL, 0x1D, kShift},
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

// Without modifiers each key is a press and a release, so four keys are eight records and the
// presses stand at the even indices.
TEST(KeyDecoder, SeveralKeysInOneRead)
{
    std::deque<INPUT_RECORD> r = DecodeAll("ab\x1b[Ac");
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0].Event.KeyEvent.uChar.AsciiChar, 'a');
    EXPECT_EQ(r[2].Event.KeyEvent.uChar.AsciiChar, 'b');
    EXPECT_EQ(r[4].Event.KeyEvent.wVirtualKeyCode, VK_UP);
    EXPECT_EQ(r[6].Event.KeyEvent.uChar.AsciiChar, 'c');
}

// Found by fuzzing: split input decodes as whole input does, and a key
// after a dropped sequence is a key.
TEST(KeyDecoder, CorpusSplitsDecodeAsTheWhole)
{
    // Each input ends in a plain x that must survive whatever comes before it, so a sequence that
    // is dropped may not swallow the byte after its end.
    const std::string corpus[] = {
        "\x1b[" + std::string(40, '0') + "3~x",
        "\x1b[" + std::string(31, ';') + "Ax",
        "\x1b[M !!x",
        "\x1b[<0;1;1Mx\x1b[Ix",
        "\x1b[27;5;97~\x1b[97;5ux",
        "\x1b[1;" + std::string(60, '9') + "~\x1b[Ax",
    };
    for (const std::string& bytes : corpus) {
        SCOPED_TRACE(bytes);
        const std::deque<INPUT_RECORD> whole = DecodeAll(bytes);
        ASSERT_FALSE(whole.empty());
        // The last two records are the press and the release of x, so its press is the second from
        // the end. The check above keeps size() - 2 from wrapping around on an empty list.
        EXPECT_EQ(whole[whole.size() - 2].Event.KeyEvent.uChar.AsciiChar, 'x');
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            KeyDecoder d;
            std::deque<INPUT_RECORD> out;
            // Unlike the table test, which cuts once, this feeds pieces of cut bytes until the
            // end, using the offset as the time. The 7 bytes of "\x1b[M !!x" with cut 3 arrive as
            // 3, 3 and 1 bytes at 0, 3 and 6 ms.
            for (size_t i = 0; i < bytes.size(); i += cut) {
                d.Feed(bytes.data() + i, std::min(cut, bytes.size() - i), i);
                d.Decode(i, out);
            }
            // The last piece was fed before bytes.size() ms, so this time is past its timeout and
            // nothing stays held, as in DecodeAll, whose result is compared.
            d.Decode(bytes.size() + KeyDecoder::kEscapeTimeoutMs, out);
            ExpectRecords(out, whole);
        }
    }
}

// A device attributes reply, the start of a bracketed paste, a focus event and an unassigned "~"
// number. None may leak its bytes as typed characters, and the x after the last one is still a
// key.
TEST(KeyDecoder, UnknownSequencesAndRepliesAreDropped)
{
    EXPECT_TRUE(DecodeAll("\x1b[?1;2c").empty());
    EXPECT_TRUE(DecodeAll("\x1b[200~").empty());
    EXPECT_TRUE(DecodeAll("\x1b[I").empty());
    std::deque<INPUT_RECORD> r = DecodeAll("\x1b[99~x");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Event.KeyEvent.uChar.AsciiChar, 'x');
}

TEST_F(KeyDecoderTest, ALoneEscIsHeldUntilTheTimeoutThenIsTheEscKey)
{
    FeedAt(1000, "\x1b");
    DecodeAt(1000);
    EXPECT_TRUE(out_.empty());
    EXPECT_TRUE(decoder_.Holding());
    EXPECT_EQ(decoder_.DeadlineMs(), 1000 + KeyDecoder::kEscapeTimeoutMs);
    // The limit is exact: one millisecond before the deadline the Esc is still held, and at the
    // deadline itself it is given out.
    DecodeAt(1000 + KeyDecoder::kEscapeTimeoutMs - 1);
    EXPECT_TRUE(out_.empty());
    DecodeAt(1000 + KeyDecoder::kEscapeTimeoutMs);
    ASSERT_EQ(out_.size(), 2u);
    EXPECT_EQ(out_[0].Event.KeyEvent.wVirtualKeyCode, VK_ESCAPE);
    EXPECT_EQ(out_[0].Event.KeyEvent.wVirtualScanCode, 1);
    EXPECT_EQ(out_[0].Event.KeyEvent.uChar.AsciiChar, 27);
    EXPECT_EQ(out_[0].Event.KeyEvent.dwControlKeyState, 0u);
    EXPECT_FALSE(decoder_.Holding());
}

TEST_F(KeyDecoderTest, EscThenAKeyAfterTheTimeoutAreTwoKeys)
{
    FeedAt(0, "\x1b");
    // This decode has to come before x is fed: it turns the Esc into a key of its own. With both
    // bytes waiting together they would read as Alt+x.
    DecodeAt(500);
    FeedAt(500, "x");
    DecodeAt(500);
    ASSERT_EQ(out_.size(), 4u);
    EXPECT_EQ(out_[0].Event.KeyEvent.wVirtualKeyCode, VK_ESCAPE);
    EXPECT_EQ(out_[2].Event.KeyEvent.uChar.AsciiChar, 'x');
    EXPECT_EQ(out_[2].Event.KeyEvent.dwControlKeyState, 0u);
}

// The held bytes are not lost and do not become Esc, '[' and '1'. The six records are Alt down,
// '[' down and up, Alt up, then '1' down and up, so '1' is pressed at index 4.
TEST_F(KeyDecoderTest, ACutOffSequenceAfterTheTimeoutIsAltWithItsSecondByte)
{
    FeedAt(0, "\x1b[1");
    DecodeAt(KeyDecoder::kEscapeTimeoutMs);
    ASSERT_EQ(out_.size(), 6u);
    EXPECT_EQ(out_[0].Event.KeyEvent.wVirtualKeyCode, VK_MENU);
    EXPECT_EQ(out_[1].Event.KeyEvent.uChar.AsciiChar, '[');
    EXPECT_EQ(out_[1].Event.KeyEvent.dwControlKeyState, kAlt);
    EXPECT_EQ(out_[4].Event.KeyEvent.uChar.AsciiChar, '1');
}

// No time passes between the feed and the decode, so only the flush argument can release the Esc.
TEST_F(KeyDecoderTest, FlushGivesUpHeldBytesAtOnce)
{
    FeedAt(0, "\x1b");
    DecodeAt(0, true);
    EXPECT_EQ(out_.size(), 2u);
}

// A report for row 1 has the same bytes as F3 with a modifier, so the decoder can tell them apart
// only by whether a report is awaited. One request covers one report: after the first is taken,
// the same form is a key again.
TEST_F(KeyDecoderTest, CursorPositionReportOnlyWhileOneIsAwaited)
{
    decoder_.ExpectCursorReport();
    FeedAt(0, "q\x1b[24;1Rw");
    DecodeAt(0);
    EXPECT_EQ(Report(), "23,0");
    EXPECT_FALSE(decoder_.AwaitingCursorReport());
    EXPECT_EQ(Report(), "none");
    ASSERT_EQ(out_.size(), 4u); // the keys around it are kept
    EXPECT_EQ(out_[0].Event.KeyEvent.uChar.AsciiChar, 'q');
    EXPECT_EQ(out_[2].Event.KeyEvent.uChar.AsciiChar, 'w');

    // The records of q and w would otherwise remain in front, and the indices below count from the
    // Shift press: Shift down, F3 down, F3 up, Shift up.
    out_.clear();
    FeedAt(1, "\x1b[1;2R"); // now Shift+F3
    DecodeAt(1);
    EXPECT_EQ(Report(), "none");
    ASSERT_EQ(out_.size(), 4u);
    EXPECT_EQ(out_[1].Event.KeyEvent.wVirtualKeyCode, VK_F3);
    EXPECT_EQ(out_[1].Event.KeyEvent.dwControlKeyState, kShift);
}

// The request stays open while the report is incomplete. The first part gives neither a report nor
// keys, and once "40R" completes it the result is row 11, column 39, with no digits left over as
// typed keys.
TEST_F(KeyDecoderTest, ASplitCursorPositionReport)
{
    decoder_.ExpectCursorReport();
    FeedAt(0, "\x1b[12;");
    DecodeAt(0);
    EXPECT_EQ(Report(), "none");
    FeedAt(5, "40R");
    DecodeAt(5);
    EXPECT_EQ(Report(), "11,39");
    EXPECT_TRUE(out_.empty());
}

// Key presses as READKEY delivers them from console input events.
#include "console/keyboard.h"
#include "frame/textstream.h"
#include "tests/fakes/fake_windows.h"
#include "tests/fakes/program_state.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace verscan;
using fake::KeyDown;
using fake::KeyUp;

namespace {

// The two Alt keys are kept apart because they act differently: left Alt turns a key into a 0 and
// an extended code, while right Alt, used on many layouts to type characters such as '@', lets the
// character through.
const DWORD LALT = LEFT_ALT_PRESSED;
const DWORD RALT = RIGHT_ALT_PRESSED;
const DWORD CTRL = LEFT_CTRL_PRESSED;
const DWORD SHIFT = SHIFT_PRESSED;
const DWORD ENH = ENHANCED_KEY;

void ResetKeys()
{
    fake::Reset();
    // Clears what the module keeps between calls, such as the second half of an extended key or an
    // unfinished Alt composition, which would otherwise leak into the next case.
    fake::ResetProgramState();
}

// A press and release of one key.
std::vector<INPUT_RECORD> Press(WORD vk, WORD scan, char c, DWORD state = 0)
{
    return {KeyDown(vk, scan, c, state), KeyUp(vk, scan, c, state)};
}

// Alt held while the keypad digits given by scan code are pressed, then released.
std::vector<INPUT_RECORD> AltKeypad(std::vector<WORD> scans, DWORD extra = 0)
{
    std::vector<INPUT_RECORD> events = {KeyDown(VK_MENU, 56, 0, LALT)};
    for (WORD scan : scans) {
        // The virtual key is the same for each digit, so the digit must come from the scan code:
        // 71 to 73 are 7 to 9, 75 to 77 are 4 to 6, 79 to 81 are 1 to 3, and 82 is 0.
        events.push_back(KeyDown(VK_NUMPAD0, scan, 0, LALT | extra));
        events.push_back(KeyUp(VK_NUMPAD0, scan, 0, LALT | extra));
    }
    events.push_back(KeyUp(VK_MENU, 56, 0, 0));
    return events;
}

// A key press with its repeat count.
INPUT_RECORD Repeated(INPUT_RECORD press, WORD count)
{
    press.Event.KeyEvent.wRepeatCount = count;
    return press;
}

struct KeyCase {
    const char* name;
    std::vector<INPUT_RECORD> events;
    // An extended key takes two calls, first 0 and then its code, so F1 is listed as {0, 59}. A
    // plain character takes one.
    std::vector<int> codes; // what successive READKEY calls return
};

// Compositions are decimal and keep the low byte: 6 5 gives 65, and 3 0 0 gives 300 - 256 = 44. In
// the interrupted composition the digit 6 is kept while X is delivered as 0 and 45, and comes out
// as code 6 once Alt is released.
const std::vector<KeyCase> KEYCASES = {
    {"letter", Press('A', 30, 'a'), {97}},
    {"F1", Press(VK_F1, 59, 0), {0, 59}},
    {"Shift+F1", Press(VK_F1, 59, 0, SHIFT), {0, 84}},
    {"Ctrl+F1", Press(VK_F1, 59, 0, CTRL), {0, 94}},
    {"left Alt+F1", Press(VK_F1, 59, 0, LALT), {0, 104}},
    {"F11", Press(VK_F11, 87, 0), {0, 133}},
    {"F12", Press(VK_F12, 88, 0), {0, 134}},
    {"left Alt+F12", Press(VK_F12, 88, 0, LALT), {0, 140}},
    {"cursor Up", Press(VK_UP, 72, 0, ENH), {0, 72}},
    {"Ctrl+Left", Press(VK_LEFT, 75, 0, ENH | CTRL), {0, 115}},
    {"left Alt+Del", Press(VK_DELETE, 83, 0, ENH | LALT), {0, 163}},
    {"Ctrl+keypad plus without character", Press(VK_ADD, 78, 0, CTRL), {0, 78}},
    {"Shift+Tab", Press(VK_TAB, 15, 9, SHIFT), {0, 15}},
    {"Enter", Press(VK_RETURN, 28, 13), {13}},
    {"keypad Enter", Press(VK_RETURN, 28, 13, ENH), {13}},
    {"Ctrl+keypad Enter", Press(VK_RETURN, 28, 10, ENH | CTRL), {10}},
    {"left Alt+Enter", Press(VK_RETURN, 28, 13, LALT), {0, 166}},
    {"keypad slash", Press(VK_DIVIDE, 53, '/', ENH), {0, 53}},
    {"Ctrl+keypad slash", Press(VK_DIVIDE, 53, '/', ENH | CTRL), {0, 149}},
    {"left Alt+slash", Press(VK_OEM_2, 53, '/', LALT), {0, 164}},
    {"left Alt+X", Press('X', 45, 'x', LALT), {0, 45}},
    {"left Alt+1 of the top row", Press('1', 2, '1', LALT), {0, 120}},
    {"left Alt+Esc", Press(VK_ESCAPE, 1, 27, LALT), {0, 1}},
    {"Ctrl with scan code 3 and no character", Press('2', 3, 0, CTRL), {0, 3}},
    {"right Alt alone gives the character", Press('Q', 16, '@', RALT), {'@'}},
    {"Ctrl+C with processed input off", Press('C', 46, 3, CTRL), {3}},
    {"Alt+keypad 6 5", AltKeypad({77, 76}), {65}},
    {"Alt+keypad 3 0 0 wraps at 256", AltKeypad({81, 82, 82}), {44}},
    {"Alt+cursor Home counts as the digit 7", AltKeypad({71, 72}, ENH), {78}},
    {"mouse event ahead of a key is skipped", {fake::MouseMove(), KeyDown('B', 48, 'b')}, {98}},
    {"modifiers and releases alone are skipped",
     {KeyDown(VK_SHIFT, 42, 0, SHIFT), KeyUp(VK_SHIFT, 42, 0), KeyDown(VK_CAPITAL, 58, 0),
      KeyDown(VK_NUMLOCK, 69, 0), KeyDown(VK_SCROLL, 70, 0), KeyDown(VK_CONTROL, 29, 0, CTRL),
      KeyDown('Z', 44, 'z')},
     {'z'}},
    {"a repeat count of 3 gives one key", {Repeated(KeyDown('A', 30, 'a'), 3)}, {'a'}},
    {"a release left over from before is skipped",
     {KeyUp(VK_RETURN, 28, 13), KeyDown('A', 30, 'a'), KeyUp('A', 30, 'a')},
     {'a'}},
    {"another key during a composition comes at once, the composition at the release",
     {KeyDown(VK_MENU, 56, 0, LALT), KeyDown(VK_NUMPAD0, 77, 0, LALT), KeyDown('X', 45, 'x', LALT),
      KeyUp(VK_MENU, 56, 0)},
     {0, 45, 6}},
    {"an extended key whose code is 0 waits for the next key",
     {KeyDown(0xFF, 0, 0), KeyDown('A', 30, 'a')},
     {0, 'a'}},
};

TEST(KeyInput, ReadKeyDeliversCodesOfEachKey)
{
    for (const KeyCase& c : KEYCASES) {
        SCOPED_TRACE(c.name);
        ResetKeys();
        fake::windows.events.assign(c.events.begin(), c.events.end());
        std::vector<int> codes;
        // Reads just as many codes as are expected, because one READKEY too many would find the
        // queue empty and throw. Codes beyond those are caught by the KEYPRESSED check below.
        for (size_t i = 0; i < c.codes.size(); i++) {
            codes.push_back(READKEY());
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_FALSE(KEYPRESSED()) << "a key is left over";
    }
}

TEST(KeyInput, KeyPressedOnEmptyQueueChangesNothing)
{
    ResetKeys();
    EXPECT_FALSE(KEYPRESSED());
    EXPECT_EQ(PENDINGCODE, 0);
    EXPECT_FALSE(PENDINGEXTENDED);
}

TEST(KeyInput, KeyPressedEmptiesAQueueWithoutKeys)
{
    ResetKeys();
    fake::windows.events = {KeyUp('A', 30, 'a'), fake::MouseMove(), KeyDown(VK_SHIFT, 42, 0, SHIFT),
                            KeyDown(VK_MENU, 56, 0, LALT), KeyDown(VK_CAPITAL, 58, 0)};
    EXPECT_FALSE(KEYPRESSED());
    // KEYPRESSED takes events that give no key out of the queue while it looks for one, so asking
    // again does not meet them a second time.
    EXPECT_TRUE(fake::windows.events.empty());
}

TEST(KeyInput, AltCompositionIsReadyOnlyAtTheRelease)
{
    ResetKeys();
    fake::windows.events = {KeyDown(VK_MENU, 56, 0, LALT), KeyDown(VK_NUMPAD0, 77, 0, LALT),
                            KeyDown(VK_NUMPAD0, 76, 0, LALT)};
    // The digit events are used up by this call, but the number built from them stays in the
    // module. The queue can therefore be replaced below by the release alone, which completes 6
    // and 5 to 65.
    EXPECT_FALSE(KEYPRESSED());
    EXPECT_TRUE(ALTNUMACTIVE);
    fake::windows.events = {KeyUp(VK_MENU, 56, 0)};
    EXPECT_TRUE(KEYPRESSED());
    EXPECT_EQ(READKEY(), 65);
}

TEST(KeyInput, AltCompositionOfZeroDeliversNothingAndStaysActive)
{
    ResetKeys();
    std::vector<INPUT_RECORD> events = AltKeypad({82});
    fake::windows.events.assign(events.begin(), events.end());
    // A composed code of 0 counts as no key. Releasing Alt then leaves the composition active with
    // the number 0, as the next two checks show.
    EXPECT_FALSE(KEYPRESSED());
    EXPECT_TRUE(ALTNUMACTIVE);
    EXPECT_EQ(ALTNUMCODE, 0);
}

TEST(KeyInput, ReadKeyPollsUntilAKeyArrives)
{
    ResetKeys();
    // The fake throws once the wait has gone on without a key; READKEY itself would keep polling.
    // The count of sleeps shows that it paused between its looks at the queue.
    EXPECT_THROW(READKEY(), fake::NoMoreKeys);
    EXPECT_GT(fake::windows.sleeps, 0);
}

// Input that is no console: one byte read is the key, the end of the input
// ends the wait with 0; neither waits.
TEST(KeyInputWithoutConsole, OneByteIsTheKeyAndTheEndOfInputEndsTheWait)
{
    struct Case {
        const char* name;
        std::deque<uint8_t> bytes;
        int key;
        size_t left; // only one byte is read
    };
    const Case cases[] = {
        {"a byte", {'a', 'b'}, 'a', 1},
        {"end of input", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetKeys();
        fake::windows.inputIsConsole = false;
        fake::windows.inputBytes = c.bytes;
        EXPECT_EQ(READKEY(), c.key);
        // The second byte has to stay unread for the next call, so READKEY must not read ahead
        // when input is a pipe or file.
        EXPECT_EQ(fake::windows.inputBytes.size(), c.left);
        EXPECT_EQ(fake::windows.sleeps, 0);
    }
}

} // namespace

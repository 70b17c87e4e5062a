// Terminal bytes to console key events: what the bytes name, as tables at
// the top, and the decoder that reads the bytes by them below.
#include "platform/vt/keys-posix.h"

#include "platform/text/utf8-posix.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace posix {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr DWORD kShift = SHIFT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kAlt = LEFT_ALT_PRESSED;
constexpr DWORD kEnhanced = ENHANCED_KEY;

// ---- The key vocabulary -----------------------------------------------------

// The keys of a US keyboard's main block and the printable ASCII characters
// they type, without and with Shift (0: none); scan codes of set 1.
struct TypingKey {
    char plain;
    char shifted;
    WORD vk;
    WORD scan;
};

constexpr TypingKey kTypingKeys[] = {
    {'a', 'A', 'A', 0x1E},          {'b', 'B', 'B', 0x30},           {'c', 'C', 'C', 0x2E},
    {'d', 'D', 'D', 0x20},          {'e', 'E', 'E', 0x12},           {'f', 'F', 'F', 0x21},
    {'g', 'G', 'G', 0x22},          {'h', 'H', 'H', 0x23},           {'i', 'I', 'I', 0x17},
    {'j', 'J', 'J', 0x24},          {'k', 'K', 'K', 0x25},           {'l', 'L', 'L', 0x26},
    {'m', 'M', 'M', 0x32},          {'n', 'N', 'N', 0x31},           {'o', 'O', 'O', 0x18},
    {'p', 'P', 'P', 0x19},          {'q', 'Q', 'Q', 0x10},           {'r', 'R', 'R', 0x13},
    {'s', 'S', 'S', 0x1F},          {'t', 'T', 'T', 0x14},           {'u', 'U', 'U', 0x16},
    {'v', 'V', 'V', 0x2F},          {'w', 'W', 'W', 0x11},           {'x', 'X', 'X', 0x2D},
    {'y', 'Y', 'Y', 0x15},          {'z', 'Z', 'Z', 0x2C},           {'1', '!', '1', 0x02},
    {'2', '@', '2', 0x03},          {'3', '#', '3', 0x04},           {'4', '$', '4', 0x05},
    {'5', '%', '5', 0x06},          {'6', '^', '6', 0x07},           {'7', '&', '7', 0x08},
    {'8', '*', '8', 0x09},          {'9', '(', '9', 0x0A},           {'0', ')', '0', 0x0B},
    {' ', 0, VK_SPACE, 0x39},       {'-', '_', VK_OEM_MINUS, 0x0C},  {'=', '+', VK_OEM_PLUS, 0x0D},
    {'[', '{', VK_OEM_4, 0x1A},     {']', '}', VK_OEM_6, 0x1B},      {'\\', '|', VK_OEM_5, 0x2B},
    {';', ':', VK_OEM_1, 0x27},     {'\'', '"', VK_OEM_7, 0x28},     {'`', '~', VK_OEM_3, 0x29},
    {',', '<', VK_OEM_COMMA, 0x33}, {'.', '>', VK_OEM_PERIOD, 0x34}, {'/', '?', VK_OEM_2, 0x35},
};

// The keys that control bytes and escape sequences name, each once: its
// virtual-key code, its scan code and, for the keys of the cursor block and
// the keypad's Enter and /, ENHANCED_KEY.
struct Key {
    WORD vk;
    WORD scan;
    DWORD extra; // further state bits of its records
};

constexpr Key kEnterKey = {VK_RETURN, 0x1C, 0};
constexpr Key kTabKey = {VK_TAB, 0x0F, 0};
constexpr Key kBackspaceKey = {VK_BACK, 0x0E, 0};
constexpr Key kEscKey = {VK_ESCAPE, 0x01, 0};
constexpr Key kUpKey = {VK_UP, 0x48, kEnhanced};
constexpr Key kDownKey = {VK_DOWN, 0x50, kEnhanced};
constexpr Key kRightKey = {VK_RIGHT, 0x4D, kEnhanced};
constexpr Key kLeftKey = {VK_LEFT, 0x4B, kEnhanced};
constexpr Key kHomeKey = {VK_HOME, 0x47, kEnhanced};
constexpr Key kEndKey = {VK_END, 0x4F, kEnhanced};
constexpr Key kInsertKey = {VK_INSERT, 0x52, kEnhanced};
constexpr Key kDeleteKey = {VK_DELETE, 0x53, kEnhanced};
constexpr Key kPageUpKey = {VK_PRIOR, 0x49, kEnhanced};
constexpr Key kPageDownKey = {VK_NEXT, 0x51, kEnhanced};
constexpr Key kClearKey = {0x0C, 0x4C, 0}; // the keypad's 5 without Num Lock
constexpr Key kF1Key = {VK_F1, 0x3B, 0};
constexpr Key kF2Key = {VK_F2, 0x3C, 0};
constexpr Key kF3Key = {VK_F3, 0x3D, 0};
constexpr Key kF4Key = {VK_F4, 0x3E, 0};
constexpr Key kF5Key = {VK_F5, 0x3F, 0};
constexpr Key kF6Key = {VK_F6, 0x40, 0};
constexpr Key kF7Key = {VK_F7, 0x41, 0};
constexpr Key kF8Key = {VK_F8, 0x42, 0};
constexpr Key kF9Key = {VK_F9, 0x43, 0};
constexpr Key kF10Key = {VK_F10, 0x44, 0};
constexpr Key kF11Key = {VK_F11, 0x57, 0};
constexpr Key kF12Key = {VK_F12, 0x58, 0};

// Control bytes that are keys of their own.
struct ControlByte {
    uint8_t byte;
    Key key;
    char ch;
};

constexpr ControlByte kControlBytes[] = {
    {'\r', kEnterKey, '\r'},     // Enter
    {'\t', kTabKey, '\t'},       // Tab
    {'\b', kBackspaceKey, '\b'}, // Backspace
    {0x7F, kBackspaceKey, '\b'}, // Backspace, as most terminals send it
    {kEsc, kEscKey, char(kEsc)}, // Esc
};

// Control bytes that are Ctrl (and Shift) with a typing key that is no
// letter; the record's character is the byte.  Every other byte from 1 to 26
// is Ctrl with a letter: 1 Ctrl+A to 26 Ctrl+Z, so LF is Ctrl+J.
struct ControlSymbol {
    uint8_t byte;
    char typed; // the key that types this, as in kTypingKeys
    DWORD mods;
};

constexpr ControlSymbol kControlSymbols[] = {
    {0, ' ', kCtrl},           // Ctrl+Space (Ctrl+@)
    {28, '\\', kCtrl},         // Ctrl+Backslash
    {29, ']', kCtrl},          // Ctrl+]
    {30, '6', kCtrl | kShift}, // Ctrl+^
    {31, '-', kCtrl | kShift}, // Ctrl+_
};

// A key that an escape sequence names by a code: its final byte, or the
// number of a tilde code.
struct NamedKey {
    int code;
    Key key;
    char ch = 0;     // the character its records carry
    DWORD mods = 0;  // modifiers of its own, in place of the parameter's
    bool ss3 = true; // SS3 with the same final is the same key
};

// The finals of CSI X and CSI 1;m X (m: xterm's modifier parameter), and
// of SS3 X: the cursor keys, Home, End, F1 to F4; CSI only: the keypad's 5
// without Num Lock (Clear) and Shift+Tab.  CSI 1;mR is F3 unless a cursor
// position report is awaited.
constexpr NamedKey kCsiFinals[] = {
    {'A', kUpKey},
    {'B', kDownKey},
    {'C', kRightKey},
    {'D', kLeftKey},
    {'H', kHomeKey},
    {'F', kEndKey},
    {'P', kF1Key},
    {'Q', kF2Key},
    {'R', kF3Key},
    {'S', kF4Key},
    {'E', kClearKey, 0, 0, false},
    {'Z', kTabKey, '\t', kShift, false},
};

// The finals of SS3 X with the keypad in application mode.
constexpr NamedKey kSs3Keypad[] = {
    {'M', {VK_RETURN, 0x1C, kEnhanced}, '\r'},
    {'j', {VK_MULTIPLY, 0x37, 0}, '*'},
    {'k', {VK_ADD, 0x4E, 0}, '+'},
    {'m', {VK_SUBTRACT, 0x4A, 0}, '-'},
    {'n', {VK_DECIMAL, 0x53, 0}, '.'},
    {'o', {VK_DIVIDE, 0x35, kEnhanced}, '/'},
    {'p', {VK_NUMPAD0, 0x52, 0}, '0'},
    {'q', {VK_NUMPAD0 + 1, 0x4F, 0}, '1'},
    {'r', {VK_NUMPAD0 + 2, 0x50, 0}, '2'},
    {'s', {VK_NUMPAD0 + 3, 0x51, 0}, '3'},
    {'t', {VK_NUMPAD0 + 4, 0x4B, 0}, '4'},
    {'u', {VK_NUMPAD0 + 5, 0x4C, 0}, '5'},
    {'v', {VK_NUMPAD0 + 6, 0x4D, 0}, '6'},
    {'w', {VK_NUMPAD0 + 7, 0x47, 0}, '7'},
    {'x', {VK_NUMPAD0 + 8, 0x48, 0}, '8'},
    {'y', {VK_NUMPAD0 + 9, 0x49, 0}, '9'},
};

// The Linux console's F1 to F5: CSI [A to CSI [E, without modifiers.
constexpr NamedKey kLinuxFunctionKeys[] = {
    {'A', kF1Key}, {'B', kF2Key}, {'C', kF3Key}, {'D', kF4Key}, {'E', kF5Key},
};

// The codes n of CSI n~ and CSI n;m~: xterm's, with the Linux console's
// and rxvt's Home and End (1, 4, 7, 8) and F1 to F4 (11 to 14).
constexpr NamedKey kTildeCodes[] = {
    {1, kHomeKey},     {2, kInsertKey}, {3, kDeleteKey}, {4, kEndKey},  {5, kPageUpKey},
    {6, kPageDownKey}, {7, kHomeKey},   {8, kEndKey},    {11, kF1Key},  {12, kF2Key},
    {13, kF3Key},      {14, kF4Key},    {15, kF5Key},    {17, kF6Key},  {18, kF7Key},
    {19, kF8Key},      {20, kF9Key},    {21, kF10Key},   {23, kF11Key}, {24, kF12Key},
};

// The finals that end a tilde code: xterm's ~, whose modifiers come from its
// parameter, and rxvt's $ (Shift), ^ (Ctrl) and @ (Ctrl+Shift).
struct TildeFinal {
    int code;
    DWORD mods; // modifiers of its own, in place of the parameter's
};

constexpr TildeFinal kTildeFinals[] = {
    {'~', 0},
    {'$', kShift},
    {'^', kCtrl},
    {'@', kCtrl | kShift},
};

// xterm's modifier parameter is 1 plus these bits; Meta counts as Alt.
struct ModifierBit {
    int bits;
    DWORD mods;
};

constexpr ModifierBit kModifierBits[] = {
    {1, kShift},
    {2 | 8, kAlt},
    {4, kCtrl},
};

// The modifier keys, in the order a console presses them around a key.
struct ModifierKey {
    DWORD bit;
    WORD vk;
    WORD scan;
};

constexpr ModifierKey kModifierKeys[] = {
    {kShift, VK_SHIFT, 0x2A},
    {kCtrl, VK_CONTROL, 0x1D},
    {kAlt, VK_MENU, 0x38},
};

// Keys that the kitty keyboard protocol names by codes of the Unicode
// private use area and that are no key press of their own: the modifier
// and lock keys, pressed alone.
struct LoneKey {
    int code;
    WORD vk;
    WORD scan;
};

constexpr LoneKey kKittyLoneKeys[] = {
    {57358, VK_CAPITAL, 0x3A}, {57359, VK_SCROLL, 0x46},  {57360, VK_NUMLOCK, 0x45},
    {57441, VK_SHIFT, 0x2A},   {57442, VK_CONTROL, 0x1D}, {57443, VK_MENU, 0x38},
    {57447, VK_SHIFT, 0x36},   {57448, VK_CONTROL, 0x1D}, {57449, VK_MENU, 0x38},
};

// The kitty protocol's event type of a key release.
constexpr int kKittyRelease = 3;

// A CSI or SS3 sequence whose parameters and intermediates take it past
// this many bytes is a runaway: no key, and skipped up to its final byte.
constexpr size_t kRunawayLength = 32;

// ---- Reading the tables -------------------------------------------------------

// The row of a table whose code is code; null for none.
template <typename Row, size_t n>
const Row* FindCode(const Row (&table)[n], int code)
{
    for (const Row& row : table) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// The key that types c, and whether it takes Shift; null for none.
const TypingKey* FindTypingKey(uint8_t c, bool& shifted)
{
    for (const TypingKey& key : kTypingKeys) {
        if (c == uint8_t(key.plain) || (key.shifted != 0 && c == uint8_t(key.shifted))) {
            shifted = c != uint8_t(key.plain);
            return &key;
        }
    }
    return nullptr;
}

// The modifiers of xterm's parameter.
DWORD ModifierState(int param)
{
    if (param < 2)
        return 0;
    DWORD mods = 0;
    for (const ModifierBit& bit : kModifierBits) {
        if ((param - 1) & bit.bits)
            mods |= bit.mods;
    }
    return mods;
}

// A key's modifiers: its own where it has them, else the parameter's; Alt
// from an Esc in front either way.
DWORD KeyMods(DWORD own, DWORD alt, DWORD fromParameter)
{
    return alt | (own != 0 ? own : fromParameter);
}

void AddRecord(std::deque<INPUT_RECORD>& out, bool down, WORD vk, WORD scan, char ch, DWORD state)
{
    INPUT_RECORD r;
    std::memset(&r, 0, sizeof r);
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.wVirtualScanCode = scan;
    r.Event.KeyEvent.uChar.AsciiChar = ch;
    r.Event.KeyEvent.dwControlKeyState = state;
    out.push_back(r);
}

void AddKeyOf(std::deque<INPUT_RECORD>& out, const Key& key, char ch, DWORD mods)
{
    KeyDecoder::AddKey(out, key.vk, key.scan, ch, mods, key.extra);
}

void AddNamedKey(std::deque<INPUT_RECORD>& out, const NamedKey& key, DWORD mods)
{
    AddKeyOf(out, key.key, key.ch, mods);
}

// The numbers of a parameter string, 0 for an empty one: "1;5" gives 1, 5.
std::vector<int> Params(const std::string& s)
{
    std::vector<int> p(1, 0);
    for (char c : s) {
        if (c == ';')
            p.push_back(0);
        else if (c >= '0' && c <= '9' && p.back() < 100000)
            p.back() = p.back() * 10 + (c - '0');
    }
    return p;
}

// Parameter i of a parameter string such as "97:65;5:1" (the kitty
// protocol's form), its sub-parameters split at ':': {97, 65} for 0,
// {5, 1} for 1; empty when there is no such parameter.
std::vector<int> SubParams(const std::string& s, size_t i)
{
    std::vector<int> p;
    size_t field = 0;
    for (char c : s) {
        if (c == ';') {
            if (field++ == i)
                break;
            continue;
        }
        if (field != i)
            continue;
        if (p.empty())
            p.push_back(0);
        if (c == ':')
            p.push_back(0);
        else if (c >= '0' && c <= '9' && p.back() < 10000000)
            p.back() = p.back() * 10 + (c - '0');
    }
    return p;
}

} // namespace

// The bytes of the CSI (Esc [) or SS3 (Esc O) sequence at held[pos]: its
// form, parameter bytes and final byte, and how many bytes it takes; none
// while the bytes end before the sequence does.
ControlSequence ParseSequence(const std::string& held, size_t pos)
{
    ControlSequence sequence;
    const bool csi = held[pos + 1] == '[';
    sequence.form = csi ? ControlSequence::Form::Csi : ControlSequence::Form::Ss3;
    const size_t size = held.size();
    size_t i = pos + 2;
    if (i >= size)
        return sequence;
    if (csi && held[i] == '[') { // the Linux console's CSI [ X
        if (i + 1 >= size)
            return sequence;
        sequence.form = ControlSequence::Form::LinuxKey;
        sequence.final = uint8_t(held[i + 1]);
        sequence.length = i + 2 - pos;
        return sequence;
    }
    // The runaway rule looks at the bytes up to its length only, so that it
    // holds the same however the bytes are split.
    auto within = [&] { return i < size && i - pos <= kRunawayLength; };
    const size_t paramStart = i;
    while (within() && uint8_t(held[i]) >= 0x30 && uint8_t(held[i]) <= 0x3F)
        ++i;
    sequence.params = held.substr(paramStart, i - paramStart);
    while (within() && uint8_t(held[i]) >= 0x20 && uint8_t(held[i]) <= 0x2F && held[i] != '$')
        ++i;
    if (i - pos > kRunawayLength) {
        sequence.form = ControlSequence::Form::Runaway;
        sequence.length = i - pos;
        return sequence;
    }
    if (i >= size)
        return sequence;
    const uint8_t final = uint8_t(held[i]);
    if (final < 0x20 || final > 0x7E) { // broken off by a control byte: drop what came before it
        sequence.form = ControlSequence::Form::Dropped;
        sequence.length = i - pos;
        return sequence;
    }
    sequence.final = final;
    sequence.length = i + 1 - pos;
    if (csi && final == 'M' && i == paramStart) {
        // An X10 mouse report: three bytes of button and place follow.
        sequence.form = ControlSequence::Form::Dropped;
        sequence.length = i + 4 > size ? 0 : i + 4 - pos;
    }
    return sequence;
}

void KeyDecoder::AddKey(std::deque<INPUT_RECORD>& out, WORD vk, WORD scan, char ch, DWORD mods,
                        DWORD extra)
{
    DWORD state = 0;
    for (const ModifierKey& m : kModifierKeys) {
        if (mods & m.bit) {
            state |= m.bit;
            AddRecord(out, true, m.vk, m.scan, 0, state);
        }
    }
    AddRecord(out, true, vk, scan, ch, state | extra);
    AddRecord(out, false, vk, scan, ch, state | extra);
    for (auto m = std::rbegin(kModifierKeys); m != std::rend(kModifierKeys); ++m) {
        if (mods & m->bit) {
            state &= ~m->bit;
            AddRecord(out, false, m->vk, m->scan, 0, state);
        }
    }
}

void KeyDecoder::Feed(const void* bytes, size_t n, uint64_t nowMs)
{
    held_.append(static_cast<const char*>(bytes), n);
    lastFeedMs_ = nowMs;
}

bool KeyDecoder::TakeCursorReport(int& row, int& column)
{
    if (!haveReport_)
        return false;
    haveReport_ = false;
    row = reportRow_;
    column = reportColumn_;
    return true;
}

void KeyDecoder::Decode(uint64_t nowMs, std::deque<INPUT_RECORD>& out, bool flush)
{
    const bool giveUp = flush || nowMs >= lastFeedMs_ + kEscapeTimeoutMs;
    size_t pos = 0;
    while (pos < held_.size()) {
        const size_t used = DecodeOne(pos, giveUp, out);
        if (used == 0)
            break;
        pos += used;
    }
    held_.erase(0, pos);
}

void KeyDecoder::AddChar(std::deque<INPUT_RECORD>& out, uint8_t c, DWORD alt)
{
    bool shifted = false;
    if (c >= 0x20 && c < 0x7F) {
        if (const TypingKey* key = FindTypingKey(c, shifted))
            AddKey(out, key->vk, key->scan, char(c), alt | (shifted ? kShift : 0));
        return;
    }
    for (const ControlByte& control : kControlBytes) {
        if (control.byte == c) {
            AddKeyOf(out, control.key, control.ch, alt);
            return;
        }
    }
    for (const ControlSymbol& symbol : kControlSymbols) {
        if (symbol.byte == c) {
            const TypingKey* key = FindTypingKey(uint8_t(symbol.typed), shifted);
            AddKey(out, key->vk, key->scan, char(c), alt | symbol.mods);
            return;
        }
    }
    if (c >= 1 && c <= 26) {
        const TypingKey* letter = FindTypingKey(uint8_t('a' + c - 1), shifted);
        AddKey(out, letter->vk, letter->scan, char(c), alt | kCtrl);
    }
}

void KeyDecoder::AddCodeKey(std::deque<INPUT_RECORD>& out, int code, int modifiers, DWORD alt)
{
    if (const LoneKey* lone = FindCode(kKittyLoneKeys, code)) {
        AddKey(out, lone->vk, lone->scan, 0, 0);
        return;
    }
    DWORD mods = alt | ModifierState(modifiers);
    if (code <= 0 || code >= 0x80) { // another character, or a key of its own
        AddKey(out, 0, 0, '?', mods);
        return;
    }
    uint8_t c = uint8_t(code);
    if (c >= 'a' && c <= 'z' && (mods & kCtrl)) { // as the byte a terminal sends for it
        c = uint8_t(c - 'a' + 1);
        mods &= ~kCtrl;
    } else if (c >= 'a' && c <= 'z' && (mods & kShift)) {
        c = uint8_t(c - 'a' + 'A');
        mods &= ~kShift;
    }
    AddChar(out, c, mods);
}

size_t KeyDecoder::DecodeOne(size_t pos, bool flush, std::deque<INPUT_RECORD>& out)
{
    const uint8_t c = uint8_t(held_[pos]);
    if (skipping_) { // the rest of a runaway sequence, up to its final byte
        skipping_ = c >= 0x20 && c <= 0x3F;
        if (c >= 0x20 && c <= 0x7E)
            return 1;
    }
    if (c == kEsc)
        return DecodeEscape(pos, flush, out, 0);
    if (c < 0x80) {
        AddChar(out, c, 0);
        return 1;
    }
    // A UTF-8 character, or one ill-formed part of one: one key without a
    // key code; its character does not fit one byte of the input code page,
    // so it reads as '?'.
    const size_t rest = held_.size() - pos;
    size_t used = DecodeUtf8Step(reinterpret_cast<const uint8_t*>(held_.data()) + pos, rest).length;
    if (used == 0) { // the bytes end inside the character
        if (!flush)
            return 0;
        used = rest;
    }
    AddKey(out, 0, 0, '?', 0);
    return used;
}

size_t KeyDecoder::DecodeEscape(size_t pos, bool flush, std::deque<INPUT_RECORD>& out, DWORD alt)
{
    const size_t size = held_.size();
    if (pos + 1 >= size) {
        if (!flush)
            return 0;
        AddChar(out, kEsc, alt);
        return 1;
    }
    const uint8_t next = uint8_t(held_[pos + 1]);
    if (next != '[' && next != 'O') {
        if (alt) { // Esc Esc x: Alt+Esc, then x on its own
            AddChar(out, kEsc, alt);
            return 1;
        }
        if (next == kEsc) {
            const size_t used = DecodeEscape(pos + 1, flush, out, kAlt);
            return used ? used + 1 : 0;
        }
        if (next >= 0x80) {
            const size_t before = out.size();
            const size_t used = DecodeOne(pos + 1, flush, out);
            if (used == 0)
                return 0;
            for (size_t i = before; i < out.size(); ++i)
                out[i].Event.KeyEvent.dwControlKeyState |= kAlt;
            return used + 1;
        }
        AddChar(out, next, kAlt);
        return 2;
    }

    // CSI or SS3.
    const ControlSequence sequence = ParseSequence(held_, pos);
    if (sequence.length == 0) {
        if (!flush)
            return 0;
        AddChar(out, next, alt | kAlt); // cut off: Alt+[ or Alt+O
        return 2;
    }
    AddSequenceKey(sequence, alt, out);
    return sequence.length;
}

void KeyDecoder::AddSequenceKey(const ControlSequence& sequence, DWORD alt,
                                std::deque<INPUT_RECORD>& out)
{
    const uint8_t final = sequence.final;
    if (sequence.form == ControlSequence::Form::Runaway)
        skipping_ = true;
    if (sequence.form == ControlSequence::Form::Dropped ||
        sequence.form == ControlSequence::Form::Runaway)
        return;
    if (sequence.form == ControlSequence::Form::LinuxKey) {
        if (const NamedKey* key = FindCode(kLinuxFunctionKeys, final))
            AddNamedKey(out, *key, alt);
        return;
    }
    const bool csi = sequence.form == ControlSequence::Form::Csi;
    const std::vector<int> p = Params(sequence.params);
    const DWORD fromParameter = ModifierState(p.size() > 1 ? p[1] : (csi ? 0 : p[0]));

    if (!csi) {
        const NamedKey* key = FindCode(kCsiFinals, final);
        if (key == nullptr || !key->ss3)
            key = FindCode(kSs3Keypad, final);
        if (key != nullptr)
            AddNamedKey(out, *key, KeyMods(key->mods, alt, fromParameter));
        return;
    }

    if (final == 'R' && awaitingReport_ && p.size() == 2) {
        awaitingReport_ = false;
        haveReport_ = true;
        reportRow_ = p[0] > 0 ? p[0] - 1 : 0;
        reportColumn_ = p[1] > 0 ? p[1] - 1 : 0;
        return;
    }
    if (sequence.params.find_first_of("<=>?") != std::string::npos)
        return;         // private replies (device attributes and the like), SGR mouse reports
    if (final == 'u') { // the kitty keyboard protocol: code;modifiers:event
        const std::vector<int> code = SubParams(sequence.params, 0);
        const std::vector<int> state = SubParams(sequence.params, 1);
        if (state.size() > 1 && state[1] == kKittyRelease)
            return;
        AddCodeKey(out, code.empty() ? 0 : code[0], state.empty() ? 1 : state[0], alt);
        return;
    }
    if (final == '~' && p.size() == 3 && p[0] == 27) { // xterm's modifyOtherKeys
        AddCodeKey(out, p[2], p[1], alt);
        return;
    }
    if (const NamedKey* key = FindCode(kCsiFinals, final)) {
        AddNamedKey(out, *key, KeyMods(key->mods, alt, fromParameter));
        return;
    }
    const TildeFinal* tilde = FindCode(kTildeFinals, final);
    const NamedKey* key = tilde != nullptr ? FindCode(kTildeCodes, p[0]) : nullptr;
    if (key != nullptr)
        AddNamedKey(out, *key, KeyMods(tilde->mods, alt, fromParameter));
    // anything else is dropped
}

} // namespace posix

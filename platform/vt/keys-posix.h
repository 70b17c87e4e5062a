// Terminal input bytes to console key events, as a Windows console delivers
// them: for each key, key-down records of its modifiers (Shift, Ctrl, Alt, in
// that order), the key's down and up records, then the modifiers' up records
// in reverse order.  Pure: no terminal, no clock of its own.
//
// Lone Esc policy: an Esc, or any sequence still incomplete when the bytes
// available end, is held back; it is completed by the bytes that follow or,
// once kEscapeTimeoutMs has passed since the last byte arrived with nothing
// more, taken as what it is so far (a lone Esc is the Esc key; Esc with one
// further byte is Alt with that key; a cut-off CSI or SS3 is Alt+[ or Alt+O,
// and the bytes after it are keys of their own).  Input split anywhere
// inside a sequence is therefore decoded as if it had come at once, as long
// as the rest follows within the timeout.
//
// Keys understood, each listed in a table at the top of keys-posix.cc:
// printable ASCII (US layout: Shift for capitals and the shifted symbols),
// UTF-8 characters (one key with VK 0, character '?'; each ill-formed part
// of a sequence is one such key too), Enter (CR), Tab, Shift+Tab (CSI Z),
// Backspace (DEL or BS), Esc, Ctrl with letters and with @ [ \ ] ^ _ (bytes 0
// to 31), Alt+key as an Esc prefix, the cursor keys, Home, End, PgUp, PgDn,
// Ins, Del, F1 to F12 in their CSI and SS3 forms with xterm's modifier
// parameter (CSI 1;mX, CSI n;m~), the keypad in application mode (SS3), the
// Linux console's and rxvt's variants (CSI 1~ 4~ 7~ 8~, CSI 11~..14~,
// CSI [A..[E, rxvt's $ ^ @ finals), and keys by character code in the kitty
// keyboard protocol (CSI code;m u, key releases dropped, the modifier and
// lock keys alone no key) and xterm's modifyOtherKeys (CSI 27;m;code ~).
// Other complete sequences are dropped: mouse reports (X10's CSI M and
// three bytes, SGR's CSI < ... M), focus events (CSI I, CSI O), replies.
// A sequence whose parameters run past 32 bytes is a runaway, dropped up to
// its final byte however its bytes are split.  A CSI r;c R is a cursor
// position report while one is awaited, and is otherwise F3 with modifiers
// (CSI 1;mR).
#pragma once

#include "platform/api/winapi-posix.h"

#include <cstdint>
#include <deque>
#include <string>

namespace posix {

// A CSI or SS3 sequence as its bytes give it, before it is taken as a key.
struct ControlSequence {
    enum class Form {
        Csi,      // Esc [ parameters intermediates final
        Ss3,      // Esc O, the same way
        LinuxKey, // Esc [ [ final: the Linux console's F1 to F5
        Dropped,  // cut off by a control byte, or a mouse report: no key
        Runaway,  // too long to be a key: no key, the rest of it skipped
    };
    Form form = Form::Dropped;
    std::string params; // the parameter bytes, 0x30 to 0x3F
    uint8_t final = 0;
    size_t length = 0; // bytes from the Esc on; 0 while more are needed
};

// Reads the sequence at held[pos], an Esc followed by '[' or 'O'.
ControlSequence ParseSequence(const std::string& held, size_t pos);

class KeyDecoder {
public:
    static constexpr uint64_t kEscapeTimeoutMs = 100;

    // Adds bytes that arrived at time nowMs (any monotonic milliseconds).
    void Feed(const void* bytes, size_t n, uint64_t nowMs);
    // Decodes what the bytes held allow into out.  An incomplete sequence at
    // the end stays held unless kEscapeTimeoutMs have passed since the last
    // Feed, or flush is set.
    void Decode(uint64_t nowMs, std::deque<INPUT_RECORD>& out, bool flush = false);
    // True while an incomplete sequence is held; then DeadlineMs says when
    // Decode will give it up.
    bool Holding() const { return !held_.empty(); }
    uint64_t DeadlineMs() const { return lastFeedMs_ + kEscapeTimeoutMs; }

    // Cursor position reports: awaited from ExpectCursorReport until one has
    // been decoded; TakeCursorReport answers it (0-based) once.
    void ExpectCursorReport() { awaitingReport_ = true; }
    bool AwaitingCursorReport() const { return awaitingReport_; }
    bool TakeCursorReport(int& row, int& column);

    // The records of one key: modifier downs, key down and up, modifier ups.
    // mods: SHIFT_PRESSED, LEFT_CTRL_PRESSED, LEFT_ALT_PRESSED; extra: other
    // state bits of the key's own records (ENHANCED_KEY).
    static void AddKey(std::deque<INPUT_RECORD>& out, WORD vk, WORD scan, char ch, DWORD mods,
                       DWORD extra = 0);

private:
    // Decodes one key or sequence at held_[pos]; answers the bytes used, 0
    // when more bytes are needed to tell.
    size_t DecodeOne(size_t pos, bool flush, std::deque<INPUT_RECORD>& out);
    size_t DecodeEscape(size_t pos, bool flush, std::deque<INPUT_RECORD>& out, DWORD alt);
    // The key a whole sequence names, if any, or the cursor report it is.
    void AddSequenceKey(const ControlSequence& sequence, DWORD alt, std::deque<INPUT_RECORD>& out);
    void AddChar(std::deque<INPUT_RECORD>& out, uint8_t byte, DWORD alt);
    // The key of a character code with xterm's modifier parameter (the
    // kitty protocol, modifyOtherKeys).
    void AddCodeKey(std::deque<INPUT_RECORD>& out, int code, int modifiers, DWORD alt);

    std::string held_;
    bool skipping_ = false; // the rest of a runaway sequence is skipped
    uint64_t lastFeedMs_ = 0;
    bool awaitingReport_ = false;
    bool haveReport_ = false;
    int reportRow_ = 0;
    int reportColumn_ = 0;
};

} // namespace posix

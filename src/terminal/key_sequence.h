// Telling where a sequence that the terminal sends ends (a key the terminal description
// does not know, a mouse report, an answer or a string, a character of several bytes),
// and what it is, so that it arrives as one key, or as none, free of the terminal.
#pragma once

#include <array>

constexpr int KEY_ESCAPE = 27;               // the escape byte: a lone Escape, or the start of a sequence
constexpr int KEY_CSI_8BIT = 0x9B;           // one byte for ESC [
constexpr int KEY_SS3_8BIT = 0x8F;           // one byte for ESC O
constexpr int KEY_DCS_8BIT = 0x90;           // one byte for ESC P, a string
constexpr int KEY_SOS_8BIT = 0x98;           // one byte for ESC X, a string
constexpr int KEY_ST_8BIT = 0x9C;            // one byte for ESC \, the end of a string
constexpr int KEY_OSC_8BIT = 0x9D;           // one byte for ESC ], a string
constexpr int KEY_PM_8BIT = 0x9E;            // one byte for ESC ^, a string
constexpr int KEY_APC_8BIT = 0x9F;           // one byte for ESC _, a string
constexpr int KEY_BEL = 7;                   // the other end of a string
constexpr int MAX_SEQUENCE_LENGTH = 4096;    // keys of one sequence kept at most, its first included:
                                             // the rest of a longer one is taken and dropped
constexpr int MOUSE_RAW_BYTES = 3;           // button, column and row after an old mouse report's M
constexpr int KEY_UNKNOWN_SEQUENCE = 0x1F00; // one key for a whole sequence that is no known key;
                                             // above every curses key code, below NON_DIGIT_FLAG
constexpr int NO_KEY = -1;                   // nothing came in time

// What kind of sequence has begun.
enum class escape_form {
    none,           // no sequence: the key is a key of its own
    start,          // the escape byte alone so far
    csi_first,      // ESC [ with nothing after it yet: an M here starts an old mouse report
    csi,            // ESC [ and perhaps parameters: a final byte ends it
    ss3,            // ESC O and perhaps parameters: a final byte ends it
    string,         // OSC, DCS, APC, PM or SOS: runs to BEL or ST
    string_escape,  // an escape inside a string: a backslash after it is ST
    mouse_raw,      // the raw bytes of an old mouse report, whatever their values
    utf8,           // the continuation bytes of a UTF-8 character
};

// How far a sequence has come.
struct escape_state {
    escape_form form = escape_form::none;
    int raw_left = 0;   // raw bytes of an old mouse report, or continuation bytes, still to come
    bool utf8 = false;  // the locale's characters are UTF-8: 9C is part of one, no end of a string
};

// What the next key does to a sequence in state `state`.
enum class escape_step {
    goes_on,   // part of the sequence, which needs more
    ends,      // part of the sequence, and its last
    not_part,  // no part of it: the sequence ended before this key, which is a key of its own
};

struct escape_next {
    escape_step step = escape_step::not_part;
    escape_state state;  // the state after a key that goes on
};

// The state after the first key: the escape byte, the curses key for the start of a mouse
// report (mouse_start is what the terminal description says such a report starts with,
// null when it names none), and by the character set of the locale: where it is UTF-8,
// the lead byte of a character of two to four bytes (C2 to F4); elsewhere the 8-bit CSI
// and SS3 and the 8-bit starts of strings (90, 98, 9D, 9E, 9F). For any other key the
// form is none.
escape_state sequence_start(int key, const char* mouse_start, bool utf8);

// True for a key that starts no sequence in any locale and with any description: a
// 7-bit byte other than the escape, or a curses key code other than KEY_MOUSE. The key
// reader asks this first, for every byte of a paste: it is cheaper than the state.
bool starts_no_sequence(int key);

// ESC [ and ESC O start longer sequences, ESC ], ESC P, ESC _, ESC ^ and ESC X strings;
// ESC and any other printable character is one key (Alt and that character). After
// ESC [ parameter and intermediate bytes go on until a final byte (0x40 to 0x7E); after
// ESC O parameter bytes go on until any other printable byte. ESC [ M takes three raw
// bytes of a mouse report, each at least 0x20 as a report's bytes are. A string takes
// every key up to BEL or ST (ESC \, or 0x9C outside UTF-8). A UTF-8 lead byte takes the
// continuation bytes (0x80 to 0xBF) its value asks for. Outside a string, a control code,
// another escape, a curses key code or NO_KEY ends the sequence without being part of
// it; NO_KEY ends any.
// There is no bound on the length here: past MAX_SEQUENCE_LENGTH keys a sequence goes on
// by the same rules, and only what is kept of it stops (keep_key).
escape_next escape_sequence_step(escape_state state, int key);

// The keys of one sequence as far as they are kept.
struct sequence_keys {
    std::array<int, MAX_SEQUENCE_LENGTH> keys{};
    int count = 0;     // keys kept, the first included
    bool cut = false;  // more came than are kept
    bool stopped_short = false;  // it ended before its own end: a key that is no part of it
                                 // came, or nothing in time
};

// Adds a key that belongs to the sequence, or notes the cut when there is no room.
void keep_key(sequence_keys& seq, int key);

// What a whole sequence is, once it has ended.
enum class sequence_kind {
    key,          // a key or a string: one key that is no command (unless the description names it)
    report,       // a mouse report or a focus event, which the terminal sends on its own: no key
    paste_start,  // the mark before pasted text
    paste_end,    // the mark after it
};

// Mouse reports: curses' KEY_MOUSE and its rest; ESC [ M and three raw bytes (X10);
// ESC [ < b ; x ; y and M or m (SGR); ESC [ b ; x ; y M (urxvt). Focus events: ESC [ I
// and ESC [ O. Paste marks: ESC [ 200 ~ and ESC [ 201 ~. The 8-bit CSI counts as ESC [.
// Everything else, a sequence cut short, stopped short or past the cut among it, is a key.
sequence_kind classify_sequence(const sequence_keys& seq);

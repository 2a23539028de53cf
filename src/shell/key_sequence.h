// Telling where a sequence that the terminal sends ends (a key the terminal description
// does not know, a mouse report, an answer or a string), so that it arrives as one key,
// free of the terminal.
#pragma once

constexpr int KEY_ESCAPE = 27;               // the escape byte: a lone Escape, or the start of a sequence
constexpr int KEY_CSI_8BIT = 0x9B;           // one byte for ESC [
constexpr int KEY_SS3_8BIT = 0x8F;           // one byte for ESC O
constexpr int KEY_ST_8BIT = 0x9C;            // one byte for ESC \, the end of a string
constexpr int KEY_BEL = 7;                   // the other end of a string
constexpr int MAX_SEQUENCE_LENGTH = 4096;    // keys in one sequence at most, its first included: a
                                             // string that never ends is cut there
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
};

// How far a sequence has come.
struct escape_state {
    escape_form form = escape_form::none;
    int length = 1;    // keys taken so far, the first one included
    int raw_left = 0;  // raw bytes of an old mouse report still to come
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

// The state after the first key: the escape byte, the 8-bit CSI or SS3, or the curses
// key for the start of a mouse report (mouse_start is what the terminal description says
// such a report starts with, null when it names none). For any other key the form is none.
escape_state sequence_start(int key, const char* mouse_start);

// ESC [ and ESC O start longer sequences, ESC ], ESC P, ESC _, ESC ^ and ESC X strings;
// ESC and any other printable character is one key (Alt and that character). After
// ESC [ parameter and intermediate bytes go on until a final byte (0x40 to 0x7E); after
// ESC O parameter bytes go on until any other printable byte. ESC [ M takes three raw
// bytes of a mouse report. A string takes every key up to BEL or ST (ESC \ or 0x9C).
// Outside a string and the raw bytes, a control code, another escape, a curses key code
// or NO_KEY ends the sequence without being part of it; NO_KEY ends any. A sequence
// that reaches MAX_SEQUENCE_LENGTH keys ends there.
escape_next escape_sequence_step(escape_state state, int key);

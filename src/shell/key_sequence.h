// Telling where an escape sequence that the terminal description does not know ends, so
// that it arrives as one key, free of the terminal.
#pragma once

constexpr int KEY_ESCAPE = 27;               // the escape byte: a lone Escape, or the start of a sequence
constexpr int KEY_UNKNOWN_SEQUENCE = 0x1F00; // one key for a whole sequence that is no known key;
                                             // above every curses key code, below NON_DIGIT_FLAG
constexpr int NO_KEY = -1;                   // nothing came in time

// How far an escape sequence has come, from the escape byte on.
enum class escape_state {
    start,  // the escape byte alone so far
    csi,    // ESC [ and perhaps parameters: a final byte ends it
    ss3,    // ESC O: one more byte ends it
};

// What the next key does to a sequence in state `state`.
enum class escape_step {
    goes_on,   // part of the sequence, which needs more
    ends,      // part of the sequence, and its last
    not_part,  // no part of it: the sequence ended before this key, which is a key of its own
};

struct escape_next {
    escape_step step;
    escape_state state;  // the state after a key that goes on
};

// ESC [ and ESC O start longer sequences; ESC and any other printable character is one
// key (Alt and that character); parameter and intermediate bytes go on after ESC [ until
// a final byte. A control code, another escape, a curses key code or NO_KEY ends the
// sequence without being part of it.
escape_next escape_sequence_step(escape_state state, int key);

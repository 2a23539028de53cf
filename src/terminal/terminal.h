// What the program asks of the terminal: keys, lines, the message row and its pause, the
// signals where the main line waits, and the screen given back and taken again. Nothing
// here knows of pages or files: what the terminal needs of the program (drawing the
// screen again, ending the run) is handed to it at the start with set_terminal_hooks.
#pragma once

#include <cstdint>

// What the terminal code calls back in the program.
struct terminal_hooks {
    // Draws the whole screen again from the program's state, after a change of the
    // terminal's size or its return after a stop. The caller puts back its own prompt row.
    void (*redraw_screen)();
    // Takes the screen down and ends the run with the status; never returns.
    void (*end_run)(int status);
    // Clears the prompt row, where read_line shows its prompt, the program's own text there with it.
    void (*clear_prompt_row)();
    int layout_rows;  // the size the screen needs: a smaller terminal only gets a notice
    int layout_cols;
};

// Set once, before the first key is read.
void set_terminal_hooks(const terminal_hooks& program);

// The handlers of the run's signals: the interrupt and quit keys are only noted, SIGPIPE and
// SIGXFSZ are ignored, a change of the window's size, a stop and a continue are noted for
// the main line, and every other signal that would end the program asks for the end,
// taken by a thread of its own. Installed before curses starts, so that curses leaves the
// window's size and the stop to the program; the terminal's modes (and standard input's,
// where it is a terminal of its own) are read here, as the ones the thread gives back.
void install_signal_handlers();
// Copies from the terminal description now loaded the bytes that give the screen back
// without curses, for the signal thread's own end.
void prepare_plain_end();
// What the main line does where it waits or loops: ends the program for an ending signal;
// for a stop, gives the terminal back, stops, and takes the screen back once continued;
// after a continue from outside, takes the screen back. Either way every mode then gets
// KEY_RESIZE at its next key, to draw itself again.
void act_on_signals();
// W's writes and sync are under way (true) or done (false): an ending signal lets them finish.
void note_write_back(bool under_way);
// One of W's writes or its sync came back: an ending signal's wait for W counts afresh from now.
void note_write_came_back();
// The main line is ending the program itself: the signal thread leaves the end to it.
void note_end_under_way();
// The interrupt key (SIGINT, whatever key the terminal gives it) for a long job that it may
// stop: the job begins a watch when it starts, so that an interrupt before it never counts,
// and asks whether the key came since. The key cuts short a read that waits (EINTR).
void begin_interrupt_watch();
bool interrupted_since_watch();

// The string the terminal description has for the capability name, null where it has
// none (curses answers -1 for a name that is no string capability).
const char* terminal_string(const char* name);
// Asks the terminal to mark pastes, or takes that back, straight away.
void set_paste_marks(bool on);
// Flow control off on standard input, so that Ctrl-S and Ctrl-Q are keys, and where it is
// a terminal other than the screen's, the input modes curses gives the screen's (no echo,
// no line buffering, the signals' keys kept): kept as the program's modes, taken again
// after a stop, and given back on standard input whenever the screen is given back. Once
// curses has the screen.
void set_input_modes();
// The terminal as the shell had it: curses' modes and screen left, standard input's modes
// given back, paste marks off.
void give_screen_back();
// Whether the screen is the program's to change: not given back for a stop, and the
// program in front on the terminal. Where it is not, the end sends nothing to the
// terminal, whose screen and modes are the shell's.
bool holds_the_screen();
// Draws the screen again through the program's hook.
void redraw_screen();

// A bell, the text on the message row, a pause, then the row is erased.
void show_message(const char* text);
// Waits until the seconds field of the clock has changed n times; signals act meanwhile.
void pause_seconds(std::int16_t n);

// One key from stdscr, for a command or for a screen that any key ends. An interrupt
// never shows up as a key; an escape sequence that is no known key, a string the
// terminal sends, a character of several bytes in a UTF-8 locale or a whole paste comes
// as one KEY_UNKNOWN_SEQUENCE, and a change of size while it came as KEY_RESIZE after
// it. Mouse reports and focus events are no keys: they are passed over. When the input
// is gone (end of input, hangup) or a signal asks for the end, the program ends here
// without writing anything.
// While the terminal is too small for the layout, only a notice is shown and q or Q
// quits; KEY_RESIZE comes once it fits again, for the caller to draw its screen anew.
int read_key();

// The same for typed text (the editors and the line inputs), but for a paste: its
// characters come one by one as if typed, and once they are in, KEY_RESIZE, for the
// caller to draw its screen again (see paste_under_way). What is left of a paste once the
// text's input has ended comes to read_key as the one key of a paste.
int read_typed_key();

// Whether a paste is under way: the characters read_typed_key hands on are pasted, and
// more of them are coming. The caller leaves its drawing until it is over, when
// read_typed_key hands on KEY_RESIZE, or until the input ends (Ctrl-E, Enter) inside it.
bool paste_under_way();

// The bell for a key that is refused; a paste rings it once, however many of its
// characters are refused.
void refuse_key();

// Shows prompt on the cleared prompt row and reads one line after it into buf (at most
// size - 1 characters, the rest of a longer line is refused with the bell: refuse_key),
// echoing what is typed, a paste once it is in. Enter ends it. After a change of the
// terminal's size the screen is drawn again with the line typed so far.
void read_line(const char* prompt, char* buf, int size);

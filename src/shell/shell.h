// Services of the program shell that every command uses.
#pragma once

#include <cstddef>
#include <cstdint>

struct clock_time {
    std::int16_t hour;        // 0..23
    std::int16_t minute;      // 0..59
    std::int16_t second;      // 0..59, the field the pause watches
    std::int16_t hundredths;  // 0..99
};

void command_loop();
void show_title(const char* title, const char* name, const char* banner);
void show_message(const char* text);
void pause_seconds(std::int16_t n);
void read_clock(clock_time* t);
void on_interrupt(int sig);
void show_help();

// The handlers of the run's signals: the interrupt and quit keys are only noted, SIGPIPE and
// SIGXFSZ are ignored, a change of the window's size, a stop and a continue are noted for
// the main line, and every other signal that would end the program asks for the end,
// taken by a thread of its own. Installed before curses starts, so that curses leaves the
// window's size and the stop to the program; the terminal's modes are read here, as the
// ones the thread gives back.
void install_signal_handlers();
// Copies from the terminal description now loaded the bytes that give the screen back
// without curses, for the signal thread's own end.
void prepare_plain_end();
// Ends the program, as Q does but with 128 + the signal's number, once a signal asked for it.
void end_if_signalled();
// What the main line does where it waits or loops: ends the program for an ending signal;
// for a stop, gives the terminal back, stops, and takes the screen back once continued;
// after a continue from outside, takes the screen back. Either way every mode then gets
// KEY_RESIZE at its next key, to draw itself again.
void act_on_signals();
// W's writes and sync are under way (true) or done (false): an ending signal lets them finish.
void note_write_back(bool under_way);
// The main line is ending the program itself: the signal thread leaves the end to it.
void note_end_under_way();
// The terminal is gone (it hung up, or its input ended): the program ends without writing.
[[noreturn]] void end_for_lost_terminal();
// Whether the window changed its size since the last look; if so, curses is given the
// new size, and the caller hands on KEY_RESIZE before any key typed after the change.
bool take_resize();
// Whether the interrupt or quit key came since forget_interrupt.
bool interrupt_came();
void forget_interrupt();
// Waits until the terminal has input, a signal comes, or wait_ms pass (no limit when
// negative). True when the terminal has something to read; a terminal that hung up or
// whose input is closed ends the program here.
bool wait_for_terminal(int wait_ms);

// The string the terminal description has for the capability name, null where it has
// none (curses answers -1 for a name that is no string capability).
const char* terminal_string(const char* name);
// Whether a wait's answer for the terminal says it is gone: hung up, or no longer open.
bool terminal_gone(short revents);

// The title row: title, file name and banner.
void show_title_row();
// Whether the terminal is large enough for the layout.
bool screen_fits();
// The one thing shown while the terminal is too small: what it needs and what it has.
void show_size_notice();
// Draws the screen again from the state after a change of the terminal's size: the title,
// the dump as it stands and the position status if it was shown. The caller puts back its
// own prompt and cursor.
void redraw_screen();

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
// characters come one by one as if typed. What is left of a paste once the text's input
// has ended comes to read_key as the one key of a paste.
int read_typed_key();

// Shows prompt on the cleared prompt row and reads one line after it into buf (at most
// size - 1 characters, the rest of a longer line is refused with the bell), echoing what
// is typed. Enter ends it. After a change of the terminal's size the screen is drawn
// again with the line typed so far.
void read_line(const char* prompt, char* buf, int size);

// Moves to the start of the prompt row and clears it, the position status with it.
void clear_prompt_row();

// Takes the screen down and ends the program with status after closing the file.
[[noreturn]] void end_program(int status);

inline constexpr char PASTE_MARKS_ON[] = "\x1b[?2004h";   // the terminal marks the start and end of a paste
inline constexpr char PASTE_MARKS_OFF[] = "\x1b[?2004l";  // and no longer does
// Writes the bytes straight to the terminal, past curses, whole unless it takes no more.
void send_to_terminal(const char* bytes, std::size_t len);
// Asks the terminal to mark pastes, or takes that back, straight away.
void set_paste_marks(bool on);
// The terminal as the shell had it: curses' modes and screen left, paste marks off.
void give_screen_back();
// The terminal as the program has it, after give_screen_back or a stop from outside: its
// modes again and the whole screen drawn anew from curses' memory, paste marks on.
void take_screen_back();

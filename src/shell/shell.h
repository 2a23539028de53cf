// Services of the program shell that every command uses.
#pragma once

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
// SIGXFSZ are ignored, a change of the window's size is noted for the key reader, and
// every other signal that would end the program asks for the end. Installed before curses
// starts, so that curses leaves the window's size to the program.
void install_signal_handlers();
// Ends the program, as Q does but with 128 + the signal's number, once a signal asked for it.
void end_if_signalled();
// Whether the window changed its size since the last look; if so, curses is given the
// new size, and the caller hands on KEY_RESIZE before any key typed after the change.
bool take_resize();
// Whether the interrupt or quit key came since forget_interrupt.
bool interrupt_came();
void forget_interrupt();
// Waits until the terminal has input (or its input has ended), a signal comes, or wait_ms
// pass (no limit when negative). True when the terminal has something to read.
bool wait_for_terminal(int wait_ms);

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

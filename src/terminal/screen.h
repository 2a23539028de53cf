// What the terminal's own files share of the screen and of the program's hooks.
#pragma once

#include "terminal/terminal.h"

#include <cstddef>

inline constexpr char PASTE_MARKS_ON[] = "\x1b[?2004h";   // the terminal marks the start and end of a paste
inline constexpr char PASTE_MARKS_OFF[] = "\x1b[?2004l";  // and no longer does

// Whether a wait's answer for the terminal says it is gone: hung up, or no longer open.
bool terminal_gone(short revents);
// Writes the bytes straight to the terminal, past curses, whole unless it takes no more.
void send_to_terminal(const char* bytes, std::size_t len);
// Before the screen is set up: reads standard input's modes where it is a terminal other
// than standard output's, for give_input_modes_back, and whether a change of the terminal
// from behind the shell's back would stop the program, for terminal_in_front.
void note_terminal_at_start();
// Standard input's modes as they were at the start, where it is a terminal of its own and
// the program changed them; safe in the signal thread.
void give_input_modes_back();
// Whether the program's process group is the terminal's foreground one, which alone may
// change the terminal's modes (a change from behind stops the program). True when the
// terminal cannot tell, and where such a change would not stop the program.
bool terminal_in_front();
// The terminal as the program has it, after give_screen_back or a stop from outside: its
// modes again and the whole screen drawn anew from curses' memory, paste marks on.
void take_screen_back();
// Whether the terminal is large enough for the layout.
bool screen_fits();
// The one thing shown while the terminal is too small: what it needs and what it has.
void show_size_notice();
// Ends the run through the program's hook.
[[noreturn]] void end_run(int status);
// What the program handed over at the start.
const terminal_hooks& program_hooks();

// What the terminal's own files share of the signals.
#pragma once

void on_interrupt(int sig);
// Ends the program, as Q does but with 128 + the signal's number, once a signal asked for it.
void end_if_signalled();
// The terminal is gone (it hung up, or its input ended): the program ends without writing.
[[noreturn]] void end_for_lost_terminal();
// Whether the window changed its size since the last look; if so, curses is given the
// new size, and the caller hands on KEY_RESIZE before any key typed after the change.
bool take_resize();
// Whether a signal waits to be acted on or a new size to be taken: the key reader then goes
// the long way, through act_on_signals and take_resize. Reads flags only.
bool signals_waiting();
// Whether the interrupt or quit key came since forget_interrupt.
bool interrupt_came();
void forget_interrupt();
// Waits until the terminal has input, a signal comes, or wait_ms pass (no limit when
// negative). True when the terminal has something to read; a terminal that hung up or
// whose input is closed ends the program here.
bool wait_for_terminal(int wait_ms);

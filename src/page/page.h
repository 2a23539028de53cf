// Loading, writing back and drawing the page.
#pragma once

#include "page/window.h"

int load_page();
// load_page with the position status put in the window but sent to the terminal only
// when show is true: a search passes pages far faster than a terminal can show them.
int load_page_showing(bool show);
void write_page();
void show_page(int count);
void show_position_status();    // the status on the prompt row, not refreshed
bool position_status_shown();   // whether the status still stands on the prompt row
void forget_position_status();  // the prompt row was cleared, the status with it
// Moves to the start of the prompt row and clears it, the position status with it.
void clear_prompt_row();
// After a load: a failed read is told on the message row with its reason.
void report_load_failure();
bool page_shown();            // whether the dump has been drawn in this run
int reload_page();

// What the file lets the windows reach now, its size looked at afresh: another program
// may have changed it since the last command.
file_reach reach_now();
// The window and the position of the page now.
window_place page_place();
// The file offset of the page now.
std::int64_t page_offset();
// Puts the page at place; when the window moved, the title row shows its base at once,
// through the hook the program set (its title row is its own).
void move_page(window_place place);
using window_moved_hook = void (*)();
void on_window_moved(window_moved_hook hook);

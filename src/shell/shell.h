// What the program's own files share: the command loop, the title row, the help, drawing
// the screen again and the end of the run.
#pragma once

void command_loop();
void show_title(const char* title, const char* name, const char* banner);
// The title row: title, file name and banner.
void show_title_row();
void show_help();
// Draws the screen again from the state after a change of the terminal's size: the title,
// the dump as it stands and the position status if it was shown. The caller puts back its
// own prompt and cursor.
void redraw_program_screen();
// Takes the screen down and ends the program with status after closing the file.
[[noreturn]] void end_program(int status);

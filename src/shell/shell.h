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

// One key from stdscr. An interrupt never shows up as a key; when the input is gone
// (end of input, hangup) the program ends here without writing anything.
int read_key();

// Reads one line at the cursor into buf (at most size - 1 characters, the rest of a
// longer line is refused with the bell), echoing what is typed. Enter ends it.
void read_line(char* buf, int size);

// Moves to the start of the prompt row and clears it.
void clear_prompt_row();

// Takes the screen down and ends the program with status after closing the file.
[[noreturn]] void end_program(int status);

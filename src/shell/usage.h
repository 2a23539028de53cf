// The two questions tav answers without a file: --help and --version. The answers go to
// standard output before anything touches the terminal, so they can be piped and read.
#pragma once

#include "shell/command_line.h"

#include <cstdio>

// Writes text with every byte shown as shown_byte shows it.
void put_shown(const char* text, std::FILE* out);

// Print the answer; each returns the exit status: 0, or 1 when standard output could
// not take it (a full disk, a closed pipe, or closed when the program started: output_open
// false, though /dev/null stands in for it by now).
int print_help(const char* program, bool output_open);
int print_version(const char* program, bool output_open);

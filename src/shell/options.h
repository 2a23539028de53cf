// The two questions tav answers without a file: --help and --version. The answers go to
// standard output before anything touches the terminal, so they can be piped and read.
#pragma once

#include <cstdio>

// A byte of a name from outside as it may reach the terminal: one it could take as a
// control is '?'.
char shown_byte(char c);
// Writes text with every byte shown that way.
void put_shown(const char* text, std::FILE* out);

// Whether the command line is the program's name and the option alone, spelled exactly
// so. Any other argument is a file name: a file called --help is opened as ./--help.
bool asks_for_help(int argc, char** argv);
bool asks_for_version(int argc, char** argv);

// Print the answer; each returns the exit status: 0, or 1 when standard output could
// not take it (a full disk, a closed pipe).
int print_help(const char* program);
int print_version(const char* program);

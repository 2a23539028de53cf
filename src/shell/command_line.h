// What the command line asks for, read before anything touches the terminal, free of it.
#pragma once

#include "page/window.h"

#include <cstdint>
#include <optional>
#include <string>

// A byte of a name from outside as it may reach the terminal: one it could take as a
// control is '?'.
char shown_byte(char c);
// The text with every byte shown that way.
std::string shown_text(const char* text);

// The offset given to -b: hex digits of either case after an optional 0x or 0X, nothing
// else, at most BASE_MAX. Empty for anything else.
std::optional<std::int64_t> parse_base(const char* text);

enum class command_action {
    open,     // open file and edit it
    help,     // --help alone
    version,  // --version alone
    refuse,   // message on standard error, status 1
};

struct command_line {
    command_action action = command_action::refuse;
    std::string program = {};    // the program's name as every message shows it: argv[0], or "tav"
    const char* file = nullptr;  // the file to open, one of the arguments
    bool read_only = false;      // -r: the file is opened for reading only
    std::int64_t base = 0;       // -b: the file offset of position 0
    std::string message = {};    // for a refusal: every line of it, each ending in a newline
};

// Reads the command line with getopt_long: short options alone or together (-rb 10,
// -rb10), long ones whole or by a unique beginning (--base=10, --base 10, --read), before,
// between or after the names, "--" ending them. With posixly_correct (POSIXLY_CORRECT in
// the environment) the first name ends them. A refusal of getopt_long's is in its own
// words, with every byte but the newlines as shown_byte shows it, and the line that
// points to --help; nothing is printed here. The program's name is argv[0], "tav" when
// it is empty or missing, through shown_byte.
command_line parse_command_line(int argc, const char* const* argv, bool posixly_correct);

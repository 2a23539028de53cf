// Where the file's name goes on the title row, free of the terminal.
#pragma once

#include <cstdint>
#include <string>

constexpr int TITLE_WIDTH = 79;  // the title row's columns that are written: 0..78
constexpr int ELLIPSIS_LEN = 3;  // "..." in front of the end of a name that does not fit

// How the name shows: from column `column`, its characters from `first` on, after "..."
// when `cut`.
struct name_place {
    int column;
    int first;
    bool cut;
};

// The name at 40 - len / 2 when that leaves a blank between it and both the title (at
// column 0) and the banner (ending in column 78); else moved into the room between them,
// or, longer than the room, cut to "..." and its last characters filling the room.
name_place place_name(int name_len, int title_len, int banner_len);

// The banner of a run whose options change what the screen means: "read-only",
// "base 1A0000000" (upper-case hex, no leading zeros) or both, "read-only, base ...".
// Empty when neither holds: the banner is then the usual one.
std::string options_banner(bool read_only, std::int64_t base);

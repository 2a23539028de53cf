// The one record of editor state and the layout constants every module shares.
#pragma once

#include <cstdint>

constexpr int PAGE_SIZE = 256;   // bytes in the page
constexpr int ROW_BYTES = 16;    // bytes in one dump row
constexpr int PAGE_ROWS = 16;    // dump rows in the page
constexpr int NAME_SIZE = 60;    // room for the file name in the title, NUL included

constexpr int TITLE_ROW = 0;     // title, file name and banner
constexpr int PROMPT_ROW = 2;    // command prompt, line inputs, position status
constexpr int POS_COL = 55;      // where the position status starts on the prompt row
constexpr int HEADER_ROW = 4;    // column labels of the dump
constexpr int RULE_ROW = 5;      // the rule under the labels
constexpr int DUMP_ROW = 6;      // first dump row
constexpr int HEX_COL = 12;      // first hex cell; cell j is at HEX_COL + 3j
constexpr int ASCII_COL = 63;    // first character cell; cell j is at ASCII_COL + j
constexpr int LAYOUT_COLS = ASCII_COL + ROW_BYTES;  // 79: the last character cell is column 78
constexpr int LAYOUT_ROWS = DUMP_ROW + PAGE_ROWS + 1;  // 23: the message row below the last dump row

constexpr int KEY_CTRL_E = 5;    // ends the editors

inline constexpr char HEX_DIGITS[] = "0123456789ABCDEF";  // labels and hex input

struct editor_state {
    int file_fd;                          // the open file, for every read and write of the run
    char file_name[NAME_SIZE];            // the name as typed, cut to fit, shown only in the title
    const char* file_path;                // the name as given, to see before W that it still names the file
    std::int64_t start_base;              // the offset of -b, or 0: nothing before it is read or written
    std::int64_t file_base;               // file offset of position 0 in the window shown: every read and
                                          // write is this far on; moves in whole windows from start_base
    bool read_only;                       // opened for reading only: nothing may change the page or the file
    std::int32_t file_pos;                // position of the page's first byte, from file_base; may be past the end or negative
    unsigned char page_buf[PAGE_SIZE];    // the page; bytes past page_len keep what was last put there
    unsigned char loaded_buf[PAGE_SIZE];  // the page as the file holds it: set by every load and by
                                          // W for the bytes it wrote; W writes only what differs
    int page_len;                         // count of the last load: 0..256, 0 past the end, -1 on a failed read
};

extern editor_state ed;  // the one instance, zero at start-up

#include "page/editor_state.h"
#include "page/page.h"
#include "search/scan.h"
#include "search/search.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <cstring>
#include <curses.h>

constexpr std::int16_t INVALID_PAUSE = 1;  // seconds changes the invalid-text message stays

static char last_hex_text[LINE_SIZE];  // the last line typed here, with its leading 0 slot; empty at first

void search_hex()
{
    char line[LINE_SIZE];
    line[0] = '0';
    read_line("HEX string to search for: ", line + 1, LINE_SIZE - 1);
    const bool repeat = line[1] == '\0';
    if (repeat) {
        if (last_hex_text[0] == '\0') {
            // This bell goes past curses, straight to the terminal; one that cannot be sent is let go.
            (void)std::fputc('\a', stdout);
            (void)std::fflush(stdout);
            clear_prompt_row();
            return;
        }
        std::memcpy(line, last_hex_text, sizeof line);
    } else {
        // Remembered before it is converted: an invalid text is repeated as well.
        std::memcpy(last_hex_text, line, sizeof last_hex_text);
    }
    clear_prompt_row();
    const char* text = normalise_hex_text(line);
    unsigned char bytes[HEX_BYTES_SIZE];
    int n = parse_hex_text(text, bytes);
    if (n < 0) {
        printw("Invalid Hex string: %s", text);
        refresh();
        pause_seconds(INVALID_PAUSE);
        clear_prompt_row();
        return;
    }
    printw("Searching for '%s'", text);
    refresh();
    // One byte after the position, but where a stopped search goes on.
    scan_pages(search_kind::hex, find_bytes, bytes, n, search_start(search_kind::hex, repeat, 1));
    clear_prompt_row();
}

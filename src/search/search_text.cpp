#include "page/editor_state.h"
#include "page/page.h"
#include "search/scan.h"
#include "search/search.h"
#include "terminal/terminal.h"

#include <cstring>
#include <curses.h>

static char last_text[LINE_SIZE];        // the last text typed at this prompt; empty at first
static std::int64_t last_match_offset = 0;  // the file offset where this search last found its text
static bool match_seen = false;          // whether it has found anything in this run

void search_text()
{
    char line[LINE_SIZE];
    read_line("String to search : ", line, LINE_SIZE);
    const bool repeat = line[0] == '\0';
    if (repeat) {
        if (last_text[0] == '\0') {
            beep();
            clear_prompt_row();
            return;
        }
    } else {
        std::memcpy(last_text, line, sizeof last_text);
    }
    clear_prompt_row();
    printw("Searching for '%s'", last_text);
    // Offsets, not positions: the same position in another window is another byte.
    const int start = search_start(search_kind::text, repeat, match_seen && page_offset() == last_match_offset ? 1 : 0);
    const auto* text = reinterpret_cast<const unsigned char*>(last_text);
    if (scan_pages(search_kind::text, find_text, text, static_cast<int>(std::strlen(last_text)), start) ==
        scan_end::match) {
        last_match_offset = page_offset();
        match_seen = true;
    }
    clear_prompt_row();
}

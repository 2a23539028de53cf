/*
 * Reads a typed position, lets place_typed judge it against the reach and the present place, then
 * moves the page, shows a message or leaves the place as it was.
 */
#include "page/editor_state.h"
#include "page/page.h"
#include "page/window.h"
#include "search/scan.h"
#include "search/search.h"
#include "terminal/terminal.h"

#include <curses.h>

constexpr const char* TOO_NEGATIVE = "Number too negative: position unchanged";  // before the start, below -80000000
constexpr const char* TOO_LARGE = "Number too large: position unchanged";        // past 64 bits or every window

void set_position()
{
    char line[LINE_SIZE];
    read_line("New File Position : ", line, LINE_SIZE);
    clear_prompt_row();
    const set_result result = place_typed(reach_now(), page_place(), parse_typed_number(line));
    switch (result.answer) {
    case set_answer::unchanged:
        break;
    case set_answer::placed:
        move_page(result.place);
        // The command loop calls reload_page after this returns, whatever the answer, so no reload
        // is asked for here.
        break;
    case set_answer::too_negative:
        show_message(TOO_NEGATIVE);
        break;
    case set_answer::too_large:
        show_message(TOO_LARGE);
        break;
    }
}

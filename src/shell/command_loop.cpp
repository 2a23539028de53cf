#include "shell/shell.h"
#include "terminal/terminal.h"
#include "edit/edit.h"
#include "page/editor_state.h"
#include "page/page.h"
#include "page/position.h"
#include "search/search.h"

#include <curses.h>

constexpr const char* COMMAND_PROMPT = "COMMAND : ";  // the command prompt
constexpr const char* READ_ONLY = "Read-only: nothing can be changed";  // e, E and W in a read-only run

// In a read-only run the keys that would change the page or the file only say so: the
// page, its position and the screen stay as they were.
static bool change_refused()
{
    if (!ed.read_only)
        return false;
    show_message(READ_ONLY);
    return true;
}

// Runs the command of one key. Returns true when the page must be read again.
static bool run_command(int key)
{
    switch (key) {
    case 'D': case 'd':
        return true;
    case '+':
        move_page(step_on(reach_now(), page_place(), SCROLL_STEP));
        return true;
    case '-':
        move_page(step_before(reach_now(), page_place(), SCROLL_STEP));
        return true;
    case 'N': case 'n':
        move_page(step_on(reach_now(), page_place(), PAGE_STEP));
        return true;
    case 'P': case 'p':
        move_page(step_before(reach_now(), page_place(), PAGE_STEP));
        return true;
    case 'S': case 's':
        set_position();
        return true;
    case 'F': case 'f': case '/':
        search_text();
        return true;
    case 'H': case 'h':
        search_hex();
        return true;
    case 'e':
        if (!change_refused())
            edit_ascii();
        return false;
    case 'E':
        if (!change_refused())
            edit_hex();
        return false;
    case 'W': case 'w':
        if (!change_refused())
            write_page();
        return false;
    case '?':
        show_help();
        return false;
    case 'Q': case 'q':
        return false;
    case KEY_RESIZE:
        // A new window size is no command: no bell, no message.
        redraw_screen();
        return false;
    default:
        show_message("Invalid Command !");
        return false;
    }
}

void command_loop()
{
    show_title_row();
    int key = 0;
    while (key != 'Q' && key != 'q') {
        mvprintw(PROMPT_ROW, 0, "%s", COMMAND_PROMPT);
        refresh();
        key = read_key();
        if (run_command(key))
            reload_page();
    }
}

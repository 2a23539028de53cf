#include "shell/shell.h"
#include "edit/edit.h"
#include "page/editor_state.h"
#include "page/page.h"
#include "page/position.h"
#include "search/search.h"

#include <cstring>
#include <curses.h>

constexpr const char* TITLE = "TAV Version 1.3";        // left end of the title row
constexpr const char* BANNER = "by the TAV developers";  // right end of the title row
constexpr const char* COMMAND_PROMPT = "COMMAND : ";    // the command prompt

void show_title(const char* title, const char* name, const char* banner)
{
    int banner_len = static_cast<int>(std::strlen(banner));
    int name_len = static_cast<int>(std::strlen(name));
    mvprintw(TITLE_ROW, 0, "%s", title);
    mvprintw(TITLE_ROW, 79 - banner_len, "%s", banner);
    mvprintw(TITLE_ROW, 40 - name_len / 2, "%s", name);
}

// After a change of the terminal's size the window may hold text that wrapped while the
// terminal was narrower: the screen is drawn again from the state, the page from the buffer.
static void redraw_screen()
{
    erase();
    show_title(TITLE, ed.file_name, BANNER);
    if (page_shown()) {
        show_position_status();
        show_page(ed.page_len);
    }
}

// Runs the command of one key. Returns true when the page must be read again.
static bool run_command(int key)
{
    switch (key) {
    case 'D': case 'd':
        return true;
    case '+':
        ed.file_pos = step_forward(ed.file_pos, SCROLL_STEP);
        return true;
    case '-':
        ed.file_pos = step_back(ed.file_pos, SCROLL_STEP);
        return true;
    case 'N': case 'n':
        ed.file_pos = step_forward(ed.file_pos, PAGE_STEP);
        return true;
    case 'P': case 'p':
        ed.file_pos = step_back(ed.file_pos, PAGE_STEP);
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
        edit_ascii();
        return false;
    case 'E':
        edit_hex();
        return false;
    case 'W': case 'w':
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
    show_title(TITLE, ed.file_name, BANNER);
    int key = 0;
    while (key != 'Q' && key != 'q') {
        mvprintw(PROMPT_ROW, 0, "%s", COMMAND_PROMPT);
        refresh();
        key = read_key();
        if (run_command(key))
            reload_page();
    }
}

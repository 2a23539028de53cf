// The title row, and drawing the whole screen again from the state: after a change of the
// terminal's size or its return after a stop, in whatever mode the program is.
#include "shell/shell.h"
#include "page/editor_state.h"
#include "page/page.h"
#include "shell/title.h"

#include <cstring>
#include <curses.h>
#include <string>

constexpr const char* TITLE = "TAV Version 1.3";        // left end of the title row
constexpr const char* BANNER = "by the TAV developers";  // right end of the title row

void show_title(const char* title, const char* name, const char* banner)
{
    int banner_len = static_cast<int>(std::strlen(banner));
    int name_len = static_cast<int>(std::strlen(name));
    mvprintw(TITLE_ROW, 0, "%s", title);
    mvprintw(TITLE_ROW, TITLE_WIDTH - banner_len, "%s", banner);
    name_place place = place_name(name_len, static_cast<int>(std::strlen(title)), banner_len);
    mvprintw(TITLE_ROW, place.column, "%s%s", place.cut ? "..." : "", name + place.first);
}

void show_title_row()
{
    // The banner changes length when the window moves: nothing of the row before may stay.
    move(TITLE_ROW, 0);
    clrtoeol();
    const std::string banner = options_banner(ed.read_only, ed.file_base);
    show_title(TITLE, ed.file_name, banner.empty() ? BANNER : banner.c_str());
}

void redraw_program_screen()
{
    // Text drawn while the terminal was another size may have wrapped into rows below:
    // everything is drawn afresh, the page from the buffer, unwritten changes and all.
    erase();
    show_title_row();
    if (page_shown())
        show_page(ed.page_len);
    if (position_status_shown())
        show_position_status();
}

// The title row, drawing the whole screen again from the state (after a change of the
// terminal's size, in whatever mode the program is), and giving the terminal back and
// taking it again around a stop and at the end.
#include "shell/shell.h"
#include "page/editor_state.h"
#include "page/page.h"
#include "shell/title.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <curses.h>
#include <poll.h>
#include <string>
#include <unistd.h>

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

bool screen_fits()
{
    return LINES >= LAYOUT_ROWS && COLS >= LAYOUT_COLS;
}

void show_size_notice()
{
    erase();
    char text[80];
    (void)std::snprintf(text, sizeof text, "tav needs %d x %d; this terminal is %d x %d", LAYOUT_COLS, LAYOUT_ROWS,
                        COLS, LINES);
    // Cut to the width, and off the last cell of a one-row terminal, which would scroll it.
    mvaddnstr(0, 0, text, LINES > 1 ? COLS : COLS - 1);
    refresh();
}

void redraw_screen()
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

const char* terminal_string(const char* name)
{
    const char* text = tigetstr(name);
    return reinterpret_cast<std::intptr_t>(text) == -1 ? nullptr : text;
}

void send_to_terminal(const char* bytes, std::size_t len)
{
    std::size_t done = 0;
    while (done < len) {
        ssize_t put = write(STDOUT_FILENO, bytes + done, len - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A terminal that takes nothing more (it hung up) gets nothing more.
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

bool terminal_gone(short revents)
{
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void set_paste_marks(bool on)
{
    // Past curses, which knows no such mode: it has sent what it holds by now.
    const char* text = on ? PASTE_MARKS_ON : PASTE_MARKS_OFF;
    send_to_terminal(text, std::strlen(text));
}

void give_screen_back()
{
    endwin();
    set_paste_marks(false);
}

void take_screen_back()
{
    // The modes kept at the start (flow control off among them); after endwin the update
    // below would take them back by itself, after a stop from outside it would not.
    reset_prog_mode();
    // What the terminal shows now is unknown: everything curses holds is sent at once,
    // also where no key is read for a while (a search, a message's pause).
    clearok(curscr, TRUE);
    doupdate();
    set_paste_marks(true);
}

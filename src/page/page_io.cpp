#include "page/editor_state.h"
#include "page/page.h"
#include "page/page_file.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstring>
#include <curses.h>

void show_position_status()
{
    mvprintw(PROMPT_ROW, POS_COL, "Rel. Position : %08lX",
             static_cast<unsigned long>(static_cast<std::uint32_t>(ed.file_pos)));
}

int load_page_showing(bool show)
{
    show_position_status();
    // Shown before the file is touched, so a slow read leaves the position on the screen.
    if (show)
        refresh();
    ed.page_len = read_page_at(ed.file_fd, ed.file_pos, ed.page_buf);
    return ed.page_len;
}

int load_page()
{
    return load_page_showing(true);
}

void write_page()
{
    int error = write_page_at(ed.file_fd, ed.file_pos, ed.page_buf, ed.page_len);
    if (error == 0)
        return;
    char text[128];
    // A long system text is cut to the buffer; the count is of no use here.
    (void)std::snprintf(text, sizeof text, "Write failed: %s", std::strerror(error));
    show_message(text);
}

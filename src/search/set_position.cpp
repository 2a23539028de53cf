#include "page/editor_state.h"
#include "search/scan.h"
#include "search/search.h"
#include "shell/shell.h"

#include <curses.h>

void set_position()
{
    clear_prompt_row();
    printw("New File Position : ");
    char line[LINE_SIZE];
    read_line(line, LINE_SIZE);
    if (auto pos = parse_position(line))
        ed.file_pos = *pos;
    clear_prompt_row();
}

#include "page/editor_state.h"
#include "page/page.h"
#include "search/scan.h"
#include "search/search.h"
#include "terminal/terminal.h"

#include <curses.h>

void set_position()
{
    char line[LINE_SIZE];
    read_line("New File Position : ", line, LINE_SIZE);
    if (auto pos = parse_position(line))
        ed.file_pos = *pos;
    clear_prompt_row();
}

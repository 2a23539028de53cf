#include "edit/cell.h"
#include "edit/edit.h"
#include "page/editor_state.h"
#include "page/page.h"
#include "terminal/terminal.h"

#include <curses.h>

constexpr const char* EDIT_PROMPT = "End editing with ^E";  // the prompt row while an editor runs

void show_edit_prompt()
{
    clear_prompt_row();
    printw("%s", EDIT_PROMPT);
}

void begin_editing()
{
    if (ed.page_len == 0)
        ed.page_len = reload_page();
    show_edit_prompt();
}

void redraw_editing()
{
    redraw_screen();
    show_edit_prompt();
}

void end_editing()
{
    clear_prompt_row();
}

void move_or_beep(cell& c, int key)
{
    bool at_edge = false;
    move_cell(c, key, at_edge);
    if (at_edge)
        beep();
}

void edit_ascii()
{
    begin_editing();
    cell c{0, 0};
    int key = 0;
    while (key != KEY_CTRL_E) {
        move(DUMP_ROW + c.row, ASCII_COL + c.column);
        refresh();
        key = read_typed_key();
        if (key == KEY_RESIZE) {
            redraw_editing();
        } else if (is_printable_key(key)) {
            ed.page_buf[c.row * ROW_BYTES + c.column] = static_cast<unsigned char>(key);
            c = advance_cell(c);
            show_page(ed.page_len);
        } else {
            move_or_beep(c, key);
        }
    }
    end_editing();
}

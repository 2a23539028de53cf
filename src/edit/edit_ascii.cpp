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
    // Comes after the load, which puts the position status on this same row.
    show_edit_prompt();
}

void redraw_editing()
{
    redraw_screen();
    show_edit_prompt();
}

void end_editing()
{
    // A Ctrl-E inside a paste ends the editor before the paste is over: the page shows
    // the characters typed before it now.
    if (paste_under_way())
        show_page(ed.page_len);
    clear_prompt_row();
}

void show_typed_page()
{
    // A paste's characters are all drawn at once when it is over.
    if (!paste_under_way())
        show_page(ed.page_len);
}

void move_or_beep(cell& c, int key)
{
    bool at_edge = false;
    move_cell(c, key, at_edge);
    if (at_edge)
        refuse_key();
}

void edit_ascii()
{
    begin_editing();
    cell c{0, 0};
    int key = 0;
    while (key != KEY_CTRL_E) {
        // Inside a paste the screen is sent once the paste is in, or after a resize.
        if (!paste_under_way() || key == KEY_RESIZE) {
            move(DUMP_ROW + c.row, ASCII_COL + c.column);
            refresh();
        }
        key = read_typed_key();
        if (key == KEY_RESIZE) {
            redraw_editing();
        } else if (is_printable_key(key)) {
            ed.page_buf[c.row * ROW_BYTES + c.column] = static_cast<unsigned char>(key);
            c = advance_cell(c);
            show_typed_page();
        } else {
            move_or_beep(c, key);
        }
    }
    end_editing();
}

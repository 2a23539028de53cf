#include "edit/cell.h"
#include "edit/edit.h"
#include "page/editor_state.h"
#include "page/page.h"
#include "terminal/terminal.h"

#include <curses.h>

// A key for the cell input, with the cursor on digit (0 or 1) of the cell. A new window
// size is no key: the screen is drawn again and the input goes on at the same digit, so
// that a half-typed byte stays half-typed.
static int read_cell_key(int row, int column, int digit)
{
    for (;;) {
        int key = read_typed_key();
        if (key != KEY_RESIZE)
            return key;
        redraw_editing();
        move(DUMP_ROW + row, HEX_COL + 3 * column + digit);
        refresh();
    }
}

// The first digit of a cell, in the page at once as its high half and on the screen,
// with the cursor on the second digit.
static void show_high_half(int row, int column, int high)
{
    ed.page_buf[row * ROW_BYTES + column] = static_cast<unsigned char>(high);
    if (paste_under_way())
        return;
    show_page(ed.page_len);
    move(DUMP_ROW + row, HEX_COL + 3 * column + 1);
    refresh();
}

int read_hex_byte(int row, int column)
{
    hex_cell_keys keys{
        [row, column](int digit) { return read_cell_key(row, column, digit); },
        [row, column](int high) { show_high_half(row, column, high); },
    };
    return read_hex_cell(keys);
}

void edit_hex()
{
    begin_editing();
    cell c{0, 0};
    for (;;) {
        if (!paste_under_way()) {
            move(DUMP_ROW + c.row, HEX_COL + 3 * c.column);
            refresh();
        }
        int result = read_hex_byte(c.row, c.column);
        if (result >= 0 && result <= 255) {
            ed.page_buf[c.row * ROW_BYTES + c.column] = static_cast<unsigned char>(result);
            c = advance_cell(c);
            show_typed_page();
            continue;
        }
        int key = key_of_result(result);
        if (key == KEY_CTRL_E)
            break;
        move_or_beep(c, key);
    }
    end_editing();
}

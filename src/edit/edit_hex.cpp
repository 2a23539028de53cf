#include "edit/cell.h"
#include "edit/edit.h"
#include "page/editor_state.h"
#include "page/page.h"
#include "shell/shell.h"

#include <curses.h>

// A key for the cell input, with the cursor on digit (0 or 1) of the cell. A new window
// size is no key: the screen is drawn again and the input goes on at the same digit, so
// that a half-typed byte stays half-typed.
static int read_cell_key(int row, int column, int digit)
{
    for (;;) {
        int key = read_key();
        if (key != KEY_RESIZE)
            return key;
        redraw_editing();
        move(DUMP_ROW + row, HEX_COL + 3 * column + digit);
        refresh();
    }
}

int read_hex_byte(int row, int column)
{
    int value = 0;
    for (int digits = 0; digits < 2; ++digits) {
        int key = read_cell_key(row, column, digits);
        int digit = key > 255 ? -1 : hex_digit_value(key);
        if (digit < 0)
            return non_digit_result(key);
        if (digits == 0) {
            // The first digit goes into the cell at once, as its high half.
            value = digit * 16;
            ed.page_buf[row * ROW_BYTES + column] = static_cast<unsigned char>(value);
            show_page(ed.page_len);
            move(DUMP_ROW + row, HEX_COL + 3 * column + 1);
            refresh();
        } else {
            value += digit;
        }
    }
    return value;
}

void edit_hex()
{
    begin_editing();
    cell c{0, 0};
    for (;;) {
        move(DUMP_ROW + c.row, HEX_COL + 3 * c.column);
        refresh();
        int result = read_hex_byte(c.row, c.column);
        if (result >= 0 && result <= 255) {
            ed.page_buf[c.row * ROW_BYTES + c.column] = static_cast<unsigned char>(result);
            c = advance_cell(c);
            show_page(ed.page_len);
            continue;
        }
        int key = key_of_result(result);
        if (key == KEY_CTRL_E)
            break;
        move_or_beep(c, key);
    }
    end_editing();
}

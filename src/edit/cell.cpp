/*
 * Turns key codes into cursor moves and digit values for both editors, and lets one int carry
 * either a typed byte or a non-digit key.
 */
#include "edit/cell.h"
#include "page/editor_state.h"

#include <curses.h>

cell advance_cell(cell c)
{
    c.column += 1;
    if (c.column > CELL_LAST) {
        c.column = 0;
        c.row += 1;
    }
    if (c.row > CELL_LAST)
        c.row = 0;
    return c;
}

bool move_cell(cell& c, int key, bool& at_edge)
{
    // Still false on a false return, it tells a key that is no arrow from a refused move.
    at_edge = false;
    cell next = c;
    switch (key) {
    case KEY_DOWN: next.row += 1; break;
    case KEY_UP: next.row -= 1; break;
    case KEY_LEFT: next.column -= 1; break;
    case KEY_RIGHT: next.column += 1; break;
    default: return false;
    }
    if (next.row < 0 || next.row > CELL_LAST || next.column < 0 || next.column > CELL_LAST) {
        at_edge = true;
        return false;
    }
    c = next;
    return true;
}

bool is_printable_key(int key)
{
    return key >= 0x20 && key <= 0x7E;
}

int hex_digit_value(int key)
{
    if (key >= 'a' && key <= 'f')
        key -= 0x20;
    for (int i = 0; i < 16; ++i)
        if (key == HEX_DIGITS[i])
            return i;
    return -1;
}

int non_digit_result(int key)
{
    if (key > 255)
        return key;
    if (key >= 'a' && key <= 'z')
        key -= 0x20;
    // Keeps keys apart from bytes 0..255: Ctrl-E, code 5, becomes 0x2005, not byte 05.
    return NON_DIGIT_FLAG + key;
}

int key_of_result(int result)
{
    // 0x2005 gives back 5; curses codes lie below the flag and pass unchanged.
    return result > 0x1FFF ? (result & 0xFF) : result;
}

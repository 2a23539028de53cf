#include "page/editor_state.h"
#include "page/page.h"
#include "page/position.h"

#include <curses.h>

constexpr const char* RULE_LEFT = "=======================================";    // 39 of the 79
constexpr const char* RULE_RIGHT = "========================================";  // the other 40

static bool dump_drawn = false;  // set by the first drawing of the dump

bool page_shown()
{
    return dump_drawn;
}

static void show_header()
{
    mvprintw(HEADER_ROW, 0, " ADDRESS   ");
    int d = ed.file_pos & 0xF;
    for (int j = 0; j < ROW_BYTES; ++j) {
        printw(" 0%c", HEX_DIGITS[d]);
        d = (d + 1) % 16;
    }
    printw("      ASCII");
    mvprintw(RULE_ROW, 0, "%s%s", RULE_LEFT, RULE_RIGHT);
}

static char shown_char(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
}

// The attributes a byte that differs from the file may be drawn in, the first one the
// terminal has: the characters stay what they are, so only the attribute tells.
constexpr attr_t CHANGED_ATTRS[] = {
    A_REVERSE,    // the mark on most terminals
    A_BOLD,       // where there is no reverse video
    A_UNDERLINE,  // where there is neither
    A_STANDOUT,   // the terminal's own way of standing out, whatever it is
};

// How a byte that differs from the file is drawn; plain on a terminal with none of them.
static attr_t changed_attr()
{
    const attr_t has = termattrs();
    for (attr_t attr : CHANGED_ATTRS)
        if ((has & attr) != 0)
            return attr;
    return A_NORMAL;
}

static attr_t cell_attr(int k, attr_t changed)
{
    return ed.page_buf[k] != ed.loaded_buf[k] ? changed : A_NORMAL;
}

void show_page(int count)
{
    dump_drawn = true;
    const attr_t changed = changed_attr();
    show_header();
    for (int r = 0; r < PAGE_ROWS; ++r) {
        int y = DUMP_ROW + r;
        mvprintw(y, 0, "%08lX", static_cast<unsigned long>(row_address(ed.file_pos, r)));
        int j = 0;
        for (; j < ROW_BYTES; ++j) {
            if (r * ROW_BYTES + j >= count) {
                clrtoeol();
                break;
            }
            int k = r * ROW_BYTES + j;
            attr_set(cell_attr(k, changed), 0, nullptr);
            mvprintw(y, HEX_COL + 3 * j, "%02X", ed.page_buf[k]);
            attr_set(A_NORMAL, 0, nullptr);
        }
        for (j = 0; j < ROW_BYTES; ++j) {
            if (r * ROW_BYTES + j >= count) {
                // Whatever a longer page left below goes with it.
                clrtobot();
                refresh();
                return;
            }
            int k = r * ROW_BYTES + j;
            mvaddch(y, ASCII_COL + j, static_cast<chtype>(shown_char(ed.page_buf[k])) | cell_attr(k, changed));
        }
    }
    refresh();
}

int reload_page()
{
    int n = load_page();
    show_page(n);
    report_load_failure();
    return ed.page_len;
}

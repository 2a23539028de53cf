#include "shell/shell.h"
#include "page/editor_state.h"
#include "page/page.h"

#include <cerrno>
#include <cstdlib>
#include <curses.h>
#include <unistd.h>

constexpr int LOST_INPUT_STATUS = 1;  // exit status when the terminal's input is gone
constexpr int KEY_BACKSPACE_ASCII = 8;  // Ctrl-H
constexpr int KEY_DEL_ASCII = 127;      // what most terminals send for Backspace

int read_key()
{
    for (;;) {
        errno = 0;
        int key = wgetch(stdscr);
        if (key != ERR)
            return key;
        // An interrupt cut the wait short: the key has not come yet.
        if (errno == EINTR)
            continue;
        end_program(LOST_INPUT_STATUS);
    }
}

// Where character k of a line that starts at (y, x) stands: a long line runs on into
// the row below, as the terminal's own echo would.
static void move_to_char(int y, int x, int k)
{
    move(y + (x + k) / COLS, (x + k) % COLS);
}

void read_line(char* buf, int size)
{
    int len = 0;
    int y = 0;
    int x = 0;
    getyx(stdscr, y, x);
    for (;;) {
        refresh();
        int key = read_key();
        if (key == '\n' || key == '\r' || key == KEY_ENTER)
            break;
        if (key == KEY_BACKSPACE || key == KEY_BACKSPACE_ASCII || key == KEY_DEL_ASCII) {
            if (len > 0) {
                --len;
                move_to_char(y, x, len);
                addch(' ');
                move_to_char(y, x, len);
            }
            continue;
        }
        // Only plain characters belong in a line; keys, control codes and a character
        // past the buffer's room are refused.
        if (key < 0x20 || key > 0x7E || len >= size - 1) {
            if (key != KEY_RESIZE)
                beep();
            continue;
        }
        buf[len++] = static_cast<char>(key);
        move_to_char(y, x, len - 1);
        addch(static_cast<chtype>(key));
    }
    buf[len] = '\0';
    // The prompt's caller clears its own row; the rows a long line ran on into are cleared here.
    for (int row = y + 1; row <= y + (x + size) / COLS && row < LINES; ++row) {
        move(row, 0);
        clrtoeol();
    }
    move(y, x);
}

void clear_prompt_row()
{
    move(PROMPT_ROW, 0);
    clrtoeol();
    forget_position_status();
}

void end_program(int status)
{
    clear();
    refresh();
    endwin();
    int closed = close(ed.file_fd);
    std::exit(status != 0 ? status : (closed == 0 ? 0 : -1));
}

#include "shell/shell.h"
#include "terminal/terminal.h"

#include <curses.h>

struct help_line {
    int row;           // row of the help window
    int column;        // column of the help window
    const char* text;  // shown as it stands
};

static const help_line HELP_LINES[] = {
    {3, 10, "Valid Commands are :"},
    {5, 15, "D - Dump one page from current file position"},
    {6, 15, "S - Set current file pointer"},
    {7, 15, "F - Find string in file (beginning from curr. position)"},
    {8, 15, "H - locate hex bytes in file (beginning from curr. position)"},
    {9, 15, "N - Display next sector"},
    {10, 15, "P - Display previous sector"},
    {11, 15, "+ - Scroll forward 2 lines"},
    {12, 15, "- - Scroll back 2 lines"},
    {13, 15, "e - Edit ASCII portion of file"},
    {14, 15, "E - Edit binary portion of file"},
    {15, 15, "W - Write modified sector back to disk"},
    {16, 15, "Q - Quit Program"},
    {18, 20, "Continue with any char."},
};

// Makes the help window over the whole screen and draws the help into it.
static WINDOW* show_help_window()
{
    WINDOW* help = newwin(0, 0, 0, 0);
    if (help == nullptr)
        return nullptr;
    wclear(help);
    for (const help_line& line : HELP_LINES)
        mvwprintw(help, line.row, line.column, "%s", line.text);
    wrefresh(help);
    return help;
}

void show_help()
{
    WINDOW* help = show_help_window();
    // Without a window there is nothing to show; the main screen stays as it is.
    if (help == nullptr)
        return;
    // Only a key ends the help: a new window size draws it again at that size.
    while (read_key() == KEY_RESIZE) {
        delwin(help);
        // The main screen is drawn again under the help, for when the help ends, and sent
        // now: the key read must find nothing of it left to draw over the help.
        redraw_screen();
        refresh();
        help = show_help_window();
        if (help == nullptr)
            break;
    }
    if (help != nullptr)
        delwin(help);
    touchwin(stdscr);
    refresh();
}

#include "shell/shell.h"
#include "shell/options.h"
#include "page/editor_state.h"

#include <csignal>
#include <cstdio>
#include <curses.h>
#include <fcntl.h>
#include <unistd.h>

editor_state ed;

// Copies name into the title's field, cut to fit, with every byte the terminal could
// take as a control shown as '?'.
static void copy_name(char* field, const char* name)
{
    int k = 0;
    for (; k < NAME_SIZE - 1 && name[k] != '\0'; ++k) {
        unsigned char c = static_cast<unsigned char>(name[k]);
        field[k] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
    }
    field[k] = '\0';
}

static void install_interrupt_handler()
{
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Restarted reads: the interrupt key cuts no input short.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

int main(int argc, char** argv)
{
    if (asks_for_help(argc, argv))
        return print_help(argv[0]);
    if (asks_for_version(argc, argv))
        return print_version(argv[0]);
    if (argc != 2) {
        // A program started with no name at all still gets a usage line.
        const char* program = argc > 0 ? argv[0] : "tav";
        // The exit status tells the failure even when standard error cannot.
        (void)std::fprintf(stderr, "Usage: %s filename\n", program);
        return 1;
    }
    ed.file_fd = open(argv[1], O_RDWR);
    if (ed.file_fd == -1) {
        (void)std::fprintf(stderr, "%s: Can't open '%s'\n", argv[0], argv[1]);
        return 1;
    }
    copy_name(ed.file_name, argv[1]);
    initscr();
    refresh();
    install_interrupt_handler();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    // The interrupt key must not flush keys typed ahead or output on its way to the screen.
    intrflush(stdscr, FALSE);
    ed.file_pos = 0;
    ed.page_len = 0;
    command_loop();
    end_program(0);
}

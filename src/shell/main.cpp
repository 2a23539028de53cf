#include "shell/shell.h"
#include "shell/options.h"
#include "page/editor_state.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

constexpr int LAST_STANDARD_FD = 2;  // standard input, output and error are 0 to 2

editor_state ed;

// Copies the name into the title's field, its last characters when it is too long: the
// title shows the end of a long name, where the file's own name stands.
static void copy_name(char* field, const char* name)
{
    std::size_t len = std::strlen(name);
    const char* from = len > NAME_SIZE - 1 ? name + (len - (NAME_SIZE - 1)) : name;
    int k = 0;
    for (; from[k] != '\0'; ++k)
        field[k] = shown_byte(from[k]);
    field[k] = '\0';
}

// Writes a name from outside to standard error, so that no byte of it acts on the terminal.
static void put_name(const char* name)
{
    put_shown(name, stderr);
}

// The start-up messages go out before the screen is set up; the exit status tells the
// failure even when standard error cannot.
static int refuse_usage(const char* program)
{
    (void)std::fputs("Usage: ", stderr);
    put_name(program);
    (void)std::fputs(" filename\n", stderr);
    return 1;
}

static int refuse_file(const char* program, const char* name, int error)
{
    put_name(program);
    (void)std::fputs(": Can't open '", stderr);
    put_name(name);
    (void)std::fprintf(stderr, "': %s\n", std::strerror(error));
    return 1;
}

// open() hands out the lowest free descriptor: with one of 0, 1 and 2 closed, the file
// would become the screen, the keys or the messages, and curses would draw into it or
// read keys out of it. /dev/null takes each closed one first.
static void open_missing_standard_descriptors()
{
    for (int fd = 0; fd <= LAST_STANDARD_FD; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower ones are open by now, so this one is what open() hands out. Without
        // /dev/null the file could still take it: the program does not start.
        if (open("/dev/null", O_RDWR) != fd)
            std::_Exit(1);
    }
}

// A full-screen editor needs the keys from a terminal and the screen on one: redirected,
// keys would echo and the terminal's modes stay changed after the run.
static bool refuse_unless_terminals(const char* program)
{
    const char* missing = nullptr;
    if (isatty(STDOUT_FILENO) == 0)
        missing = "output";
    else if (isatty(STDIN_FILENO) == 0)
        missing = "input";
    if (missing == nullptr)
        return false;
    put_name(program);
    (void)std::fprintf(stderr, ": standard %s is not a terminal\n", missing);
    return true;
}

// A terminal whose description cannot move the cursor would get the whole screen piled
// onto one line; one that is not described at all cannot be drawn on.
static bool terminal_is_usable(const char* program)
{
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        const char* term = std::getenv("TERM");
        put_name(program);
        if (term == nullptr || *term == '\0') {
            (void)std::fputs(": TERM is not set\n", stderr);
        } else {
            (void)std::fputs(": unknown terminal type '", stderr);
            put_name(term);
            (void)std::fputs("'\n", stderr);
        }
        return false;
    }
    // tigetstr gives a null pointer for a capability the terminal lacks, and -1 for a name
    // that is no string capability.
    const char* cup = tigetstr("cup");
    bool places_cursor = cup != nullptr && reinterpret_cast<std::intptr_t>(cup) != -1;
    if (!places_cursor) {
        put_name(program);
        (void)std::fputs(": the terminal '", stderr);
        put_name(termname());
        (void)std::fputs("' cannot place the cursor\n", stderr);
    }
    del_curterm(cur_term);
    return places_cursor;
}

// Ctrl-S and Ctrl-Q reach the program as keys instead of stopping and starting the
// screen's output while keys still act on the file. The terminal's own setting comes back
// at the end with the rest of its modes.
static void turn_off_flow_control()
{
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) != 0)
        return;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    // Kept as the program's mode, so that it holds again after a suspension.
    def_prog_mode();
}

int main(int argc, char** argv)
{
    open_missing_standard_descriptors();
    // A program started with no name at all still gets its messages.
    const char* program = argc > 0 ? argv[0] : "tav";
    if (asks_for_help(argc, argv))
        return print_help(program);
    if (asks_for_version(argc, argv))
        return print_version(program);
    if (argc != 2)
        return refuse_usage(program);
    ed.file_fd = open(argv[1], O_RDWR);
    if (ed.file_fd == -1)
        return refuse_file(program, argv[1], errno);
    if (refuse_unless_terminals(program) || !terminal_is_usable(program)) {
        close(ed.file_fd);
        return 1;
    }
    copy_name(ed.file_name, argv[1]);
    ed.file_path = argv[1];
    install_signal_handlers();
    initscr();
    refresh();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    // Keys are taken as curses has them; the waiting is done by the key reader.
    nodelay(stdscr, TRUE);
    turn_off_flow_control();
    // The interrupt key must not flush keys typed ahead or output on its way to the screen.
    intrflush(stdscr, FALSE);
    ed.file_pos = 0;
    ed.page_len = 0;
    command_loop();
    end_program(0);
}

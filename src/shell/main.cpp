#include "shell/shell.h"
#include "shell/command_line.h"
#include "shell/open_file.h"
#include "shell/usage.h"
#include "page/editor_state.h"
#include "page/page.h"
#include "page/page_file.h"
#include "search/search.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <term.h>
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
static int refuse(const std::string& message)
{
    (void)std::fputs(message.c_str(), stderr);
    return 1;
}

static int refuse_file(const char* program, const char* name, int error, bool read_only)
{
    put_name(program);
    (void)std::fputs(": Can't open '", stderr);
    put_name(name);
    (void)std::fprintf(stderr, "': %s\n", std::strerror(error));
    if (!read_only && opens_for_reading(name, error)) {
        put_name(program);
        (void)std::fputs(": -r opens it read-only\n", stderr);
    }
    return 1;
}

// A base at or past the end of a file whose size is known would show only empty pages.
static bool refuse_past_the_end(const char* program, const char* name, std::int64_t base)
{
    const std::optional<std::int64_t> size = known_size(ed.file_fd);
    if (!size || !base_past_end(base, *size))
        return false;
    put_name(program);
    (void)std::fprintf(stderr, ": %s\n", base_past_end_message(name, base, *size).c_str());
    return true;
}

// open() hands out the lowest free descriptor: with one of 0, 1 and 2 closed, the file
// would become the screen, the keys or the messages, and curses would draw into it or
// read keys out of it. /dev/null takes each closed one first. Returns whether standard
// output was among them, where an answer written now would reach nobody.
static bool open_missing_standard_descriptors()
{
    bool output_closed = false;
    for (int fd = 0; fd <= LAST_STANDARD_FD; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower ones are open by now, so this one is what open() hands out. Without
        // /dev/null the file could still take it: the program does not start.
        if (open("/dev/null", O_RDWR) != fd)
            std::_Exit(1);
        output_closed = output_closed || fd == STDOUT_FILENO;
    }
    return output_closed;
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
// onto one line; one that is not described at all cannot be drawn on. While the
// description of a usable one is loaded, the bytes of the end without curses are taken
// from it.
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
    const bool places_cursor = terminal_string("cup") != nullptr;
    if (!places_cursor) {
        put_name(program);
        (void)std::fputs(": the terminal '", stderr);
        put_name(termname());
        (void)std::fputs("' cannot place the cursor\n", stderr);
    } else {
        prepare_plain_end();
    }
    del_curterm(cur_term);
    return places_cursor;
}

void end_program(int status)
{
    note_end_under_way();
    // After a stop, or behind the shell's back, the terminal is the shell's: changing it
    // would stop the program again instead of ending it.
    if (holds_the_screen()) {
        clear();
        refresh();
        give_screen_back();
    }
    int closed = close(ed.file_fd);
    std::exit(status != 0 ? status : (closed == 0 ? 0 : -1));
}

// A read of the file that a signal cut short acts on the signal before it is tried again;
// the interrupt key during a search gives the read up, and the search stops.
static bool on_read_cut_short()
{
    act_on_signals();
    return search_interrupted();
}

// What the terminal code calls back: the screen drawn again, the end, the prompt row.
static void hand_terminal_the_program()
{
    terminal_hooks hooks{};
    hooks.redraw_screen = redraw_program_screen;
    hooks.end_run = end_program;
    hooks.clear_prompt_row = clear_prompt_row;
    hooks.layout_rows = LAYOUT_ROWS;
    hooks.layout_cols = LAYOUT_COLS;
    set_terminal_hooks(hooks);
}

int main(int argc, char** argv)
{
    const bool output_open = !open_missing_standard_descriptors();
    const command_line line = parse_command_line(argc, argv, std::getenv("POSIXLY_CORRECT") != nullptr);
    const char* program = line.program.c_str();
    if (line.action == command_action::help)
        return print_help(program, output_open);
    if (line.action == command_action::version)
        return print_version(program, output_open);
    if (line.action == command_action::refuse)
        return refuse(line.message);
    const opened_file file = open_file(line.file, line.read_only);
    if (file.fd == -1)
        return refuse_file(program, line.file, file.error, line.read_only);
    ed.file_fd = file.fd;
    ed.read_only = file.read_only;
    ed.start_base = line.base;
    ed.file_base = line.base;
    if (refuse_past_the_end(program, line.file, line.base) || refuse_unless_terminals(program) ||
        !terminal_is_usable(program)) {
        close(ed.file_fd);
        return 1;
    }
    copy_name(ed.file_name, line.file);
    ed.file_path = line.file;
    hand_terminal_the_program();
    install_signal_handlers();
    on_interrupted_read(on_read_cut_short);
    // The banner shows the window's base: a move of the window draws the title row again.
    on_window_moved(show_title_row);
    // W tells the signal thread of each write and sync that came back, so that an ending
    // signal lets it finish for as long as it goes on.
    on_write_came_back(note_write_came_back);
    // Only the character type: the key reader takes the bytes of one UTF-8 character as
    // one key where the terminal's locale says UTF-8. Everything shown stays ASCII. A
    // locale that cannot be set leaves the C locale, where every byte is a key of its own.
    (void)std::setlocale(LC_CTYPE, "");
    initscr();
    refresh();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    // Keys are taken as curses has them; the waiting is done by the key reader.
    nodelay(stdscr, TRUE);
    set_input_modes();
    // The interrupt key must not flush keys typed ahead or output on its way to the screen.
    intrflush(stdscr, FALSE);
    // A paste comes marked, so that its text is told from typed keys.
    set_paste_marks(true);
    ed.file_pos = 0;
    ed.page_len = 0;
    command_loop();
    end_program(0);
}

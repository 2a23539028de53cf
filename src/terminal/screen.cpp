// Giving the terminal back and taking it again around a stop and at the end, the notice
// for a terminal too small, and the hooks through which the program draws its screen
// again and ends the run.
#include "terminal/screen.h"
#include "terminal/terminal.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

static terminal_hooks hooks{};  // set by the program at the start
static std::atomic<bool> given_back{false};  // the screen was given back for a stop and not taken again
// Standard input on a terminal of its own, other than the screen's: curses keeps and gives
// back only the screen terminal's modes, so the program does that for the input's.
static bool input_apart = false;
static termios input_start_modes{};    // the input's modes at the start
static termios input_program_modes{};  // and as the program has them: flow control off, keys one by one
static bool input_modes_changed = false;  // the program has changed them
// A change of the terminal from behind the shell's back stops the program (SIGTTOU is
// neither ignored nor blocked at the start); otherwise it goes through.
static bool stopped_from_behind = true;

void set_terminal_hooks(const terminal_hooks& program)
{
    hooks = program;
}

const terminal_hooks& program_hooks()
{
    return hooks;
}

void redraw_screen()
{
    hooks.redraw_screen();
}

void end_run(int status)
{
    hooks.end_run(status);
    // The hook ends the run; should it ever come back, the run still ends here.
    std::exit(status);
}

bool screen_fits()
{
    return LINES >= hooks.layout_rows && COLS >= hooks.layout_cols;
}

void show_size_notice()
{
    erase();
    char text[80];
    (void)std::snprintf(text, sizeof text, "tav needs %d x %d; this terminal is %d x %d", hooks.layout_cols,
                        hooks.layout_rows, COLS, LINES);
    // Cut to the width, and off the last cell of a one-row terminal, which would scroll it.
    mvaddnstr(0, 0, text, LINES > 1 ? COLS : COLS - 1);
    refresh();
}

const char* terminal_string(const char* name)
{
    const char* text = tigetstr(name);
    return reinterpret_cast<std::intptr_t>(text) == -1 ? nullptr : text;
}

void send_to_terminal(const char* bytes, std::size_t len)
{
    std::size_t done = 0;
    while (done < len) {
        ssize_t put = write(STDOUT_FILENO, bytes + done, len - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A terminal that takes nothing more (it hung up) gets nothing more.
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

bool terminal_gone(short revents)
{
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void set_paste_marks(bool on)
{
    // Past curses, which knows no such mode: it has sent what it holds by now.
    const char* text = on ? PASTE_MARKS_ON : PASTE_MARKS_OFF;
    send_to_terminal(text, std::strlen(text));
}

void note_terminal_at_start()
{
    struct stat in {};
    struct stat out {};
    input_apart = fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev != out.st_rdev &&
                  tcgetattr(STDIN_FILENO, &input_start_modes) == 0;
    struct sigaction ttou {};
    sigset_t blocked;
    sigemptyset(&blocked);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    stopped_from_behind = sigaction(SIGTTOU, nullptr, &ttou) == 0 && ttou.sa_handler != SIG_IGN &&
                          sigismember(&blocked, SIGTTOU) != 1;
}

// Whether standard input's modes are the program's to give back and take again.
static bool input_modes_kept_apart()
{
    return input_apart && input_modes_changed;
}

void give_input_modes_back()
{
    if (input_modes_kept_apart())
        tcsetattr(STDIN_FILENO, TCSANOW, &input_start_modes);
}

// Where standard input is a terminal of its own, keys are taken from it as curses takes
// them from the screen's: one by one, unechoed, Enter as a carriage return, the keys that
// send signals kept, and the interrupt key flushing nothing typed ahead.
static void take_keys_one_by_one(termios& modes)
{
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    modes.c_lflag |= ISIG | NOFLSH;
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
}

// Ctrl-S and Ctrl-Q reach the program as keys instead of stopping and starting the
// screen's output while keys still act on the file. The terminal's own setting comes back
// at the end with the rest of its modes.
void set_input_modes()
{
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) != 0)
        return;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    if (input_apart)
        take_keys_one_by_one(modes);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0)
        return;
    input_program_modes = modes;
    input_modes_changed = true;
    // Kept as the program's mode, so that it holds again after a suspension; where the
    // input is a terminal of its own, the program keeps them itself.
    def_prog_mode();
}

void give_screen_back()
{
    given_back.store(true);
    endwin();
    give_input_modes_back();
    set_paste_marks(false);
}

bool terminal_in_front()
{
    // A terminal that cannot tell (it hung up) is taken as the program's: what is sent
    // to it then goes nowhere. Where nothing stops the program for changing the terminal
    // from behind, it has had the screen all along, and keeps it.
    const pid_t front = tcgetpgrp(STDOUT_FILENO);
    return front < 0 || front == getpgrp() || !stopped_from_behind;
}

bool holds_the_screen()
{
    return !given_back.load() && terminal_in_front();
}

void take_screen_back()
{
    given_back.store(false);
    // The modes kept at the start (flow control off among them); after endwin the update
    // below would take them back by itself, after a stop from outside it would not.
    reset_prog_mode();
    if (input_modes_kept_apart())
        tcsetattr(STDIN_FILENO, TCSANOW, &input_program_modes);
    // What the terminal shows now is unknown: everything curses holds is sent at once,
    // also where no key is read for a while (a search, a message's pause).
    clearok(curscr, TRUE);
    doupdate();
    set_paste_marks(true);
}

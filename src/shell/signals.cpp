// The signals of the run: the interrupt and quit keys do nothing but cut short the wait
// for the rest of an escape sequence; a signal that would end the program asks it to end,
// and it ends where it waits or loops, with the terminal given back as after Q.
#include "shell/shell.h"
#include "page/page_file.h"

#include <cerrno>
#include <csignal>
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

constexpr int ENDED_BY_SIGNAL = 128;  // the exit status is this plus the signal's number
constexpr int LOST_INPUT_STATUS = 1;  // exit status when the terminal is gone

static volatile sig_atomic_t ending_signal = 0;  // the first signal that asked for the end, 0 for none
static volatile sig_atomic_t resized = 0;        // the window changed its size since the last look
static volatile sig_atomic_t interrupted = 0;    // the interrupt or quit key came since the key reader forgot it
static int wake_pipe[2] = {-1, -1};               // written by those signals, so that a wait wakes up

// Only flags and a byte into the pipe in the handlers; the work runs outside them.
static void wake_up()
{
    int saved = errno;
    if (wake_pipe[1] >= 0)
        (void)!write(wake_pipe[1], "", 1);
    errno = saved;
}

void on_interrupt(int /*sig*/)
{
    // The key does nothing but end the wait for the rest of an escape sequence.
    interrupted = 1;
    wake_up();
}

static void on_ending_signal(int sig)
{
    if (ending_signal == 0)
        ending_signal = sig;
    // A terminal that takes no output holds a write to the screen for as long as it does
    // not read: what waits for it is dropped, so that the program gets to its end, and the
    // screen is cleared there anyway.
    int saved = errno;
    tcflush(STDOUT_FILENO, TCOFLUSH);
    errno = saved;
    wake_up();
}

static void on_resize(int /*sig*/)
{
    resized = 1;
    wake_up();
}

static void catch_signal(int sig, void (*handler)(int), int flags = SA_RESTART)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

// A signal that would end the program, unless whoever started it (nohup, a shell's trap)
// has it ignored: then it stays ignored.
static void catch_ending_signal(int sig)
{
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
        return;
    // Not restarted: a read that waits is cut short, and its caller ends the program. The
    // write-back resumes its writes, so that a stretch under way is written whole.
    catch_signal(sig, on_ending_signal, 0);
}

// The signals whose default action ends the program, apart from those that report a fault
// of the program itself (a handler that returned from one would run into the fault again).
static const int ENDING_SIGNALS[] = {
    SIGHUP, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void install_signal_handlers()
{
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    on_interrupted_read(end_if_signalled);
    // The other signals restart the reads and writes they cut short.
    catch_signal(SIGINT, on_interrupt);
    catch_signal(SIGQUIT, on_interrupt);
    // A write to a closed pipe or past the file-size limit fails with its errno instead.
    catch_signal(SIGPIPE, SIG_IGN);
    catch_signal(SIGXFSZ, SIG_IGN);
    for (int sig : ENDING_SIGNALS)
        catch_ending_signal(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        catch_ending_signal(sig);
    // Curses leaves the window's size alone when the program has a handler for it: the key
    // reader takes a new size before any key typed after it.
    catch_signal(SIGWINCH, on_resize);
}

bool take_resize()
{
    if (resized == 0)
        return false;
    resized = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    // What the terminal shows after a change of its size is unknown: all of it is sent again.
    clearok(curscr, TRUE);
    return true;
}

void end_if_signalled()
{
    if (ending_signal != 0)
        end_program(ENDED_BY_SIGNAL + ending_signal);
}

void end_for_lost_terminal()
{
    // A hang-up brings its own signal, whose status tells more.
    end_if_signalled();
    end_program(LOST_INPUT_STATUS);
}

bool interrupt_came()
{
    return interrupted != 0;
}

void forget_interrupt()
{
    interrupted = 0;
}

bool wait_for_terminal(int wait_ms)
{
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int ready = poll(fds, wake_pipe[0] >= 0 ? 2 : 1, wait_ms);
    if (ready > 0 && fds[1].revents != 0) {
        // The flags the signals set are there to be seen now; a signal from now on
        // writes a new byte, so the wait after this one wakes for it too.
        char drained[64];
        while (read(wake_pipe[0], drained, sizeof drained) > 0) {
        }
    }
    // A terminal that hung up, or standard input that is no longer open: the keys are gone.
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        end_for_lost_terminal();
    return ready > 0 && (fds[0].revents & POLLIN) != 0;
}

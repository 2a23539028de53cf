// The signals of the run: the interrupt and quit keys cut short the wait for the rest of
// an escape sequence, and the interrupt key is noted for a long job to stop at; a stop
// (Ctrl-Z) gives the terminal back, stops, and takes the screen again once continued; a
// signal that would end the program asks it to end, and it ends where it waits or loops,
// with the terminal given back as after Q.
//
// The ending signals are taken by a thread of their own, from a signalfd (with sigwait
// where there is none): it tells the main line, and when the main line is held in the
// kernel (a read that no signal cuts short, on a hung network or FUSE mount), it gives
// the terminal back itself and ends the process. One that reaches the main line (sent to
// it alone with tgkill, or handed to it by the kernel) is passed on to the thread by a
// handler there. Every other signal is a flag set by a handler on the main line, acted on
// where the main line waits or loops. No curses call runs in a handler or in the thread.
#include "terminal/signals.h"
#include "terminal/end_wait.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

constexpr int ENDED_BY_SIGNAL = 128;    // the exit status is this plus the signal's number
constexpr int LOST_INPUT_STATUS = 1;    // exit status when the terminal is gone
constexpr int WAKE_SIGNAL = SIGURG;     // cuts the main line's wait in the kernel short; ignored by default
constexpr std::size_t PLAIN_END_SIZE = 512;  // room for the bytes that give the screen back without curses
constexpr int TAKING_NAP_MS = 1;        // one look of the main line at a signal the thread is taking
constexpr int TAKING_NAPS = 1000;       // the thread takes it in microseconds; a second at most is waited

static std::atomic<int> ending_signal{0};         // the first signal that asked for the end, 0 for none
static std::atomic<bool> writing_back{false};     // W's writes and sync are under way
static std::atomic<unsigned> calls_back{0};       // how many of W's writes and syncs came back
static std::atomic<bool> ending_under_way{false}; // the main line is ending the run itself
static std::atomic<bool> being_taken{false};      // the thread saw an ending signal come and takes it
static std::atomic<int> passed_on{0};             // the first ending signal the main line passed on to the thread
static volatile sig_atomic_t resized = 0;         // the window changed its size since the last look
static volatile sig_atomic_t interrupted = 0;     // the interrupt or quit key came since the key reader forgot it
static volatile sig_atomic_t interrupt_key = 0;   // the interrupt key came since begin_interrupt_watch
static volatile sig_atomic_t stop_asked = 0;      // a stop (Ctrl-Z) came and has not been acted on
static volatile sig_atomic_t continued = 0;       // the program went on after a stop it did not make itself
static int wake_pipe[2] = {-1, -1};               // written by the signals, so that a wait wakes up

static pthread_t main_line;      // the thread that runs the program
static pthread_t signal_thread;  // the thread that takes the ending signals
static std::atomic<pid_t> signal_thread_id{0};  // its id for tgkill, once it runs
static int ending_fd = -1;       // readable while an ending signal is pending for the thread that looks
static sigset_t ending_set;      // the ending signals the signal thread takes: none that was ignored at start
static termios start_modes{};    // the terminal's modes before the screen was set up
static bool have_start_modes = false;
static char plain_end[PLAIN_END_SIZE];  // what the thread sends to give the screen back
static std::size_t plain_end_len = 0;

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

// The interrupt key also tells a long job that the user wants it stopped.
static void on_interrupt_key(int sig)
{
    interrupt_key = 1;
    on_interrupt(sig);
}

// Notes the first ending signal and wakes the main line's wait; safe in a handler. A
// terminal that takes no output holds a write to the screen for as long as it does not
// read: what waits for it is dropped, so that the program gets to its end, and the screen
// is cleared there anyway, before the flag is set: once the main line sees the flag, its
// own end goes to the terminal. Behind the shell's back (after a stop) what waits is the
// shell's, and stays.
static void ask_for_the_end(int sig)
{
    int saved = errno;
    if (holds_the_screen())
        tcflush(STDOUT_FILENO, TCOFLUSH);
    errno = saved;
    int none = 0;
    ending_signal.compare_exchange_strong(none, sig);
    wake_up();
}

// An ending signal on the main line: passed on to the thread, which takes it as one sent
// to the process, also where the main line is held in a write to the terminal or a read
// that the signal cuts short. The main line does not end the run from here: the thread
// first drops what waits for the terminal, and only then sets the flag, so that nothing
// it drops can be the main line's own end. Where the thread could not be started, the
// signal is taken here.
static void on_ending_signal(int sig)
{
    const pid_t thread = signal_thread_id.load();
    if (thread == 0) {
        ask_for_the_end(sig);
        return;
    }
    int saved = errno;
    int none = 0;
    passed_on.compare_exchange_strong(none, sig);
    (void)syscall(SYS_tgkill, getpid(), thread, sig);
    errno = saved;
}

static void on_resize(int /*sig*/)
{
    resized = 1;
    wake_up();
}

static void on_stop(int /*sig*/)
{
    stop_asked = 1;
    wake_up();
}

static void on_continue(int /*sig*/)
{
    continued = 1;
    wake_up();
}

// Nothing to do: the signal is there to make a read or a wait return with EINTR.
static void on_wake(int /*sig*/)
{
}

static void catch_signal(int sig, void (*handler)(int), int flags = SA_RESTART)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

// Whoever started the program (nohup, a shell's trap) may have a signal ignored: then it
// stays ignored.
static bool ignored_at_start(int sig)
{
    struct sigaction before {};
    return sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN;
}

// The signals whose default action ends the program, apart from those that report a fault
// of the program itself (a handler that returned from one would run into the fault again).
static const int ENDING_SIGNALS[] = {
    SIGHUP, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// A handler for the signal too, so that curses installs none of its own; not restarted,
// so that where the thread is missing a read that waits is cut short and its caller ends
// the program. The write-back resumes its writes, so that a stretch under way is written whole.
static void take_ending_signal(int sig)
{
    if (ignored_at_start(sig))
        return;
    sigaddset(&ending_set, sig);
    catch_signal(sig, on_ending_signal, 0);
}

// Appends to the bytes the thread sends; the description's padding is dropped on the way.
static int keep_end_byte(int c)
{
    if (plain_end_len < PLAIN_END_SIZE)
        plain_end[plain_end_len++] = static_cast<char>(c);
    return c;
}

static void keep_end_string(const char* name)
{
    if (const char* text = terminal_string(name))
        tputs(text, 1, keep_end_byte);
}

void prepare_plain_end()
{
    plain_end_len = 0;
    // As the end after Q leaves the screen: plain attributes, cleared, the cursor shown,
    // the keypad and the screen the terminal's own again, paste marks off.
    for (const char* name : {"sgr0", "clear", "cnorm", "rmkx", "rmcup"})
        keep_end_string(name);
    for (const char* c = PASTE_MARKS_OFF; *c != '\0'; ++c)
        keep_end_byte(*c);
}

// The main line is told, and a wait of it in the kernel that a signal can cut short is.
static void wake_main_line()
{
    wake_up();
    pthread_kill(main_line, WAKE_SIGNAL);
}

// The end without curses, from the signal thread: what waits for a terminal that takes no
// output is dropped, then the bytes prepared at the start, then the modes of the start.
// After a stop, or behind the shell's back, the terminal is the shell's and is left as it
// is: the thread, with every signal blocked, would not even be stopped for changing it.
[[noreturn]] static void end_from_thread(int sig)
{
    if (holds_the_screen()) {
        tcflush(STDOUT_FILENO, TCOFLUSH);
        send_to_terminal(plain_end, plain_end_len);
        if (have_start_modes)
            tcsetattr(STDOUT_FILENO, TCSANOW, &start_modes);
        give_input_modes_back();
    }
    _exit(ENDED_BY_SIGNAL + sig);
}

static void nap(int ms)
{
    timespec step{0, static_cast<long>(ms) * 1'000'000};
    while (nanosleep(&step, &step) != 0 && errno == EINTR) {
    }
}

// Waits for an ending signal sent to the process or to the thread, and takes it. The
// thread notes that it takes one before the signal leaves the queue, so that the main
// line, which looks at the queue too, never misses one that is on its way to the flag.
static int wait_for_ending_signal()
{
    int sig = 0;
    for (;;) {
        pollfd ready{ending_fd, POLLIN, 0};
        const int woke = ending_fd >= 0 ? poll(&ready, 1, -1) : -1;
        // Without a signalfd that can be waited on, sigwait takes the signal.
        if (woke < 0 && (ending_fd < 0 || errno != EINTR)) {
            while (sigwait(&ending_set, &sig) != 0) {
            }
            return sig;
        }
        if (woke <= 0)
            continue;
        being_taken.store(true);
        signalfd_siginfo info{};
        if (read(ending_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            return static_cast<int>(info.ssi_signo);
        being_taken.store(false);
    }
}

// The signal thread: waits for an ending signal, tells the main line, and gives it the
// time to end the run the usual way.
static void* take_ending_signals(void* /*unused*/)
{
    signal_thread_id.store(static_cast<pid_t>(syscall(SYS_gettid)));
    const int sig = wait_for_ending_signal();
    ask_for_the_end(sig);
    // A read or a wait of the main line in the kernel is cut short too.
    wake_main_line();
    end_wait counts;
    unsigned calls_seen = calls_back.load();
    for (;;) {
        nap(END_NAP_MS);
        const unsigned calls = calls_back.load();
        const nap_seen seen{writing_back.load(), calls != calls_seen, ending_under_way.load()};
        calls_seen = calls;
        counts = count_nap(counts, seen);
        if (!main_line_has_time(counts, seen))
            break;
        // Again, for a read that began after the last wake-up; a write or the end under
        // way is left alone.
        if (!seen.writing_back && !seen.ending)
            wake_main_line();
    }
    end_from_thread(ending_signal.load());
}

// Naps while the condition holds, a second at most: the other side answers in
// microseconds. True where it still holds.
template <class Condition>
static bool nap_while(Condition holds)
{
    for (int k = 0; k < TAKING_NAPS && holds(); ++k)
        nap(TAKING_NAP_MS);
    return holds();
}

// Whether the thread has said where it runs, after a wait of a second at most: it runs
// from the moment it is made, and says so before anything else.
static bool signal_thread_known()
{
    return !nap_while([] { return signal_thread_id.load() == 0; });
}

// Every signal blocked while the thread is made, so that it starts with all of them
// blocked and none of the main line's handlers ever runs on it. The main line takes the
// ending signals again once the thread can be told of them: one sent to the process then
// reaches whichever thread the kernel picks, and one sent to the main line alone is passed
// on from its handler, so that none waits blocked on the main line, unseen by the thread.
static void start_signal_thread()
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &ending_set, nullptr);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // Where signalfd is missing the thread waits with sigwait.
    ending_fd = signalfd(-1, &ending_set, SFD_NONBLOCK | SFD_CLOEXEC);
    const bool started = pthread_create(&signal_thread, nullptr, take_ending_signals, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started) {
        pthread_detach(signal_thread);
    } else if (ending_fd >= 0) {
        // Without the thread the handlers take the ending signals on the main line.
        close(ending_fd);
        ending_fd = -1;
    }
    if (!started || signal_thread_known())
        pthread_sigmask(SIG_UNBLOCK, &ending_set, nullptr);
}

void install_signal_handlers()
{
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    have_start_modes = tcgetattr(STDOUT_FILENO, &start_modes) == 0;
    note_terminal_at_start();
    main_line = pthread_self();
    // The other signals restart the reads and writes they cut short. Not the interrupt
    // key: a long job that it stops may wait in a read, which it cuts short.
    catch_signal(SIGINT, on_interrupt_key, 0);
    catch_signal(SIGQUIT, on_interrupt);
    // A write to a closed pipe or past the file-size limit fails with its errno instead.
    catch_signal(SIGPIPE, SIG_IGN);
    catch_signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&ending_set);
    for (int sig : ENDING_SIGNALS)
        take_ending_signal(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        take_ending_signal(sig);
    catch_signal(WAKE_SIGNAL, on_wake, 0);
    // Curses leaves the window's size alone when the program has a handler for it: the key
    // reader takes a new size before any key typed after it.
    catch_signal(SIGWINCH, on_resize);
    // Curses leaves the stop to the program too, which takes the screen down and back at a
    // point of its own choosing. Not restarted: a read that waits is cut short for it.
    if (!ignored_at_start(SIGTSTP))
        catch_signal(SIGTSTP, on_stop, 0);
    catch_signal(SIGCONT, on_continue);
    start_signal_thread();
}

bool signals_waiting()
{
    return ending_signal.load() != 0 || stop_asked != 0 || continued != 0 || resized != 0;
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

// Costs no system call: the paste's keys come through here one by one.
void end_if_signalled()
{
    int sig = ending_signal.load();
    if (sig != 0)
        end_run(ENDED_BY_SIGNAL + sig);
}

// An ending signal that the thread takes now, or that the main line has passed on to it.
static bool signal_on_its_way()
{
    return being_taken.load() || passed_on.load() != 0;
}

// Ends the run for a signal that has come, also one the thread is taking or one the main
// line passed on to it. Once continued, before the terminal is touched: a signal that
// came during the stop (kill %1 sends SIGTERM, then SIGCONT) ends the run there, and the
// end sends nothing to the terminal. On a lost terminal: a hang-up brings its own
// signal, whose status tells more. A thread that never takes the signal passed on to it
// leaves it to the main line after the wait.
static void end_if_signal_on_its_way()
{
    (void)nap_while([] { return ending_signal.load() == 0 && signal_on_its_way(); });
    end_if_signalled();
    const int sig = passed_on.load();
    if (sig != 0)
        end_run(ENDED_BY_SIGNAL + sig);
}

// Stops the program as a change of the terminal's modes from behind the shell's back
// would; true once it was stopped and continued, false where the stop was dropped.
static bool stop_again()
{
    continued = 0;
    (void)raise(SIGTTOU);
    return continued != 0;
}

// After the screen came back: every mode draws itself again, as after a change of size,
// which may also have come meanwhile. Continued behind the shell's back (bg, a continue
// from outside) the program stops again before it changes the terminal, and looks for an
// ending signal again each time it goes on.
static void screen_came_back()
{
    do {
        continued = 0;
        end_if_signal_on_its_way();
    } while (!terminal_in_front() && stop_again());
    continued = 0;
    take_screen_back();
    resized = 1;
}

// The stop: the terminal is given back as at the end, the program stops as it would have
// without a handler, and once continued it takes the screen back. Where no shell takes
// the stop (a process group without one), the kernel drops it and the run goes on at once.
static void stop_here()
{
    stop_asked = 0;
    give_screen_back();
    catch_signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    // To this process alone: the terminal has told the rest of its group already. It
    // returns once continued, or at once where the stop is dropped: the same either way.
    (void)raise(SIGTSTP);
    catch_signal(SIGTSTP, on_stop, 0);
    screen_came_back();
}

void act_on_signals()
{
    // Most of the time nothing has come: a paste's keys pass here one by one.
    if (ending_signal.load() == 0 && stop_asked == 0 && continued == 0)
        return;
    end_if_signalled();
    if (stop_asked != 0)
        stop_here();
    else if (continued != 0)
        // Stopped and continued from outside (SIGSTOP): the shell may have drawn over the
        // screen and changed the terminal's modes.
        screen_came_back();
}

void note_write_back(bool under_way)
{
    writing_back.store(under_way);
}

void note_write_came_back()
{
    calls_back.fetch_add(1);
}

void note_end_under_way()
{
    ending_under_way.store(true);
}

// Whether the kernel sends this program the hang-up's SIGHUP when its terminal hangs up:
// it sends it to the session's leader alone, and only a signal that is caught comes.
static bool hangup_comes_here()
{
    return getsid(0) == getpid() && sigismember(&ending_set, SIGHUP) == 1;
}

void end_for_lost_terminal()
{
    // The kernel wakes the readers of a terminal whose other side has closed a moment
    // before it sends the hang-up's signal, whose status tells more: that moment is
    // waited for, a second at most.
    if (hangup_comes_here())
        (void)nap_while([] { return ending_signal.load() == 0 && !signal_on_its_way(); });
    end_if_signal_on_its_way();
    end_run(LOST_INPUT_STATUS);
}

bool interrupt_came()
{
    return interrupted != 0;
}

void forget_interrupt()
{
    interrupted = 0;
}

void begin_interrupt_watch()
{
    interrupt_key = 0;
}

bool interrupted_since_watch()
{
    return interrupt_key != 0;
}

bool wait_for_terminal(int wait_ms)
{
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int ready = poll(fds, 2, wait_ms);
    if (ready > 0 && fds[1].revents != 0) {
        // The flags the signals set are there to be seen now; a signal from now on
        // writes a new byte, so the wait after this one wakes for it too.
        char drained[64];
        while (read(wake_pipe[0], drained, sizeof drained) > 0) {
        }
    }
    // A terminal that hung up, or standard input that is no longer open: the keys are gone.
    if (ready > 0 && terminal_gone(fds[0].revents))
        end_for_lost_terminal();
    return ready > 0 && (fds[0].revents & POLLIN) != 0;
}

// Signals: one that would end the program ends it in any mode as Q does, with the
// terminal given back in the modes it had and nothing written, also while a read that
// no signal cuts short holds the main line; a write under way is finished first; the
// quit key, SIGPIPE and SIGXFSZ do nothing; a stop gives the terminal back and the run
// goes on after it with the screen drawn again, under a shell with job control or
// without one, and no storm of stops, continues and resizes leaves the modes changed;
// paste marks are on while the program has the screen; flow control is off for the run
// and back afterwards; keys on a terminal of their own act one by one, unechoed, and that
// terminal's modes come back whenever the screen's do.
#include "tav_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/end_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;
using screen::session;

// The process whose parent is pid, or -1.
pid_t child_of(pid_t pid)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: the name may hold spaces, so read after its last ')'.
        std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid) {
            found = static_cast<pid_t>(std::stol(name));
            break;
        }
    }
    closedir(proc);
    return found;
}

std::string text_of(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// What a shell records around a run of tav: the terminal's modes before and after it, and
// its status; and the file it runs on, with the bytes written there at the start.
struct run_records {
    screen::temp_dir dir;
    std::string path = dir.file("data.bin");
    std::string before = dir.file("stty.before");
    std::string after = dir.file("stty.after");
    std::string status = dir.file("status");
    bytes original;

    explicit run_records(bytes content)
        : original(std::move(content))
    {
        write_test_file(path, original);
    }

    int tav_status() const
    {
        return std::atoi(text_of(status).c_str());
    }
};

// tav under a shell that records the terminal's modes before and after it, and its status.
// The shell itself shrugs off the interrupt and quit keys, which reach every process on the
// terminal, so that it lives to record the end.
struct watched_run : run_records {
    session s;
    pid_t tav = -1;

    // limits: shell commands before the run; assignments: the environment of tav alone.
    explicit watched_run(bytes content, const std::string& file = "", const std::string& limits = "",
                         const std::string& assignments = "")
        : run_records(std::move(content))
        , s({"/bin/sh", "-c",
             "trap '' INT QUIT; " + limits + "stty -a >\"$2\"; " + assignments +
                 "\"$0\" \"$1\"; echo $? >\"$3\"; stty -a >\"$4\"",
             TAV_BINARY, file.empty() ? path : file, before, status, after},
            {"ESCDELAY=25"})
    {
    }

    bool started()
    {
        if (!s.wait_until([&] { return at_prompt(s); }))
            return false;
        tav = child_of(s.pid());
        return tav > 0;
    }

    // Waits until tav has ended and the shell has recorded everything: it writes the status
    // and the modes before it exits. Its exit is waited for, not a last line on the screen,
    // which the terminal's close may take with it on a busy machine.
    bool ended()
    {
        return s.wait_exit(15s);
    }
};

// The paste marks the program asked for, in order: 'h' where it turned them on, 'l' off.
std::string paste_marks(const std::string& out)
{
    const std::string mark = "\x1b[?2004";
    std::string marks;
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1))
        if (at + mark.size() < out.size())
            marks += out[at + mark.size()];
    return marks;
}

bool help_shown(const session& s)
{
    return s.text(3, 10, 20) == "Valid Commands are :";
}

// A table's case that carries its own name: the test's name, and what a failure prints.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

template <class Case>
    requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

struct mode_case {
    const char* name;
    std::string keys;                                 // from the first prompt into the mode
    std::function<bool(const session&)> in;           // the mode is shown
    std::string leave;                                // back to the command prompt from there
    bool lasts;                                       // the mode waits for a key (a message does not)
};

const mode_case MODES[] = {
    {"prompt_after_an_edit", "DeXYZ\x05",
     [](const session& s) { return at_prompt(s) && s.text(6, 63, 3) == "XYZ"; }, "", true},
    {"ascii_editor", "DeXYZ", [](const session& s) { return s.cursor() == char_spot(0, 3); }, "\x05", true},
    {"hex_editor_half_a_byte", "DE4", [](const session& s) { return s.cursor() == digit_spot(0, 0, 1); }, "\x05",
     true},
    {"text_search_line", "Fabc", [](const session& s) { return s.row_trimmed(2) == "String to search : abc"; },
     "\r", true},
    {"help", "D?", help_shown, "x", true},
    {"message_pause", "Dx", [](const session& s) { return s.row_trimmed(MESSAGE_ROW) == "Invalid Command !"; }, "",
     false},
};

struct signal_case {
    const char* name;
    int (*number)();  // the real-time signals' numbers are known only at run time
};

const signal_case ENDING[] = {
    {"SIGHUP", [] { return SIGHUP; }},     {"SIGTERM", [] { return SIGTERM; }},
    {"SIGUSR1", [] { return SIGUSR1; }},   {"SIGUSR2", [] { return SIGUSR2; }},
    {"SIGALRM", [] { return SIGALRM; }},   {"SIGRTMIN", [] { return SIGRTMIN; }},
    {"SIGRTMAX", [] { return SIGRTMAX; }},
};

struct ending_param {
    const signal_case* sig;
    const mode_case* mode;
};

// Every signal of the table in every mode.
std::vector<ending_param> in_every_mode(std::span<const signal_case> signals)
{
    std::vector<ending_param> out;
    for (const signal_case& sig : signals)
        for (const mode_case& m : MODES)
            out.push_back({&sig, &m});
    return out;
}

std::string ending_name(const ::testing::TestParamInfo<ending_param>& info)
{
    return std::string(info.param.sig->name) + "_" + info.param.mode->name;
}

void PrintTo(const ending_param& p, std::ostream* os)
{
    *os << p.sig->name << " " << p.mode->name;
}

class EndingSignal : public ::testing::TestWithParam<ending_param> {};

TEST_P(EndingSignal, EndsAsQDoesWithTheTerminalSaneAndNothingWritten)
{
    const int sig = GetParam().sig->number();
    exit_mark mark;
    watched_run t(screen::pattern_bytes(0x300), "", "", mark.shell_assignments());
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send(GetParam().mode->keys);
    ASSERT_TRUE(t.s.wait_until([&] { return GetParam().mode->in(t.s); })) << t.s.dump();
    ASSERT_EQ(kill(t.tav, sig), 0);
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + sig);
    // The mode acts on the signal where it waits, at once: the signal thread never has to
    // end the run itself.
    EXPECT_TRUE(mark.left()) << "the run was not ended through the program's own way out";
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the terminal's modes are what they were";
    EXPECT_NE(text_of(t.after).find(" icanon"), std::string::npos);
    EXPECT_NE(text_of(t.after).find(" echo "), std::string::npos);
    EXPECT_FALSE(t.s.alt_screen()) << "the screen is given back";
    EXPECT_EQ(paste_marks(t.s.raw_output()), "hl") << "paste marks are taken back";
    EXPECT_EQ(screen::read_file(t.path), t.original) << "nothing is written";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(in_every_mode(ENDING)), ending_name);

// A signal sent to the main thread alone, as tgkill sends it, not to the process.
int send_to_main_thread(pid_t pid, int sig)
{
    return static_cast<int>(syscall(SYS_tgkill, pid, pid, sig));
}

const signal_case TO_THE_MAIN_THREAD[] = {
    {"SIGTERM", [] { return SIGTERM; }},
    {"SIGHUP", [] { return SIGHUP; }},
};

class EndingSignalToTheMainThread : public ::testing::TestWithParam<ending_param> {};

TEST_P(EndingSignalToTheMainThread, EndsAsOneToTheProcessDoes)
{
    const int sig = GetParam().sig->number();
    watched_run t(screen::pattern_bytes(0x300));
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send(GetParam().mode->keys);
    ASSERT_TRUE(t.s.wait_until([&] { return GetParam().mode->in(t.s); })) << t.s.dump();
    ASSERT_EQ(send_to_main_thread(t.tav, sig), 0);
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + sig);
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the terminal's modes are what they were";
    EXPECT_FALSE(t.s.alt_screen()) << "the screen is given back";
    EXPECT_EQ(paste_marks(t.s.raw_output()), "hl") << "paste marks are taken back";
    EXPECT_EQ(screen::read_file(t.path), t.original) << "nothing is written";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalToTheMainThread, ::testing::ValuesIn(in_every_mode(TO_THE_MAIN_THREAD)),
                         ending_name);

bool waits_in_a_read(pid_t pid);

class EndingSignalToTheMainThreadInASearch : public ::testing::TestWithParam<signal_case> {};

TEST_P(EndingSignalToTheMainThreadInASearch, EndsItInTheReadThatWaits)
{
    const int sig = GetParam().number();
    // Four blocks of the search's reads and nothing to find: each read waits at the gate.
    read_gate gate;
    watched_run t(filler(0x100000), "", "", gate.shell_assignments());
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send("Fneedle\r");
    // The first page and the first block go through; the second block's read waits.
    for (int read = 0; read < 2; ++read) {
        ASSERT_TRUE(t.s.wait_until([&] { return waits_in_a_read(t.tav); })) << "read " << read << "\n" << t.s.dump();
        gate.let_one_through();
        ASSERT_TRUE(t.s.wait_until([&] { return gate.drained(); })) << t.s.dump();
    }
    ASSERT_TRUE(t.s.wait_until([&] { return waits_in_a_read(t.tav); })) << t.s.dump();
    ASSERT_EQ(send_to_main_thread(t.tav, sig), 0);
    // The signal cuts that read short: the gate never lets it through.
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + sig);
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the terminal's modes are what they were";
    EXPECT_FALSE(t.s.alt_screen()) << "the screen is given back";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalToTheMainThreadInASearch, ::testing::ValuesIn(TO_THE_MAIN_THREAD),
                         case_name<signal_case>);

// Bytes the program has written to the terminal that the test has not read yet.
int pending_output(const session& s)
{
    int n = -1;
    return ioctl(s.master_fd(), FIONREAD, &n) == 0 ? n : -1;
}

// The state letter of a process: R, S, T (stopped) and so on.
char state_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

TEST(EndingSignal, EndsASearchWhereItIs)
{
    // /dev/urandom has no end and no match for a long text: the search would run on for
    // seconds, to the largest position, showing its position every 20 ms.
    watched_run t({}, "/dev/urandom");
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send("F" + std::string(40, 'z') + "\r");
    ASSERT_TRUE(t.s.wait_for_screen_text("Searching for")) << t.s.dump();
    // Held still while the signal is sent, so that it surely arrives during the search.
    ASSERT_EQ(kill(t.tav, SIGSTOP), 0);
    ASSERT_TRUE(t.s.wait_until([&] { return state_of(t.tav) == 'T'; })) << "tav did not stop";
    ASSERT_EQ(kill(t.tav, SIGTERM), 0);
    // Everything written before the stop is read, so that only what comes after goes on
    // counts.
    ASSERT_TRUE(t.s.wait_until([&] { return pending_output(t.s) == 0; })) << t.s.dump();
    const std::size_t before = t.s.raw_output().size();
    ASSERT_EQ(kill(t.tav, SIGCONT), 0);
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + SIGTERM);
    EXPECT_EQ(text_of(t.after), text_of(t.before));
    // What it wrote between going on and clearing the screen: a position or two at most,
    // not the hundreds of a search that went on.
    const std::string after = t.s.raw_output().substr(before);
    const std::size_t cleared = after.find("\x1b[H\x1b[2J");
    ASSERT_NE(cleared, std::string::npos) << "the screen is cleared at the end";
    EXPECT_LT(cleared, 200u) << "the search went on after the signal";
}

// Who a signal is sent to: the process, as kill sends it, or its main thread alone, as
// tgkill sends it. Either ends the run the same way.
struct sender_case {
    const char* name;
    int (*send)(pid_t pid, int sig);
};

const sender_case SENDERS[] = {
    {"to_the_process", kill},
    {"to_the_main_thread", send_to_main_thread},
};

class EndingSignalSent : public ::testing::TestWithParam<sender_case> {};

TEST_P(EndingSignalSent, EndsAReadThatWaits)
{
    read_gate gate;
    exit_mark mark;
    watched_run t(screen::pattern_bytes(0x300), "", "", mark.shell_assignments(&gate));
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send("N");
    // The status goes out before the read, which now waits for the gate; it is never opened.
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.text(PROMPT_ROW, 55, 24) == status_text(0x100) && waits_in_a_read(t.tav);
    })) << t.s.dump();
    ASSERT_EQ(GetParam().send(t.tav, SIGTERM), 0);
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + SIGTERM);
    // The signal cut the read short, and the main line ended the run itself.
    EXPECT_TRUE(mark.left()) << "the read was not cut short: the signal thread ended the run";
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the terminal's modes are what they were";
    EXPECT_FALSE(t.s.alt_screen()) << "the screen is given back";
    EXPECT_EQ(screen::read_file(t.path), t.original);
}

// Whether the process waits in a write to its standard output, as /proc has its system call.
bool writing_to_standard_output(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    in >> number >> fd;
    return number == SYS_write && fd == "0x1";
}

// Waits until cond holds or the deadline passes, reading nothing from the terminal.
bool holds_without_reading(const std::function<bool()>& cond, std::chrono::milliseconds deadline,
                           const std::function<void()>& between = [] {})
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        between();
        poll(nullptr, 0, 10);
    }
    return true;
}

TEST_P(EndingSignalSent, EndsWhileTheTerminalTakesNoOutput)
{
    watched_run t(screen::pattern_bytes(0x300));
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send("D");
    ASSERT_TRUE(t.s.wait_until([&] { return at_prompt(t.s) && t.s.text(6, 0, 8) == "00000000"; })) << t.s.dump();
    {
        std::ifstream probe("/proc/" + std::to_string(t.tav) + "/syscall");
        long number = -1;
        if (!(probe >> number))
            GTEST_SKIP() << "/proc/" << t.tav << "/syscall cannot be read here";
    }
    // The terminal stops reading: every change of its size draws the whole screen again,
    // until the program waits for room to write it.
    int columns = 80;
    auto resize = [&] {
        columns = columns == 80 ? 81 : 80;
        winsize size{25, static_cast<unsigned short>(columns), 0, 0};
        ioctl(t.s.master_fd(), TIOCSWINSZ, &size);
    };
    ASSERT_TRUE(holds_without_reading([&] { return writing_to_standard_output(t.tav); }, 30s, resize))
        << "the output never filled the terminal";
    ASSERT_EQ(GetParam().send(t.tav, SIGTERM), 0);
    EXPECT_TRUE(holds_without_reading([&] { return !text_of(t.status).empty(); }, 15s))
        << "the program waited for the terminal to take its output";
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + SIGTERM);
    // The first line has the size, which the test changed.
    auto modes = [](const std::string& stty) { return stty.substr(stty.find('\n')); };
    EXPECT_EQ(modes(text_of(t.after)), modes(text_of(t.before))) << "the terminal's modes are what they were";
    EXPECT_EQ(screen::read_file(t.path), t.original);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalSent, ::testing::ValuesIn(SENDERS), case_name<sender_case>);

TEST(EndingSignal, IgnoredByTheParentStaysIgnored)
{
    watched_run t(screen::pattern_bytes(0x100), "", "trap '' TERM; ");
    ASSERT_TRUE(t.started()) << t.s.dump();
    ASSERT_EQ(kill(t.tav, SIGTERM), 0);
    t.s.send("?");
    ASSERT_TRUE(t.s.wait_until([&] { return help_shown(t.s); })) << t.s.dump();
    t.s.send("q");
    ASSERT_TRUE(t.s.wait_until([&] { return at_prompt(t.s); })) << t.s.dump();
    t.s.send("q");
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 0);
}

struct harmless_case {
    const char* name;
    std::function<void(watched_run&)> raise;
};

const harmless_case HARMLESS[] = {
    {"quit_key", [](watched_run& t) { t.s.send(screen::ctrl('\\')); }},
    {"interrupt_key", [](watched_run& t) { t.s.send_key(key::ctrl_c); }},
    {"SIGQUIT", [](watched_run& t) { kill(t.tav, SIGQUIT); }},
    {"SIGPIPE", [](watched_run& t) { kill(t.tav, SIGPIPE); }},
    {"SIGXFSZ", [](watched_run& t) { kill(t.tav, SIGXFSZ); }},
};

class HarmlessSignal : public ::testing::TestWithParam<harmless_case> {};

TEST_P(HarmlessSignal, ChangesNothingInAnEditorOrAtThePrompt)
{
    watched_run t(screen::pattern_bytes(0x300));
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send("DeAB");
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.cursor() == char_spot(0, 2); })) << t.s.dump();
    GetParam().raise(t);
    // The editor goes on where it was: the next character lands in the next cell.
    t.s.send("C\x05");
    ASSERT_TRUE(t.s.wait_until([&] { return at_prompt(t.s) && t.s.text(6, 63, 3) == "ABC"; })) << t.s.dump();
    GetParam().raise(t);
    t.s.send("?");
    ASSERT_TRUE(t.s.wait_until([&] { return help_shown(t.s); })) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
    t.s.send("xq");
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 0);
    EXPECT_EQ(screen::read_file(t.path), t.original);
    EXPECT_EQ(text_of(t.after), text_of(t.before));
}

INSTANTIATE_TEST_SUITE_P(Signals, HarmlessSignal, ::testing::ValuesIn(HARMLESS), case_name<harmless_case>);

TEST(FileSizeLimit, AWritePastItIsReportedNotFatal)
{
    // A limit of one 512-byte block: the page at 400 lies past it.
    watched_run t(screen::pattern_bytes(0x800), "", "ulimit -f 1; ");
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send("S400\r");
    ASSERT_TRUE(t.s.wait_until([&] { return at_prompt(t.s) && t.s.text(6, 0, 8) == "00000400"; })) << t.s.dump();
    t.s.send("eAB\x05W");
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Write failed: File too large")) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1);
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.row_trimmed(MESSAGE_ROW).empty() && at_prompt(t.s); }))
        << t.s.dump();
    EXPECT_EQ(t.s.text(6, 63, 2), "AB") << "the page stays for another try\n" << t.s.dump();
    t.s.send("q");
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 0);
    EXPECT_EQ(screen::read_file(t.path), t.original);
}

TEST(FlowControl, IsOffSoCtrlSAndCtrlQAreKeysAndTheScreenGoesOn)
{
    watched_run t(screen::pattern_bytes(0x300));
    ASSERT_TRUE(t.started()) << t.s.dump();
    EXPECT_NE(text_of(t.before).find(" ixon"), std::string::npos) << "the terminal starts with flow control on";
    for (const std::string& k : {screen::ctrl('S'), screen::ctrl('Q')}) {
        const int bells = t.s.bells();
        t.s.send(k);
        ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells + 1);
        ASSERT_TRUE(t.s.wait_until([&] { return t.s.row_trimmed(MESSAGE_ROW).empty(); })) << t.s.dump();
    }
    // After Ctrl-S the screen still takes output: D shows the page.
    t.s.send(screen::ctrl('S'));
    t.s.send("D");
    ASSERT_TRUE(t.s.wait_until([&] { return at_prompt(t.s) && t.s.text(6, 0, 8) == "00000000"; })) << t.s.dump();
    t.s.send("q");
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "flow control is back as it was";
}

// ---------------------------------------------------------------------------
// Stops and continues

// The system call the process waits in, as /proc has it; -1 while it runs or once it is gone.
long system_call_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return in >> number ? number : -1;
}

// The process waits in a read: at the gate of a shim, where the tests hold its reads.
bool waits_in_a_read(pid_t pid)
{
    return state_of(pid) == 'S' && system_call_of(pid) == SYS_read;
}

// How often a thread of the process has gone to sleep so far (its voluntary context
// switches); -1 when /proc has no such thread.
long thread_sleeps(pid_t pid, const std::string& thread)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + thread + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// The same for the main line, whose thread has the process's id.
long main_thread_sleeps(pid_t pid)
{
    return thread_sleeps(pid, std::to_string(pid));
}

// The same for the process's other thread, the one that takes the ending signals; -1 when
// there is none.
long signal_thread_sleeps(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return -1;
    long sleeps = -1;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") == std::string::npos && name != std::to_string(pid))
            sleeps = thread_sleeps(pid, name);
    }
    closedir(dir);
    return sleeps;
}

// The bash on PATH, or empty.
std::string find_bash()
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string bash = (dir.empty() ? "." : dir) + "/bash";
        if (access(bash.c_str(), X_OK) == 0)
            return bash;
    }
    return "";
}

constexpr const char* SHELL_PROMPT = "tav-job-shell$ ";  // the shell's prompt, to count

// tav as a job of an interactive bash with job control, in a process group of its own, so
// that a stop is taken by the shell as at a user's terminal and fg brings tav back. The
// shell reads its lines without editing, so that the terminal's modes between jobs are
// the shell's own, records them before tav starts and after it ends, and records tav's status.
struct job_shell : run_records {
    session s;
    pid_t tav = -1;

    job_shell(const std::string& bash, bytes content)
        : run_records(std::move(content))
        , s({bash, "--norc", "--noprofile", "--noediting", "-i"},
            {std::string("PS1=") + SHELL_PROMPT, "HISTFILE=", "ESCDELAY=25"}, dir.path)
    {
    }

    // The session ends the shell's process group; tav's is another one.
    ~job_shell()
    {
        if (tav > 0)
            kill(tav, SIGKILL);
    }

    job_shell(const job_shell&) = delete;
    job_shell& operator=(const job_shell&) = delete;

    int prompts() const
    {
        int n = 0;
        const std::string& out = s.raw_output();
        for (std::size_t at = out.find(SHELL_PROMPT); at != std::string::npos; at = out.find(SHELL_PROMPT, at + 1))
            ++n;
        return n;
    }

    // A line for the shell, and its prompt again.
    bool command(const std::string& line)
    {
        const int n = prompts();
        s.send(line + "\r");
        return s.wait_until([&] { return prompts() > n; });
    }

    // The modes recorded, then tav on the file (or on another one) with the assignments in
    // its environment, up to its first prompt.
    bool started(const std::string& assignments = "", const std::string& file = "")
    {
        if (!s.wait_until([&] { return prompts() > 0; }) || !command("stty -a >" + before))
            return false;
        s.send(assignments + TAV_BINARY + " " + (file.empty() ? path : file) + "\r");
        if (!s.wait_until([&] { return at_prompt(s); }))
            return false;
        tav = child_of(s.pid());
        return tav > 0;
    }

    // tav has stopped and the shell prompts again, after the prompts counted before.
    bool stopped(int prompts_before)
    {
        return s.wait_until([&] { return state_of(tav) == 'T' && prompts() > prompts_before; });
    }

    // The keys end tav; the shell records its status and the modes.
    bool ended(const std::string& keys)
    {
        return ended_by([&] { s.send(keys); });
    }

    bool ended_by(const std::function<void()>& end)
    {
        const int n = prompts();
        end();
        if (!s.wait_until([&] { return prompts() > n && child_of(s.pid()) < 0; }, 15s))
            return false;
        return command("echo $? >" + status + "; stty -a >" + after);
    }
};

#define NEED_BASH(bash)                                                                          \
    const std::string bash = find_bash();                                                        \
    if (bash.empty())                                                                            \
    GTEST_SKIP() << "no bash on PATH: the stop needs a shell with job control to take it"

// The terminal modes a run must give back, each on in what stty -a printed.
void expect_sane_modes(const std::string& stty)
{
    std::istringstream words(stty);
    std::vector<std::string> on;
    for (std::string word; words >> word;)
        on.push_back(word);
    for (const char* mode : {"icanon", "echo", "icrnl", "ixon", "isig"})
        EXPECT_NE(std::find(on.begin(), on.end(), mode), on.end()) << mode << " is off after the run:\n" << stty;
}

// Where no shell takes the stop (tav under a plain sh is in a process group that no shell
// of the session controls), Ctrl-Z gives the screen back and takes it again at once, and
// the keys right behind it are keys.
struct orphan_stop_case {
    const char* name;
    std::string before;                              // keys up to where Ctrl-Z comes
    std::function<bool(const session&)> ready;       // their answer
    std::string behind;                              // the keys right behind Ctrl-Z, in one write
    std::function<bool(const watched_run&)> done;    // their answer
    std::string leave;                               // back to the command prompt
    bool writes;                                     // the keys write AB over the first two bytes
};

bool written_ab(const watched_run& t)
{
    const bytes now = screen::read_file(t.path);
    return now.size() == t.original.size() && now[0] == 'A' && now[1] == 'B' &&
           std::equal(now.begin() + 2, now.end(), t.original.begin() + 2);
}

const orphan_stop_case ORPHAN_STOPS[] = {
    {"help_at_the_prompt", "", [](const session& s) { return at_prompt(s); }, "?",
     [](const watched_run& t) { return help_shown(t.s); }, "x", false},
    {"write_after_an_edit", "DeAB\x05", [](const session& s) { return at_prompt(s) && s.text(6, 63, 2) == "AB"; },
     "W", [](const watched_run& t) { return written_ab(t) && !t.s.attrs(6, 63).reverse; }, "", true},
    {"typing_on_in_the_ascii_editor", "DeA", [](const session& s) { return s.cursor() == char_spot(0, 1); },
     "B\x05W", [](const watched_run& t) { return written_ab(t) && at_prompt(t.s); }, "", true},
    {"typing_on_in_the_text_search_line", "Fab",
     [](const session& s) { return s.row_trimmed(PROMPT_ROW) == "String to search : ab"; }, "c",
     [](const watched_run& t) { return t.s.row_trimmed(PROMPT_ROW) == "String to search : abc"; }, "\r", false},
    {"help_after_a_message", "x", [](const session& s) { return s.row_trimmed(MESSAGE_ROW) == "Invalid Command !"; },
     "?", [](const watched_run& t) { return help_shown(t.s); }, "x", false},
};

class StopNoShellTakes : public ::testing::TestWithParam<orphan_stop_case> {};

TEST_P(StopNoShellTakes, KeysRightBehindCtrlZAreKeysAndTheRunGoesOn)
{
    const orphan_stop_case& c = GetParam();
    watched_run t(screen::pattern_bytes(0x300));
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send(c.before);
    ASSERT_TRUE(t.s.wait_until([&] { return c.ready(t.s); })) << t.s.dump();
    t.s.send("\x1a" + c.behind);
    ASSERT_TRUE(t.s.wait_until([&] { return c.done(t); })) << t.s.dump();
    EXPECT_EQ(paste_marks(t.s.raw_output()), "hlh") << "the stop gives the screen back and takes it again";
    t.s.send(c.leave + "q");
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 0);
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the terminal's modes are what they were";
    if (!c.writes) {
        EXPECT_EQ(screen::read_file(t.path), t.original);
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, StopNoShellTakes, ::testing::ValuesIn(ORPHAN_STOPS), case_name<orphan_stop_case>);

// Sleeps of the main line between a continue and the screen drawn again: a few for the
// repaint's writes, far fewer than the naps of a millisecond of any wait a second long.
constexpr long SLEEPS_OF_A_RETURN = 100;

// Once continued the main line looks for an ending signal on its way, finds none, and
// takes the screen back at once.
TEST(ContinueFromOutside, TakesTheScreenBackWithoutAWait)
{
    watched_run t(screen::pattern_bytes(0x300));
    ASSERT_TRUE(t.started()) << t.s.dump();
    ASSERT_EQ(kill(t.tav, SIGSTOP), 0);
    ASSERT_TRUE(t.s.wait_until([&] { return state_of(t.tav) == 'T'; })) << "tav did not stop";
    const long before = main_thread_sleeps(t.tav);
    ASSERT_GE(before, 0) << "/proc has no count of the main thread's sleeps";
    const std::size_t from = t.s.raw_output().size();
    ASSERT_EQ(kill(t.tav, SIGCONT), 0);
    // The whole screen is sent again, from a cleared one.
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.raw_output().find("\x1b[H\x1b[2J", from) != std::string::npos && at_prompt(t.s);
    })) << t.s.dump();
    const long slept = main_thread_sleeps(t.tav) - before;
    EXPECT_LT(slept, SLEEPS_OF_A_RETURN) << "the main line slept " << slept << " times on its way back to the screen";
    t.s.send("q");
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 0);
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the terminal's modes are what they were";
}

TEST(StopUnderAShell, FgBringsBackTheScreenWithTheUnwrittenChangeAndWWritesIt)
{
    NEED_BASH(bash);
    job_shell j(bash, screen::pattern_bytes(0x300));
    ASSERT_TRUE(j.started()) << j.s.dump();
    j.s.send("DeAB\x05");
    ASSERT_TRUE(j.s.wait_until([&] { return at_prompt(j.s) && j.s.text(6, 63, 2) == "AB"; })) << j.s.dump();
    const int prompts = j.prompts();
    j.s.send("\x1a");
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    EXPECT_NE(j.s.raw_output().find("Stopped"), std::string::npos) << j.s.dump();
    EXPECT_FALSE(j.s.alt_screen()) << "the screen is the shell's while tav is stopped";
    EXPECT_EQ(paste_marks(j.s.raw_output()), "hl");
    j.s.send("fg\r");
    // The change and its mark, the cursor at the prompt, all drawn again.
    ASSERT_TRUE(j.s.wait_until([&] {
        return j.s.alt_screen() && at_prompt(j.s) && j.s.text(6, 12, 5) == "41 42" && j.s.text(6, 63, 2) == "AB" &&
               j.s.attrs(6, 63).reverse && j.s.row_trimmed(0).rfind("TAV Version 1.3", 0) == 0;
    })) << j.s.dump();
    EXPECT_EQ(paste_marks(j.s.raw_output()), "hlh");
    j.s.send("W");
    ASSERT_TRUE(j.s.wait_until([&] { return !j.s.attrs(6, 63).reverse && at_prompt(j.s); })) << j.s.dump();
    const bytes now = screen::read_file(j.path);
    ASSERT_EQ(now.size(), j.original.size());
    EXPECT_EQ(now[0], 'A');
    EXPECT_EQ(now[1], 'B');
    EXPECT_TRUE(std::equal(now.begin() + 2, now.end(), j.original.begin() + 2));
    ASSERT_TRUE(j.ended("q")) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 0);
    EXPECT_EQ(text_of(j.after), text_of(j.before)) << "the terminal's modes are what they were";
    expect_sane_modes(text_of(j.after));
}

// Four blocks of the search's reads, "needle" in the last one, at SLOW_SEARCH_AT.
constexpr std::size_t SLOW_SEARCH_AT = 0xC0010;
bytes slow_search_file()
{
    bytes content = filler(0x100000);
    plant_text(content, SLOW_SEARCH_AT, "needle");
    return content;
}

// F for the needle with each read held by the gate: the first page and the first block are
// let through, and the search then waits in the second block's read.
bool slow_search_held_at_its_second_block(job_shell& j, read_gate& gate)
{
    j.s.send("Fneedle\r");
    for (int read = 0; read < 2; ++read) {
        if (!j.s.wait_until([&] { return waits_in_a_read(j.tav); }))
            return false;
        gate.let_one_through();
        if (!j.s.wait_until([&] { return gate.drained(); }))
            return false;
    }
    return j.s.wait_until([&] { return waits_in_a_read(j.tav); });
}

TEST(StopUnderAShell, DuringASlowSearchTakesEffectBetweenTwoReadsAndTheSearchGoesOn)
{
    NEED_BASH(bash);
    read_gate gate;
    job_shell j(bash, slow_search_file());
    ASSERT_TRUE(j.started(gate.shell_assignments())) << j.s.dump();
    // The first page, then the first block: each read waits until the gate lets it
    // through. The second block's read waits.
    ASSERT_TRUE(slow_search_held_at_its_second_block(j, gate)) << j.s.dump();
    const int prompts = j.prompts();
    j.s.send("\x1a");
    // Stopped while the next read waits, with nothing let through.
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    EXPECT_TRUE(gate.drained());
    EXPECT_FALSE(j.s.alt_screen());
    j.s.send("fg\r");
    ASSERT_TRUE(j.s.wait_until([&] {
        return j.s.alt_screen() && j.s.row_trimmed(PROMPT_ROW).rfind("Searching for 'needle'", 0) == 0 &&
               waits_in_a_read(j.tav);
    })) << j.s.dump();
    gate.open_wide();
    ASSERT_TRUE(j.s.wait_until([&] {
        return at_prompt(j.s) && j.s.text(PROMPT_ROW, 55, 24) == status_text(SLOW_SEARCH_AT) && j.s.text(6, 63, 6) == "needle";
    }, WAIT)) << j.s.dump();
    ASSERT_TRUE(j.ended("q")) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 0);
    EXPECT_EQ(text_of(j.after), text_of(j.before));
}

// tav on /dev/urandom, which has no end and no match for a long text: the search runs on
// for many blocks, window after window. line is what the prompt row shows meanwhile; the
// text leaves room for the position beside it.
bool endless_search_started(job_shell& j, std::string& line)
{
    if (!j.started("", "/dev/urandom"))
        return false;
    const std::string text(30, 'z');
    line = "Searching for '" + text + "'";
    j.s.send("F" + text + "\r");
    return j.s.wait_for_screen_text(line);
}

TEST(StopUnderAShell, DuringASearchWhoseReadsNeverWaitTakesEffectAtABlockAndTheSearchGoesOn)
{
    NEED_BASH(bash);
    job_shell j(bash, {});
    std::string line;
    ASSERT_TRUE(endless_search_started(j, line)) << j.s.dump();
    const int prompts = j.prompts();
    j.s.send("\x1a");
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    j.s.send("fg\r");
    // Back in the search, drawn again, and going on: the position moves.
    std::string seen;
    ASSERT_TRUE(j.s.wait_until([&] {
        if (!j.s.alt_screen() || j.s.row_trimmed(PROMPT_ROW).rfind(line, 0) != 0)
            return false;
        const std::string now = j.s.text(PROMPT_ROW, 55, 24);
        if (seen.empty())
            seen = now;
        return now != seen;
    }, WAIT)) << "the stop came after the search\n" << j.s.dump();
    ASSERT_TRUE(j.ended_by([&] { kill(j.tav, SIGTERM); })) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 128 + SIGTERM);
    EXPECT_EQ(text_of(j.after), text_of(j.before));
}

TEST(StopUnderAShell, DuringWTakesEffectOnceTheWriteIsDone)
{
    NEED_BASH(bash);
    // W's write waits with every signal blocked, as on a slow disk.
    read_gate gate(TAV_HELD_GATE, {"TAV_TEST_HOLD=pwrite"});
    job_shell j(bash, screen::pattern_bytes(0x300));
    ASSERT_TRUE(j.started(gate.shell_assignments())) << j.s.dump();
    j.s.send("DeAB\x05");
    ASSERT_TRUE(j.s.wait_until([&] { return at_prompt(j.s) && j.s.text(6, 63, 2) == "AB"; })) << j.s.dump();
    j.s.send("W");
    ASSERT_TRUE(j.s.wait_until([&] { return waits_in_a_read(j.tav); })) << j.s.dump();
    const int prompts = j.prompts();
    j.s.send("\x1a");
    gate.open_wide();
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    const bytes now = screen::read_file(j.path);
    ASSERT_EQ(now.size(), j.original.size());
    EXPECT_TRUE(now[0] == 'A' && now[1] == 'B' && std::equal(now.begin() + 2, now.end(), j.original.begin() + 2))
        << "the write is whole before the stop";
    j.s.send("fg\r");
    ASSERT_TRUE(j.s.wait_until([&] {
        return j.s.alt_screen() && at_prompt(j.s) && j.s.text(6, 63, 2) == "AB" && !j.s.attrs(6, 63).reverse;
    })) << j.s.dump();
    ASSERT_TRUE(j.ended("q")) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 0);
    EXPECT_EQ(text_of(j.after), text_of(j.before));
}

TEST(StopUnderAShell, IgnoredWhereTavStartsCtrlZStopsNothing)
{
    NEED_BASH(bash);
    job_shell j(bash, screen::pattern_bytes(0x300));
    // A job of the shell whose stop is ignored by the time tav starts.
    ASSERT_TRUE(j.started("/bin/sh -c 'trap \"\" TSTP; exec \"$0\" \"$@\"' ")) << j.s.dump();
    j.s.send("\x1a");
    // The help is a barrier: it shows once the program has read every key before it.
    j.s.send("?");
    ASSERT_TRUE(j.s.wait_until([&] { return help_shown(j.s); })) << "Ctrl-Z stopped the run\n" << j.s.dump();
    EXPECT_NE(state_of(j.tav), 'T');
    EXPECT_EQ(paste_marks(j.s.raw_output()), "h") << "the screen was given back";
    ASSERT_TRUE(j.ended("xq")) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 0);
    EXPECT_EQ(text_of(j.after), text_of(j.before));
}

// The message's pause acts on a stop at once: the run stops while the message still stands.
TEST(StopUnderAShell, DuringAMessageTakesEffectWhileTheMessageStands)
{
    NEED_BASH(bash);
    job_shell j(bash, screen::pattern_bytes(0x300));
    ASSERT_TRUE(j.started()) << j.s.dump();
    // The key goes in the second half of a second s and its message is seen still in s: the
    // pause, which counts two changes of the clock's seconds, lasts until s + 2 at least.
    std::int64_t second = 0;
    for (int attempt = 1;; ++attempt) {
        ASSERT_LE(attempt, 5) << "the message never came in the second of its key\n" << j.s.dump();
        clock_reading now{};
        ASSERT_TRUE(j.s.wait_until([&] {
            now = read_clock();
            return now.micros >= 500000;
        }));
        second = now.second;
        j.s.send("x");
        ASSERT_TRUE(j.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << j.s.dump();
        if (read_clock().second == second)
            break;
        ASSERT_TRUE(j.s.wait_until([&] { return j.s.row_trimmed(MESSAGE_ROW).empty() && at_prompt(j.s); }, 15s))
            << j.s.dump();
    }
    const int prompts = j.prompts();
    j.s.send("\x1a");
    std::int64_t stopped_in = 0;
    ASSERT_TRUE(j.s.wait_until([&] {
        if (state_of(j.tav) != 'T')
            return false;
        stopped_in = read_clock().second;
        return true;
    }, 15s)) << j.s.dump();
    EXPECT_LE(stopped_in, second + 1) << "the stop waited for the message's pause to end";
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    j.s.send("fg\r");
    ASSERT_TRUE(j.s.wait_until([&] { return j.s.alt_screen() && at_prompt(j.s) && j.s.row_trimmed(MESSAGE_ROW).empty(); }))
        << j.s.dump();
    ASSERT_TRUE(j.ended("q")) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 0);
    EXPECT_EQ(text_of(j.after), text_of(j.before));
}

// A stop from outside (SIGSTOP) leaves the program no time to give the screen back: the
// shell then writes over it and reads its lines in modes of its own. Once continued, the
// program has its modes again (keys act one by one, unechoed) and draws its whole screen.
TEST(StopUnderAShell, FromOutsideTakesBackTheModesAndTheWholeScreenOnceContinued)
{
    NEED_BASH(bash);
    job_shell j(bash, screen::pattern_bytes(0x300));
    ASSERT_TRUE(j.started()) << j.s.dump();
    const auto shows_page_at = [&](std::uint32_t pos) {
        const std::vector<std::string> want = page_rows(pos, page_of(j.original, pos), load_count(j.original.size(), pos));
        for (int r = 4; r < j.s.rows(); ++r)
            if (j.s.row(r) != want[static_cast<std::size_t>(r - 4)])
                return false;
        return j.s.row_trimmed(PROMPT_ROW) == command_row(pos) && j.s.cursor() == std::make_pair(PROMPT_ROW, 10);
    };
    j.s.send("D");
    ASSERT_TRUE(j.s.wait_until([&] { return shows_page_at(0); })) << j.s.dump();
    int prompts = j.prompts();
    ASSERT_EQ(kill(j.tav, SIGSTOP), 0);
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    const std::string shell_text = "THE-SHELL-WROTE-THIS";
    ASSERT_TRUE(j.command("echo " + shell_text + "; echo " + shell_text + "; stty echo icanon")) << j.s.dump();
    ASSERT_TRUE(j.s.wait_for_screen_text(shell_text)) << j.s.dump();
    j.s.send("fg\r");
    ASSERT_TRUE(j.s.wait_until([&] { return shows_page_at(0) && !j.s.find(shell_text) && !j.s.find(SHELL_PROMPT); }))
        << "the shell's text stayed on the screen\n" << j.s.dump();
    // Each key alone, with no Enter after it, acts at once and is not echoed.
    j.s.send("+");
    ASSERT_TRUE(j.s.wait_until([&] { return shows_page_at(0x20); }))
        << "the key waited for a line, or was echoed\n" << j.s.dump();
    j.s.send("-");
    ASSERT_TRUE(j.s.wait_until([&] { return shows_page_at(0); })) << j.s.dump();
    ASSERT_TRUE(j.ended("q")) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 0);
    EXPECT_EQ(text_of(j.after), text_of(j.before));
}

// An ending signal that comes while tav is stopped ends it once it is continued, before it
// touches the terminal again: the screen and the modes stay as the stop gave them back.
struct stopped_end_case {
    const char* name;
    int sig;
    std::string behind_the_back;                 // a shell line first, which lets tav go on behind it
    std::function<void(job_shell&)> end;         // the signal and the continue
    bool shell_records;                          // the shell's own line waits for the job and records its status
    std::string start = "";                      // what the shell's line for tav starts with
};

// The shell's wait for the job's end, recording its status. Until the shell has seen the
// job go on, wait answers at once with the stop's status (148 or 150): it is asked again.
std::string wait_and_record(const job_shell& j)
{
    return "until wait %1; s=$?; [ $s != 148 ] && [ $s != 150 ]; do :; done; echo $s >" + j.status;
}

// The shell's line that sends the signal and waits for the job's end.
std::function<void(job_shell&)> shell_kill(const std::string& how)
{
    return [how](job_shell& j) { j.s.send("kill " + how + "%1; " + wait_and_record(j) + "\r"); };
}

const stopped_end_case STOPPED_ENDS[] = {
    {"kill_percent_1", SIGTERM, "", shell_kill(""), true},
    {"kill_hup_percent_1", SIGHUP, "", shell_kill("-HUP "), true},
    {"sigterm_then_sigcont_from_outside", SIGTERM, "",
     [](job_shell& j) {
         kill(j.tav, SIGTERM);
         kill(j.tav, SIGCONT);
     },
     false},
    {"kill_percent_1_after_bg_stopped_it_again", SIGTERM, "bg", shell_kill(""), true},
    // Nothing would stop tav for touching the terminal from behind: the stop alone tells
    // it that the screen is the shell's.
    {"kill_percent_1_with_terminal_stops_ignored", SIGTERM, "", shell_kill(""), true,
     "/bin/sh -c 'trap \"\" TTOU; exec \"$0\" \"$@\"' "},
};

class EndingSignalWhileStopped : public ::testing::TestWithParam<stopped_end_case> {};

TEST_P(EndingSignalWhileStopped, EndsTheRunOnceContinuedWithoutTouchingTheTerminal)
{
    NEED_BASH(bash);
    const stopped_end_case& c = GetParam();
    job_shell j(bash, screen::pattern_bytes(0x300));
    ASSERT_TRUE(j.started(c.start)) << j.s.dump();
    j.s.send("DeAB\x05");
    ASSERT_TRUE(j.s.wait_until([&] { return at_prompt(j.s) && j.s.text(6, 63, 2) == "AB"; })) << j.s.dump();
    int prompts = j.prompts();
    j.s.send("\x1a");
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    const std::size_t stopped_at = j.s.raw_output().size();
    if (!c.behind_the_back.empty()) {
        // Continued behind the shell, tav stops again before it changes the terminal.
        prompts = j.prompts();
        j.s.send(c.behind_the_back + "\r");
        ASSERT_TRUE(j.s.wait_until([&] { return j.prompts() > prompts && state_of(j.tav) == 'T'; })) << j.s.dump();
    }
    prompts = j.prompts();
    c.end(j);
    // Gone within a deadline: without the fix it stays stopped until fg.
    EXPECT_TRUE(j.s.wait_until([&] { return state_of(j.tav) == '?' || state_of(j.tav) == 'Z'; }, 10s))
        << "tav is in state " << state_of(j.tav) << "\n" << j.s.dump();
    if (c.shell_records) {
        ASSERT_TRUE(j.s.wait_until([&] { return j.prompts() > prompts && !text_of(j.status).empty(); })) << j.s.dump();
    } else {
        ASSERT_TRUE(j.command(wait_and_record(j))) << j.s.dump();
    }
    ASSERT_TRUE(j.command("stty -a >" + j.after)) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 128 + c.sig);
    EXPECT_EQ(text_of(j.after), text_of(j.before)) << "the terminal's modes are the shell's";
    expect_sane_modes(text_of(j.after));
    EXPECT_EQ(j.s.raw_output().find('\x1b', stopped_at), std::string::npos)
        << "tav sent something to the terminal after its stop\n" << j.s.dump();
    EXPECT_FALSE(j.s.alt_screen());
    EXPECT_EQ(paste_marks(j.s.raw_output()), "hl");
    EXPECT_EQ(screen::read_file(j.path), j.original) << "nothing is written";
}

INSTANTIATE_TEST_SUITE_P(Stops, EndingSignalWhileStopped, ::testing::ValuesIn(STOPPED_ENDS),
                         case_name<stopped_end_case>);

TEST(StopUnderAShell, ContinuedInTheBackgroundStopsAgainAndFgBringsItBack)
{
    NEED_BASH(bash);
    job_shell j(bash, screen::pattern_bytes(0x300));
    ASSERT_TRUE(j.started()) << j.s.dump();
    int prompts = j.prompts();
    j.s.send("\x1a");
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    const std::size_t stopped_at = j.s.raw_output().size();
    prompts = j.prompts();
    j.s.send("bg\r");
    // The shell tells of the stop only at its next line.
    ASSERT_TRUE(j.s.wait_until([&] { return j.prompts() > prompts && state_of(j.tav) == 'T'; })) << j.s.dump();
    EXPECT_EQ(j.s.raw_output().find('\x1b', stopped_at), std::string::npos)
        << "tav changed the terminal from behind the shell\n" << j.s.dump();
    j.s.send("fg\r");
    ASSERT_TRUE(j.s.wait_until([&] { return j.s.alt_screen() && at_prompt(j.s); })) << j.s.dump();
    ASSERT_TRUE(j.ended("q")) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 0);
    EXPECT_EQ(text_of(j.after), text_of(j.before));
}


// Where no key is read for a while, as in a long search, the whole screen comes back at
// once after a stop from outside, not only what the search changes.
TEST(StopUnderAShell, FromOutsideDuringASearchDrawsTheWholeScreenAgainAtOnce)
{
    NEED_BASH(bash);
    job_shell j(bash, {});
    std::string line;
    ASSERT_TRUE(endless_search_started(j, line)) << j.s.dump();
    const int prompts = j.prompts();
    ASSERT_EQ(kill(j.tav, SIGSTOP), 0);
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    const std::string shell_text = "THE-SHELL-WROTE-THIS";
    ASSERT_TRUE(j.command("echo " + shell_text + "; echo " + shell_text)) << j.s.dump();
    j.s.send("fg\r");
    // The search goes on, and nothing of the shell's is left while it does.
    ASSERT_TRUE(j.s.wait_until([&] {
        return j.s.row_trimmed(PROMPT_ROW).rfind(line, 0) == 0 && state_of(j.tav) != 'T' && !j.s.find(shell_text) &&
               !j.s.find(SHELL_PROMPT) && j.s.row(0).rfind("TAV Version 1.3", 0) == 0;
    }, WAIT)) << "the shell's text stayed on the screen during the search\n" << j.s.dump();
    ASSERT_TRUE(j.ended_by([&] { kill(j.tav, SIGTERM); })) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 128 + SIGTERM);
    EXPECT_EQ(text_of(j.after), text_of(j.before));
}

// The same with the search held at each read: once continued it takes the screen back at
// its next block, and the whole screen is drawn there, before the read after it, not left
// to the page or the window the search shows later (which would draw over the shell's
// text anyway). While that read waits, nothing else can reach the screen.
TEST(StopUnderAShell, FromOutsideDuringASlowSearchDrawsTheWholeScreenBeforeTheNextRead)
{
    NEED_BASH(bash);
    read_gate gate;
    job_shell j(bash, slow_search_file());
    ASSERT_TRUE(j.started(gate.shell_assignments())) << j.s.dump();
    // The first page, then the first block: each read waits until the gate lets it
    // through. The second block's read waits.
    ASSERT_TRUE(slow_search_held_at_its_second_block(j, gate)) << j.s.dump();
    const int prompts = j.prompts();
    ASSERT_EQ(kill(j.tav, SIGSTOP), 0);
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    const std::string shell_text = "THE-SHELL-WROTE-THIS";
    ASSERT_TRUE(j.command("echo " + shell_text + "; echo " + shell_text)) << j.s.dump();
    j.s.send("fg\r");
    // Continued, and still in the same read, which the gate holds.
    ASSERT_TRUE(j.s.wait_until([&] { return waits_in_a_read(j.tav); })) << j.s.dump();
    gate.let_one_through();
    ASSERT_TRUE(j.s.wait_until([&] { return gate.drained(); })) << j.s.dump();
    ASSERT_TRUE(j.s.wait_until([&] {
        return waits_in_a_read(j.tav) && !j.s.find(shell_text) && !j.s.find(SHELL_PROMPT) &&
               j.s.row(0).rfind("TAV Version 1.3", 0) == 0 &&
               j.s.row_trimmed(PROMPT_ROW).rfind("Searching for 'needle'", 0) == 0;
    })) << "the shell's text stayed on the screen while the search waited in its next read\n" << j.s.dump();
    gate.open_wide();
    ASSERT_TRUE(j.s.wait_until([&] {
        return at_prompt(j.s) && j.s.text(PROMPT_ROW, 55, 24) == status_text(SLOW_SEARCH_AT) && j.s.text(6, 63, 6) == "needle";
    }, WAIT)) << j.s.dump();
    ASSERT_TRUE(j.ended("q")) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 0);
    EXPECT_EQ(text_of(j.after), text_of(j.before));
}

bool in_front(pid_t pid);

TEST(StopUnderAShell, BehindTheShellWithTerminalStopsIgnoredTheEndStillGivesTheModesBack)
{
    NEED_BASH(bash);
    job_shell j(bash, screen::pattern_bytes(0x300));
    ASSERT_TRUE(j.s.wait_until([&] { return j.prompts() > 0; }) && j.command("stty -a >" + j.before)) << j.s.dump();
    // Nothing stops tav for changing the terminal from behind: it has the screen from the
    // start, and its end gives it back.
    j.s.send("(trap '' TTOU; exec " + std::string(TAV_BINARY) + " " + j.path + ") &\r");
    ASSERT_TRUE(j.s.wait_until([&] { return at_prompt(j.s); })) << j.s.dump();
    j.tav = child_of(j.s.pid());
    ASSERT_GT(j.tav, 0);
    EXPECT_FALSE(in_front(j.tav));
    ASSERT_EQ(kill(j.tav, SIGTERM), 0);
    ASSERT_TRUE(j.s.wait_until([&] { return !j.s.alt_screen() && child_of(j.s.pid()) < 0; }, 15s)) << j.s.dump();
    ASSERT_TRUE(j.command("wait %1; echo $? >" + j.status + "; stty -a >" + j.after)) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 128 + SIGTERM);
    EXPECT_EQ(text_of(j.after), text_of(j.before)) << "the terminal's modes are what they were";
    EXPECT_EQ(paste_marks(j.s.raw_output()), "hl");
}

// ---------------------------------------------------------------------------
// Standard input on a terminal other than the screen's

// What stty -a says of the terminal at path: its modes, in words that a failure shows.
std::string stty_of(const std::string& path)
{
    std::FILE* out = popen(("stty -a <" + path + " 2>&1").c_str(), "r");
    if (out == nullptr)
        return "";
    std::string text;
    char chunk[512];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
        text.append(chunk, got);
    pclose(out);
    return text;
}

// A pseudo-terminal of the test's own for tav's standard input; the test holds both ends,
// so that it outlives the run and its modes can be read after it.
struct input_terminal {
    int master = -1;
    int slave = -1;
    std::string name;

    input_terminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        name = ptsname(master);
        slave = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }

    ~input_terminal()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }

    input_terminal(const input_terminal&) = delete;
    input_terminal& operator=(const input_terminal&) = delete;

    bool ready() const
    {
        return slave >= 0;
    }

    // Keys for tav, typed there.
    void type(const std::string& keys) const
    {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // What the terminal has shown since the last look: the echo of the keys typed there,
    // if any; tav writes nothing to it.
    std::string shown() const
    {
        std::string text;
        char chunk[256];
        pollfd ready{master, POLLIN, 0};
        while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
            const ssize_t got = read(master, chunk, sizeof chunk);
            if (got <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return text;
    }
};

// Whether stty -a's words hold the mode, as it writes it ("-echo" for echo off).
bool has_mode(const std::string& stty, const std::string& mode)
{
    std::istringstream words(stty);
    for (std::string word; words >> word;)
        if (word == mode)
            return true;
    return false;
}

// tav under the watching shell with its keys on a terminal of their own: the shell records
// the screen terminal's modes, the test the input terminal's. start goes before tav on the
// shell's line.
struct keys_apart_run {
    input_terminal in;
    std::string in_before = stty_of(in.name);  // the input terminal's modes before the run
    watched_run t;

    explicit keys_apart_run(const std::string& start = "", const std::string& assignments = "")
        : t(screen::pattern_bytes(0x300), "", "", assignments + "<" + in.name + " " + start)
    {
    }
};

// The keys' terminal made tav's controlling one, in a session of its own, as at a user's
// terminal with the screen sent to another (tav f > /dev/pts/N): the screen's terminal is
// then no controlling one, whose foreground cannot be asked.
const std::string KEYS_CONTROLLING = "setsid -c ";

struct input_end_case {
    const char* name;
    std::string start;  // what goes before tav on the shell's line
    std::function<void(keys_apart_run&)> end;
    int status;
};

const input_end_case INPUT_ENDS[] = {
    {"q", "", [](keys_apart_run& r) { r.in.type("q"); }, 0},
    {"sigterm", "", [](keys_apart_run& r) { kill(r.t.tav, SIGTERM); }, 128 + SIGTERM},
    {"q_with_the_keys_on_the_controlling_terminal", KEYS_CONTROLLING, [](keys_apart_run& r) { r.in.type("q"); }, 0},
    {"sigterm_with_the_keys_on_the_controlling_terminal", KEYS_CONTROLLING,
     [](keys_apart_run& r) { kill(r.t.tav, SIGTERM); }, 128 + SIGTERM},
};

class InputOnATerminalOfItsOwn : public ::testing::TestWithParam<input_end_case> {};

TEST_P(InputOnATerminalOfItsOwn, TakesKeysOneByOneUnechoedAndGetsItsModesBackAtTheEnd)
{
    keys_apart_run r(GetParam().start);
    ASSERT_TRUE(r.in.ready()) << "no pseudo-terminal for the input";
    watched_run& t = r.t;
    ASSERT_TRUE(t.started()) << t.s.dump();
    for (const char* mode : {"icanon", "echo", "ixon"})
        ASSERT_TRUE(has_mode(r.in_before, mode)) << "a new terminal has " << mode << " on:\n" << r.in_before;
    const std::string during = stty_of(r.in.name);
    for (const char* mode : {"-icanon", "-echo", "-ixon", "isig"})
        EXPECT_TRUE(has_mode(during, mode)) << "not " << mode << " on the keys' terminal during the run:\n" << during;
    // Each key acts alone, with no Enter behind it, and none shows on its terminal.
    r.in.type("D+");
    ASSERT_TRUE(t.s.wait_until([&] { return at_prompt(t.s) && t.s.text(6, 0, 8) == "00000020"; }))
        << "the keys waited for a line\n" << t.s.dump();
    EXPECT_EQ(r.in.shown(), "") << "the keys were echoed on their terminal";
    GetParam().end(r);
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), GetParam().status);
    EXPECT_EQ(stty_of(r.in.name), r.in_before) << "the keys' terminal has its modes back";
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the screen's terminal has its modes back";
    EXPECT_FALSE(t.s.alt_screen()) << "the screen is given back";
    EXPECT_EQ(paste_marks(t.s.raw_output()), "hl") << "paste marks are taken back";
}

INSTANTIATE_TEST_SUITE_P(Signals, InputOnATerminalOfItsOwn, ::testing::ValuesIn(INPUT_ENDS),
                         case_name<input_end_case>);

TEST(InputOnATerminalOfItsOwn, GetsItsModesBackWhenTheSignalThreadEndsTheRun)
{
    // The read waits with every signal blocked: the thread ends the run by itself.
    read_gate gate(TAV_HELD_GATE);
    keys_apart_run r("", gate.shell_assignments());
    ASSERT_TRUE(r.in.ready()) << "no pseudo-terminal for the input";
    ASSERT_TRUE(r.t.started()) << r.t.s.dump();
    r.in.type("N");
    ASSERT_TRUE(r.t.s.wait_until([&] { return waits_in_a_read(r.t.tav); })) << r.t.s.dump();
    EXPECT_NE(stty_of(r.in.name), r.in_before) << "the run has modes of its own on the keys' terminal";
    ASSERT_EQ(kill(r.t.tav, SIGTERM), 0);
    ASSERT_TRUE(r.t.ended()) << r.t.s.dump();
    EXPECT_EQ(r.t.tav_status(), 128 + SIGTERM);
    EXPECT_EQ(stty_of(r.in.name), r.in_before) << "the keys' terminal has its modes back";
    EXPECT_EQ(text_of(r.t.after), text_of(r.t.before)) << "the screen's terminal has its modes back";
}

TEST(InputOnATerminalOfItsOwn, GetsItsModesBackAtAStopAndTheRunsAgainAfterIt)
{
    NEED_BASH(bash);
    input_terminal in;
    ASSERT_TRUE(in.ready()) << "no pseudo-terminal for the input";
    const std::string at_start = stty_of(in.name);
    job_shell j(bash, screen::pattern_bytes(0x300));
    ASSERT_TRUE(j.started("", j.path + " <" + in.name)) << j.s.dump();
    const std::string during = stty_of(in.name);
    EXPECT_NE(during, at_start) << "the run has modes of its own on the keys' terminal";
    const int prompts = j.prompts();
    j.s.send("\x1a");
    ASSERT_TRUE(j.stopped(prompts)) << j.s.dump();
    EXPECT_EQ(stty_of(in.name), at_start) << "the stop gives the keys' terminal its modes back";
    j.s.send("fg\r");
    ASSERT_TRUE(j.s.wait_until([&] { return j.s.alt_screen() && at_prompt(j.s); })) << j.s.dump();
    EXPECT_EQ(stty_of(in.name), during) << "once continued, the keys' terminal has the run's modes again";
    ASSERT_TRUE(j.ended_by([&] { in.type("q"); })) << j.s.dump();
    EXPECT_EQ(j.tav_status(), 0);
    EXPECT_EQ(stty_of(in.name), at_start) << "the keys' terminal has its modes back";
    EXPECT_EQ(text_of(j.after), text_of(j.before)) << "the screen's terminal has its modes back";
}

// ---------------------------------------------------------------------------
// A storm of stops, continues and changes of size

constexpr int STORM_SIGNALS = 1000;  // signals in one storm

enum class storm_shell { none, job_control };

struct storm_param {
    const mode_case* mode;  // null: a search that waits for its read
    storm_shell shell;
};

// The search that waits, for the storm's table: held at the gate until the storm is over.
const char* const SEARCH_WAITING = "search_waiting_for_a_read";

// SIGTSTP, SIGCONT and SIGWINCH to pid, 0 to 2 ms apart, the output read meanwhile; the
// first a stop, the last a continue.
void storm(session& s, pid_t pid, unsigned seed)
{
    std::mt19937 pick(seed);
    const int kinds[] = {SIGTSTP, SIGCONT, SIGWINCH};
    kill(pid, SIGTSTP);
    for (int k = 0; k < STORM_SIGNALS; ++k) {
        kill(pid, kinds[pick() % 3]);
        // The pace of the storm, not a wait for the program.
        std::this_thread::sleep_for(std::chrono::milliseconds(pick() % 3));
        s.pump(0ms);
    }
    kill(pid, SIGCONT);
}

// Whether the process's group has the terminal: it reads the keys and draws the screen.
bool in_front(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0, sid = 0, tty = 0, front = 0;
    rest >> state >> ppid >> pgrp >> sid >> tty >> front;
    return rest && pgrp == front;
}

// tav has the terminal and waits where a mode waits, for a key or for its read, showing cond.
bool waits_in_front(pid_t pid, const std::function<bool()>& cond)
{
    const long call = system_call_of(pid);
    return in_front(pid) && state_of(pid) == 'S' && (call == SYS_poll || call == SYS_read) && cond();
}

// Under the job shell the stops are real: tav may be stopped, or continued behind the
// shell's back and stopped again by its first touch of the terminal, or stop again for a
// stop it had noted before a read began that waits. fg brings it back each time, until
// it waits in front showing cond. prompts: the shell's prompts before tav last had the
// terminal; a stop makes the shell prompt again.
bool brought_back(job_shell& j, const std::function<bool()>& cond, int prompts)
{
    for (int fg = 0; fg < 4; ++fg) {
        if (!j.s.wait_until(
                [&] {
                    return waits_in_front(j.tav, cond) ||
                           (state_of(j.tav) == 'T' && !in_front(j.tav) && j.prompts() > prompts);
                },
                15s))
            return false;
        if (state_of(j.tav) != 'T')
            return true;
        prompts = j.prompts();
        j.s.send("fg\r");
    }
    return false;
}

std::vector<storm_param> storm_params()
{
    std::vector<storm_param> out;
    for (storm_shell shell : {storm_shell::none, storm_shell::job_control}) {
        for (const mode_case& m : MODES)
            out.push_back({&m, shell});
        out.push_back({nullptr, shell});
    }
    return out;
}

std::string storm_name(const ::testing::TestParamInfo<storm_param>& info)
{
    return std::string(info.param.shell == storm_shell::none ? "no_shell_" : "job_shell_") +
           (info.param.mode != nullptr ? info.param.mode->name : SEARCH_WAITING);
}

void PrintTo(const storm_param& p, std::ostream* os)
{
    *os << storm_name(::testing::TestParamInfo<storm_param>(p, 0));
}

class SignalStorm : public ::testing::TestWithParam<storm_param> {};

TEST_P(SignalStorm, LeavesTheTerminalsModesAsTheyWereAndQStillEnds)
{
    const storm_param& p = GetParam();
    const mode_case* m = p.mode;
    std::string bash;
    if (p.shell == storm_shell::job_control) {
        bash = find_bash();
        if (bash.empty())
            GTEST_SKIP() << "no bash on PATH: the real stops need a shell with job control";
    }
    // A search in a file of four blocks, waiting at its first read until the storm is over.
    constexpr std::size_t AT = 0xC0010;
    bytes content = screen::pattern_bytes(0x300);
    if (m == nullptr) {
        content = filler(0x100000);
        plant_text(content, AT, "needle");
    }
    read_gate gate;
    const std::string assignments = m == nullptr ? gate.shell_assignments() : "";
    std::unique_ptr<watched_run> plain;
    std::unique_ptr<job_shell> job;
    session* s = nullptr;
    pid_t tav = -1;
    if (p.shell == storm_shell::none) {
        plain = std::make_unique<watched_run>(content, "", "", assignments);
        ASSERT_TRUE(plain->started()) << plain->s.dump();
        s = &plain->s;
        tav = plain->tav;
    } else {
        job = std::make_unique<job_shell>(bash, content);
        ASSERT_TRUE(job->started(assignments)) << job->s.dump();
        s = &job->s;
        tav = job->tav;
    }
    const std::function<bool()> shown = [&] {
        if (m == nullptr)
            return s->row_trimmed(PROMPT_ROW).rfind("Searching for 'needle'", 0) == 0;
        // A message goes by itself: then the prompt waits.
        return s->alt_screen() && (m->lasts ? m->in(*s) : at_prompt(*s));
    };
    s->send(m != nullptr ? m->keys : "Fneedle\r");
    ASSERT_TRUE(s->wait_until([&] { return m != nullptr ? m->in(*s) : shown() && waits_in_a_read(tav); }))
        << s->dump();
    int prompts = job ? job->prompts() : 0;
    storm(*s, tav, static_cast<unsigned>(std::hash<std::string>{}(storm_name({p, 0}))));
    // Back in the mode, drawn again, and waiting there.
    const auto back = [&](const std::function<bool()>& cond) {
        return job ? brought_back(*job, cond, prompts) : s->wait_until([&] { return waits_in_front(tav, cond); });
    };
    ASSERT_TRUE(back(shown)) << s->dump();
    if (m == nullptr) {
        prompts = job ? job->prompts() : 0;
        gate.open_wide();
        ASSERT_TRUE(back([&] { return at_prompt(*s) && s->text(PROMPT_ROW, 55, 24) == status_text(AT); }))
            << s->dump();
    }
    const std::string leave = (m != nullptr ? m->leave : "") + "q";
    if (plain) {
        s->send(leave);
        ASSERT_TRUE(plain->ended()) << s->dump();
        EXPECT_EQ(plain->tav_status(), 0);
        EXPECT_EQ(text_of(plain->after), text_of(plain->before)) << "the terminal's modes are what they were";
        EXPECT_EQ(screen::read_file(plain->path), plain->original);
    } else {
        ASSERT_TRUE(job->ended(leave)) << s->dump();
        EXPECT_EQ(job->tav_status(), 0);
        EXPECT_EQ(text_of(job->after), text_of(job->before)) << "the terminal's modes are what they were";
        expect_sane_modes(text_of(job->after));
        EXPECT_EQ(screen::read_file(job->path), job->original);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SignalStorm, ::testing::ValuesIn(storm_params()), storm_name);

// ---------------------------------------------------------------------------
// Paste marks: asked for whenever the program takes the screen, taken back whenever it
// gives it back

struct paste_case {
    const char* name;
    std::function<::testing::AssertionResult(watched_run&)> act;
    std::string marks;  // every mark of the run once act is done, in order
    bool ends;          // act ends the run
};

::testing::AssertionResult shown_or(const session& s, bool ok, const std::string& what)
{
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << "\n" << s.dump();
}

const paste_case PASTE_CASES[] = {
    {"at_the_start", [](watched_run&) { return ::testing::AssertionSuccess(); }, "h", false},
    {"at_q",
     [](watched_run& t) {
         t.s.send("q");
         return shown_or(t.s, t.ended(), "no end");
     },
     "hl", true},
    {"at_a_stop_and_after_it",
     [](watched_run& t) {
         t.s.send("\x1a");
         return shown_or(t.s, t.s.wait_until([&] { return paste_marks(t.s.raw_output()) == "hlh"; }), "no stop");
     },
     "hlh", false},
    {"after_a_stop_and_a_continue_from_outside",
     [](watched_run& t) {
         kill(t.tav, SIGSTOP);
         if (!t.s.wait_until([&] { return state_of(t.tav) == 'T'; }))
             return shown_or(t.s, false, "not stopped");
         const std::size_t from = t.s.raw_output().size();
         kill(t.tav, SIGCONT);
         // The whole screen is sent again, from a cleared one.
         return shown_or(t.s, t.s.wait_until([&] {
             return paste_marks(t.s.raw_output()) == "hh" &&
                    t.s.raw_output().find("\x1b[H\x1b[2J", from) != std::string::npos && at_prompt(t.s);
         }),
                         "no repaint");
     },
     "hh", false},
    {"at_an_ending_signal",
     [](watched_run& t) {
         kill(t.tav, SIGTERM);
         return shown_or(t.s, t.ended(), "no end");
     },
     "hl", true},
};

// Each case also with every write to the terminal cut short, as by a signal: the marks are
// written whole all the same.
struct paste_param {
    const paste_case* c;
    bool writes_cut;
};

std::vector<paste_param> paste_params()
{
    std::vector<paste_param> out;
    for (bool cut : {false, true})
        for (const paste_case& c : PASTE_CASES)
            out.push_back({&c, cut});
    return out;
}

std::string paste_name(const ::testing::TestParamInfo<paste_param>& info)
{
    return std::string(info.param.c->name) + (info.param.writes_cut ? "_with_writes_cut_short" : "");
}

void PrintTo(const paste_param& p, std::ostream* os)
{
    *os << paste_name(::testing::TestParamInfo<paste_param>(p, 0));
}

class PasteMarks : public ::testing::TestWithParam<paste_param> {};

TEST_P(PasteMarks, AreOnWhileTheProgramHasTheScreenAndOffOtherwise)
{
    const paste_case& c = *GetParam().c;
    const std::string cut = GetParam().writes_cut ? preload_assignments({TAV_INTERRUPTED_WRITE}) : "";
    watched_run t(screen::pattern_bytes(0x300), "", "", cut);
    ASSERT_TRUE(t.started()) << t.s.dump();
    ASSERT_TRUE(c.act(t));
    EXPECT_EQ(paste_marks(t.s.raw_output()), c.marks);
    if (c.ends)
        return;
    t.s.send("q");
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(paste_marks(t.s.raw_output()), c.marks + "l");
}

INSTANTIATE_TEST_SUITE_P(Signals, PasteMarks, ::testing::ValuesIn(paste_params()), paste_name);

// ---------------------------------------------------------------------------
// The end while the main line is held in the kernel

struct held_case {
    const char* name;
    int sig;
    bool writes_cut = false;  // every write to the terminal is cut short, as by a signal, and must be resumed
};

const held_case HELD[] = {
    {"SIGTERM", SIGTERM},
    {"SIGHUP", SIGHUP},
    {"SIGTERM_with_writes_cut_short", SIGTERM, true},
};

class ReadNoSignalCuts : public ::testing::TestWithParam<held_case> {};

TEST_P(ReadNoSignalCuts, EndingSignalEndsTheRunWhileTheReadIsStillHeld)
{
    const int sig = GetParam().sig;
    // The read waits with every signal blocked: only the end of the process ends it.
    read_gate gate(TAV_HELD_GATE);
    const std::string cut = GetParam().writes_cut ? preload_assignments({gate.shim, TAV_INTERRUPTED_WRITE}) : "";
    watched_run t(screen::pattern_bytes(0x300), "", "", gate.shell_assignments() + cut);
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send("N");
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.text(PROMPT_ROW, 55, 24) == status_text(0x100) && waits_in_a_read(t.tav);
    })) << t.s.dump();
    ASSERT_EQ(kill(t.tav, sig), 0);
    // The gate is never opened: the read cannot have returned.
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_TRUE(gate.drained());
    EXPECT_EQ(t.tav_status(), 128 + sig);
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the terminal's modes are what they were";
    EXPECT_FALSE(t.s.alt_screen()) << "the screen is given back";
    EXPECT_EQ(paste_marks(t.s.raw_output()), "hl") << "paste marks are taken back";
    EXPECT_EQ(screen::read_file(t.path), t.original) << "nothing is written";
}

INSTANTIATE_TEST_SUITE_P(Signals, ReadNoSignalCuts, ::testing::ValuesIn(HELD), case_name<held_case>);

TEST(WriteNoSignalCuts, IsFinishedBeforeTheEndingSignalEndsTheRun)
{
    read_gate gate(TAV_HELD_GATE, {"TAV_TEST_HOLD=pwrite"});
    watched_run t(screen::pattern_bytes(0x300), "", "", gate.shell_assignments());
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send("DeAB\x05");
    ASSERT_TRUE(t.s.wait_until([&] { return at_prompt(t.s) && t.s.text(6, 63, 2) == "AB"; })) << t.s.dump();
    t.s.send("W");
    ASSERT_TRUE(t.s.wait_until([&] { return waits_in_a_read(t.tav); })) << t.s.dump();
    const long sleeps = signal_thread_sleeps(t.tav);
    ASSERT_GE(sleeps, 0) << "no thread for the ending signals";
    ASSERT_EQ(kill(t.tav, SIGTERM), 0);
    // The thread counts its grace in naps, each one sleep: three graces go by, the write
    // still held.
    ASSERT_TRUE(t.s.wait_until(
        [&] { return signal_thread_sleeps(t.tav) >= sleeps + 3 * END_GRACE_NAPS || t.s.exited(); }, 60s))
        << t.s.dump();
    ASSERT_FALSE(t.s.exited()) << "the run ended while its write was under way";
    EXPECT_EQ(screen::read_file(t.path), t.original);
    gate.open_wide();
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + SIGTERM);
    EXPECT_TRUE(written_ab(t)) << "the write under way is finished";
    EXPECT_EQ(text_of(t.after), text_of(t.before));
}

// Letters typed over every other byte of dump row 0 in the ASCII editor, from the first
// on: each a stretch of its own, written with a write of its own.
std::string every_other_byte(const std::string& letters)
{
    std::string keys = "De";
    for (char c : letters) {
        keys += c;
        keys += screen::key_bytes(key::right);
    }
    return keys + "\x05";
}

// The file holds the letters at every other byte, the first `written` of them, and the
// original bytes everywhere else.
::testing::AssertionResult holds_letters(const watched_run& t, const std::string& letters, std::size_t written)
{
    bytes expected = t.original;
    for (std::size_t k = 0; k < written; ++k)
        expected[2 * k] = static_cast<unsigned char>(letters[k]);
    const bytes now = screen::read_file(t.path);
    if (now == expected)
        return ::testing::AssertionSuccess();
    std::string got;
    for (std::size_t k = 0; k < letters.size() && 2 * k < now.size(); ++k)
        got += now[2 * k] == static_cast<unsigned char>(letters[k]) ? letters[k] : '.';
    return ::testing::AssertionFailure() << "the stretches in the file: " << got << ", " << written
                                         << " expected";
}

std::size_t holds_so_far(const std::string& log)
{
    return screen::file_exists(log) ? screen::read_file(log).size() : 0;
}

TEST(WriteNoSignalCuts, OfManySlowStretchesIsWrittenWholeLongAfterTheSignal)
{
    // Each write takes two seconds, with every signal blocked: the four of W take eight,
    // longer than the signal thread waits for any one of them.
    const std::string letters = "ABCD";
    screen::temp_dir logs;
    const std::string log = logs.file("holds");
    read_gate gate(TAV_HELD_GATE, {"TAV_TEST_HOLD=pwrite", "TAV_TEST_HOLD_MS=2000", "TAV_TEST_HOLD_LOG=" + log});
    watched_run t(screen::pattern_bytes(0x300), "", "", gate.shell_assignments());
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send(every_other_byte(letters));
    ASSERT_TRUE(t.s.wait_until([&] { return at_prompt(t.s) && t.s.text(6, 69, 1) == "D"; })) << t.s.dump();
    t.s.send("W");
    ASSERT_TRUE(t.s.wait_until([&] { return holds_so_far(log) >= 1; })) << t.s.dump();
    ASSERT_EQ(kill(t.tav, SIGTERM), 0);
    ASSERT_TRUE(t.s.wait_exit(60s)) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + SIGTERM);
    EXPECT_EQ(holds_so_far(log), letters.size());
    EXPECT_TRUE(holds_letters(t, letters, letters.size())) << "every stretch of W is in the file";
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the terminal's modes are what they were";
    EXPECT_FALSE(t.s.alt_screen()) << "the screen is given back";
}

// A call of W that never comes back: the signal still ends the run, with what the
// calls before it wrote in the file.
struct held_call_case {
    const char* name;
    const char* call;      // the call the gate holds
    int let_through;       // calls of it that go through first
    int signalled_in;      // the call, counted from 0, that the signal comes in while the gate holds it
    std::size_t written;   // stretches then in the file
};

const held_call_case HELD_CALLS[] = {
    {"second_write", "pwrite", 1, 1, 1},
    {"sync", "fdatasync", 0, 0, 3},
    // The first write came back after the signal: the wait counts afresh from there, and
    // runs out in the second.
    {"second_write_after_a_first_that_the_signal_came_in", "pwrite", 1, 0, 1},
};

class WriteHeldForEver : public ::testing::TestWithParam<held_call_case> {};

TEST_P(WriteHeldForEver, LetsTheSignalEndTheRunWithTheStretchesWrittenBeforeIt)
{
    const held_call_case& c = GetParam();
    const std::string letters = "ABC";
    screen::temp_dir logs;
    const std::string log = logs.file("holds");
    read_gate gate(TAV_HELD_GATE, {std::string("TAV_TEST_HOLD=") + c.call, "TAV_TEST_HOLD_LOG=" + log});
    watched_run t(screen::pattern_bytes(0x300), "", "", gate.shell_assignments());
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send(every_other_byte(letters));
    ASSERT_TRUE(t.s.wait_until([&] { return at_prompt(t.s) && t.s.text(6, 67, 1) == "C"; })) << t.s.dump();
    t.s.send("W");
    for (int k = 0; k <= c.let_through; ++k) {
        const auto held = static_cast<std::size_t>(k) + 1;
        ASSERT_TRUE(t.s.wait_until([&] { return holds_so_far(log) >= held; })) << "call " << k << "\n" << t.s.dump();
        if (k == c.signalled_in) {
            const long sleeps = signal_thread_sleeps(t.tav);
            ASSERT_GE(sleeps, 0) << "no thread for the ending signals";
            ASSERT_EQ(kill(t.tav, SIGTERM), 0);
            // The thread has taken it once it naps, counting its wait.
            ASSERT_TRUE(t.s.wait_until([&] { return signal_thread_sleeps(t.tav) > sleeps; })) << t.s.dump();
        }
        if (k < c.let_through)
            gate.let_one_through();
    }
    ASSERT_TRUE(t.s.wait_exit(60s)) << "the run went on with a call of W held\n" << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + SIGTERM);
    EXPECT_TRUE(holds_letters(t, letters, c.written)) << "the stretches before the held call, and none after it";
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the terminal's modes are what they were";
    EXPECT_FALSE(t.s.alt_screen()) << "the screen is given back";
    EXPECT_EQ(paste_marks(t.s.raw_output()), "hl") << "paste marks are taken back";
}

INSTANTIATE_TEST_SUITE_P(Signals, WriteHeldForEver, ::testing::ValuesIn(HELD_CALLS), case_name<held_call_case>);

}  // namespace

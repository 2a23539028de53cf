// Signals: one that would end the program ends it in any mode as Q does, with the
// terminal given back in the modes it had and nothing written, also while a read that
// no signal cuts short holds the main line; a write under way is finished first; the
// quit key, SIGPIPE and SIGXFSZ do nothing; flow control is off for the run and back
// afterwards.
#include "tav_fixture.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "shell/end_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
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
};

const mode_case MODES[] = {
    {"prompt_after_an_edit", "DeXYZ\x05",
     [](const session& s) { return at_prompt(s) && s.text(6, 63, 3) == "XYZ"; }},
    {"ascii_editor", "DeXYZ", [](const session& s) { return s.cursor() == char_spot(0, 3); }},
    {"hex_editor_half_a_byte", "DE4", [](const session& s) { return s.cursor() == digit_spot(0, 0, 1); }},
    {"text_search_line", "Fabc", [](const session& s) { return s.row_trimmed(2) == "String to search : abc"; }},
    {"help", "D?", help_shown},
    {"message_pause", "Dx", [](const session& s) { return s.row_trimmed(MESSAGE_ROW) == "Invalid Command !"; }},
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

std::vector<ending_param> ending_params()
{
    std::vector<ending_param> out;
    for (const signal_case& sig : ENDING)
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
    watched_run t(screen::pattern_bytes(0x300));
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send(GetParam().mode->keys);
    ASSERT_TRUE(t.s.wait_until([&] { return GetParam().mode->in(t.s); })) << t.s.dump();
    ASSERT_EQ(kill(t.tav, sig), 0);
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + sig);
    EXPECT_EQ(text_of(t.after), text_of(t.before)) << "the terminal's modes are what they were";
    EXPECT_NE(text_of(t.after).find(" icanon"), std::string::npos);
    EXPECT_NE(text_of(t.after).find(" echo "), std::string::npos);
    EXPECT_FALSE(t.s.alt_screen()) << "the screen is given back";
    EXPECT_EQ(screen::read_file(t.path), t.original) << "nothing is written";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(ending_params()), ending_name);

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

TEST(EndingSignal, EndsAReadThatWaits)
{
    read_gate gate;
    watched_run t(screen::pattern_bytes(0x300), "", "", gate.shell_assignments());
    ASSERT_TRUE(t.started()) << t.s.dump();
    t.s.send("N");
    // The status goes out before the read, which now waits for the gate.
    ASSERT_TRUE(t.s.wait_for_text(PROMPT_ROW, 55, status_text(0x100))) << t.s.dump();
    ASSERT_EQ(kill(t.tav, SIGTERM), 0);
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + SIGTERM);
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

TEST(EndingSignal, EndsWhileTheTerminalTakesNoOutput)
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
    ASSERT_EQ(kill(t.tav, SIGTERM), 0);
    EXPECT_TRUE(holds_without_reading([&] { return !text_of(t.status).empty(); }, 15s))
        << "the program waited for the terminal to take its output";
    ASSERT_TRUE(t.ended()) << t.s.dump();
    EXPECT_EQ(t.tav_status(), 128 + SIGTERM);
    // The first line has the size, which the test changed.
    auto modes = [](const std::string& stty) { return stty.substr(stty.find('\n')); };
    EXPECT_EQ(modes(text_of(t.after)), modes(text_of(t.before))) << "the terminal's modes are what they were";
    EXPECT_EQ(screen::read_file(t.path), t.original);
}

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
// The end while the main line is held in the kernel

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

// How often the process's other thread, the one that takes the ending signals, has gone to
// sleep so far; -1 when there is none.
long signal_thread_sleeps(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return -1;
    long sleeps = -1;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(pid))
            continue;
        std::ifstream status(tasks + "/" + name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sleeps = std::stol(line.substr(line.find(':') + 1));
    }
    closedir(dir);
    return sleeps;
}

bool written_ab(const watched_run& t)
{
    const bytes now = screen::read_file(t.path);
    return now.size() == t.original.size() && now[0] == 'A' && now[1] == 'B' &&
           std::equal(now.begin() + 2, now.end(), t.original.begin() + 2);
}

struct held_case {
    const char* name;
    int sig;
};

const held_case HELD[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

class ReadNoSignalCuts : public ::testing::TestWithParam<held_case> {};

TEST_P(ReadNoSignalCuts, EndingSignalEndsTheRunWhileTheReadIsStillHeld)
{
    const int sig = GetParam().sig;
    // The read waits with every signal blocked: only the end of the process ends it.
    read_gate gate(TAV_HELD_GATE);
    watched_run t(screen::pattern_bytes(0x300), "", "", gate.shell_assignments());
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

}  // namespace

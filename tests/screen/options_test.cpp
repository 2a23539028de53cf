// --help and --version: the answers on standard output, the status, and that nothing
// else on the command line is taken for an option. The program runs twice over: with
// pipes, so that standard output and standard error are told apart, and on a terminal,
// so that it is seen to leave the terminal's modes and screen alone.
#include "tav_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef TAV_PROJECT_VERSION
#error "TAV_PROJECT_VERSION must be defined by the build: the project's version"
#endif

namespace {

using namespace tav_test;
using steady = std::chrono::steady_clock;

constexpr auto PLAIN_WAIT = 10s;  // upper bound for a run that only prints
constexpr int CLOSED_OUTPUT = -2;  // run_plain: standard output closed, as by >&-

struct outcome {
    std::string out;    // standard output
    std::string err;    // standard error
    int status = -1;    // exit code, 128 + signal, or -1 when the run did not end in time
};

// Runs argv in cwd with standard input from /dev/null, standard error into a pipe and
// standard output into a pipe, or into out_fd when that is given (closed for
// CLOSED_OUTPUT), with the entries of env added to the environment. The program is
// argv[0], a path, or program when that is given.
outcome run_plain(const std::vector<std::string>& argv, const std::string& cwd, int out_fd = -1,
                  const std::vector<std::string>& env = {}, const std::string& program = "")
{
    const bool own_pipe = out_fd == -1;
    std::array<int, 2> out_pipe{-1, -1};
    std::array<int, 2> err_pipe{-1, -1};
    if ((own_pipe && pipe2(out_pipe.data(), O_CLOEXEC) != 0) || pipe2(err_pipe.data(), O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // As a shell starts it: SIGPIPE as the system has it, whatever the test runner does.
        signal(SIGPIPE, SIG_DFL);
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(err_pipe[1], 2) < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        if (out_fd == CLOSED_OUTPUT ? close(1) != 0 : dup2(own_pipe ? out_pipe[1] : out_fd, 1) < 0)
            _exit(126);
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        execv(program.empty() ? args[0] : program.c_str(), args.data());
        _exit(127);
    }
    if (own_pipe)
        close(out_pipe[1]);
    close(err_pipe[1]);

    outcome result;
    std::vector<pollfd> open_fds;
    if (own_pipe)
        open_fds.push_back({out_pipe[0], POLLIN, 0});
    open_fds.push_back({err_pipe[0], POLLIN, 0});
    const auto deadline = steady::now() + PLAIN_WAIT;
    while (!open_fds.empty() && steady::now() < deadline) {
        if (poll(open_fds.data(), open_fds.size(), 100) < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; i < open_fds.size();) {
            if (open_fds[i].revents == 0) {
                ++i;
                continue;
            }
            std::array<char, 4096> buf{};
            const ssize_t n = read(open_fds[i].fd, buf.data(), buf.size());
            if (n > 0) {
                (open_fds[i].fd == err_pipe[0] ? result.err : result.out).append(buf.data(), static_cast<std::size_t>(n));
                ++i;
            } else {
                open_fds.erase(open_fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    const bool ended = open_fds.empty();
    if (!ended)
        kill(pid, SIGKILL);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (own_pipe)
        close(out_pipe[0]);
    close(err_pipe[0]);
    if (ended)
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

// The program's name and its arguments.
std::vector<std::string> command(const std::string& argv0, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A folder with the program under a name of its own, and files named like the options,
// so that an option taken for a file name, or a file name taken for an option, shows.
struct option_folder {
    screen::temp_dir dir;
    bytes content = screen::pattern_bytes(300);
    option_folder()
    {
        if (symlink(TAV_BINARY, dir.file("mytav").c_str()) != 0)
            throw std::runtime_error("symlink: " + std::string(std::strerror(errno)));
        for (const char* name : {"--help", "--version", "data.bin"})
            screen::write_file(dir.file(name), content);
    }
    bool files_unchanged() const
    {
        for (const char* name : {"--help", "--version", "data.bin"})
            if (screen::read_file(dir.file(name)) != content)
                return false;
        return true;
    }
};

const std::string VERSION_LINE = std::string("tav ") + TAV_PROJECT_VERSION;

TEST(Options, VersionPrintsTheProjectVersionOnStandardOutput)
{
    option_folder f;
    const outcome r = run_plain({"./mytav", "--version"}, f.dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, VERSION_LINE + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(f.files_unchanged());
}

TEST(Options, HelpPrintsTheUsageAndEveryCommandKeyOnOneScreen)
{
    option_folder f;
    const outcome r = run_plain({"./mytav", "--help"}, f.dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(f.files_unchanged());

    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    // The usage line as the wrong number of arguments gives it, with the name as started.
    EXPECT_EQ(lines[0], "Usage: ./mytav filename");
    EXPECT_NE(lines[1].find("--version"), std::string::npos) << r.out;
    // One screen of 80 x 25, with a row left for the shell's prompt afterwards.
    EXPECT_LE(lines.size(), 24u) << r.out;
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 79u) << line;

    // The key column of the summary, the lines that start with two blanks and a key of
    // one character: every key the command loop takes, in the form the help screen uses
    // (lower case only where it is a command of its own).
    std::set<std::string> keys;
    for (const std::string& line : lines) {
        if (line.size() < 10 || line.compare(0, 2, "  ") != 0 || line[2] == ' ' || line[3] != ' ')
            continue;
        std::istringstream column(line.substr(2, 8));
        for (std::string k; column >> k;)
            keys.insert(k);
    }
    const std::set<std::string> commands{"D", "+", "-", "N", "P", "S", "F", "/", "H",
                                         "e", "E", "W", "?", "Q"};
    EXPECT_EQ(keys, commands) << r.out;
}

TEST(Options, HelpShowsControlBytesInTheProgramNameAsQuestionMarks)
{
    option_folder f;
    ASSERT_EQ(symlink(TAV_BINARY, f.dir.file("my\x1b[2Jtav").c_str()), 0) << std::strerror(errno);
    const outcome r = run_plain({"./my\x1b[2Jtav", "--help"}, f.dir.path);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "Usage: ./my?[2Jtav filename");
    EXPECT_NE(lines[1].find("./my?[2Jtav --help"), std::string::npos) << lines[1];
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(Options, AnEmptyProgramNameIsTavInTheHelp)
{
    option_folder f;
    const outcome r = run_plain({"", "--help"}, f.dir.path, -1, {}, "./mytav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "Usage: tav filename");
    EXPECT_EQ(lines[1], "  or:  tav --help | --version");
}

enum class output_to {
    pipe,         // a pipe the test reads
    full_disk,    // /dev/full
    closed_pipe,  // a pipe whose reader is gone
    closed,       // no standard output at all: closed at start
};

struct not_answered_case {
    const char* what;
    std::vector<std::string> args;
    output_to out;
    int status;
    const char* err_start;  // how standard error begins
};

// The descriptor for standard output of a case, -1 for the pipe the test reads.
int output_for(output_to out)
{
    if (out == output_to::closed)
        return CLOSED_OUTPUT;
    if (out == output_to::full_disk)
        return open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (out == output_to::closed_pipe) {
        std::array<int, 2> ends{-1, -1};
        if (pipe2(ends.data(), O_CLOEXEC) != 0)
            return -1;
        close(ends[0]);
        return ends[1];
    }
    return -1;
}

void PrintTo(const not_answered_case& c, std::ostream* os)
{
    *os << c.what;
}

class OptionFailure : public ::testing::TestWithParam<not_answered_case> {};

TEST_P(OptionFailure, PrintsNothingOnStandardOutputAndEndsWithStatusOne)
{
    const not_answered_case& c = GetParam();
    option_folder f;
    const std::vector<std::string> argv = command("./mytav", c.args);
    const int out = output_for(c.out);
    if (c.out != output_to::pipe && c.out != output_to::closed) {
        ASSERT_GE(out, 0) << std::strerror(errno);
    }
    const outcome r = run_plain(argv, f.dir.path, out);
    if (out >= 0)
        close(out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    // The usage comes with the line that points to --help.
    const bool usage = std::string(c.err_start).rfind("Usage: ", 0) == 0;
    const std::vector<std::string> lines = lines_of(r.err);
    EXPECT_EQ(lines.size(), usage ? 2u : 1u) << r.err;
    if (usage && lines.size() == 2) {
        EXPECT_EQ(lines[1], "Try './mytav --help' for more information.") << r.err;
    }
    EXPECT_TRUE(f.files_unchanged());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionFailure,
    ::testing::Values(
        // With another argument beside it an option is no option: two names, the usage.
        not_answered_case{"help_and_a_file", {"--help", "data.bin"}, output_to::pipe, 1, "Usage: ./mytav filename"},
        not_answered_case{"a_file_and_version", {"data.bin", "--version"}, output_to::pipe, 1,
                          "Usage: ./mytav filename"},
        // An answer that cannot be written is no answer.
        not_answered_case{"help_to_a_full_disk", {"--help"}, output_to::full_disk, 1,
                          "./mytav: write error: No space left on device"},
        not_answered_case{"version_to_a_full_disk", {"--version"}, output_to::full_disk, 1,
                          "./mytav: write error: No space left on device"},
        not_answered_case{"help_into_a_closed_pipe", {"--help"}, output_to::closed_pipe, 1,
                          "./mytav: write error: Broken pipe"},
        not_answered_case{"version_into_a_closed_pipe", {"--version"}, output_to::closed_pipe, 1,
                          "./mytav: write error: Broken pipe"},
        // /dev/null stands in for it, so that no file takes its place: the answer still
        // reached nobody.
        not_answered_case{"help_with_standard_output_closed", {"--help"}, output_to::closed, 1,
                          "./mytav: write error: Bad file descriptor"},
        not_answered_case{"version_with_standard_output_closed", {"--version"}, output_to::closed, 1,
                          "./mytav: write error: Bad file descriptor"}),
    [](const ::testing::TestParamInfo<not_answered_case>& p) { return std::string(p.param.what); });

// A command line the options refuse: its exact lines on standard error, status 1, and
// nothing else, on pipes and on a terminal, which is left alone.
struct refused_case {
    const char* what;
    std::vector<std::string> args;
    std::string err;                    // standard error, every line
    std::vector<std::string> env = {};  // added to the environment
    std::string argv0 = "./mytav";      // the name the program is started by, ./mytav all the same
};

void PrintTo(const refused_case& c, std::ostream* os)
{
    *os << c.what;
}

class RefusedCommandLine : public ::testing::TestWithParam<refused_case> {};

TEST_P(RefusedCommandLine, GetsItsLinesOnStandardErrorAndStatusOneBeforeTheTerminalIsTouched)
{
    const refused_case& c = GetParam();
    option_folder f;
    const std::vector<std::string> argv = command(c.argv0, c.args);
    const outcome r = run_plain(argv, f.dir.path, -1, c.env, "./mytav");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);

    // On the terminal through bash's exec, which gives the program any name.
    std::vector<std::string> on_bash{"/bin/bash", "-c", "exec -a \"$0\" ./mytav \"$@\""};
    on_bash.insert(on_bash.end(), argv.begin(), argv.end());
    screen::session s(on_bash, c.env, f.dir.path);
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 1);
    std::string on_terminal;
    for (char ch : c.err)
        on_terminal += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(s.raw_output(), on_terminal) << "nothing but the lines reaches the terminal";
    EXPECT_FALSE(s.alt_screen());
    EXPECT_TRUE(f.files_unchanged());
}

const std::string TRY = "Try './mytav --help' for more information.\n";
const std::string BAD = "': give a hex offset such as 1A0000000\n";
const std::string POSIX = "POSIXLY_CORRECT=1";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    ::testing::Values(
        refused_case{"unknown_short", {"-x", "data.bin"}, "./mytav: invalid option -- 'x'\n" + TRY},
        refused_case{"unknown_in_a_cluster", {"-rx", "data.bin"}, "./mytav: invalid option -- 'x'\n" + TRY},
        refused_case{"unknown_after_the_file", {"data.bin", "-x"}, "./mytav: invalid option -- 'x'\n" + TRY},
        refused_case{"unknown_long", {"--frob", "data.bin"}, "./mytav: unrecognized option '--frob'\n" + TRY},
        refused_case{"escape_in_an_option", {"--\x1b[2J", "data.bin"},
                     "./mytav: unrecognized option '--?[2J'\n" + TRY},
        refused_case{"escape_in_a_short_option", {"-\x1b", "data.bin"}, "./mytav: invalid option -- '?'\n" + TRY},
        refused_case{"ambiguous", {"--=1", "data.bin"},
                     "./mytav: option '--=1' is ambiguous; possibilities: '--base' '--help' '--read-only' "
                     "'--version'\n" +
                         TRY},
        refused_case{"no_offset", {"-b"}, "./mytav: option requires an argument -- 'b'\n" + TRY},
        refused_case{"no_offset_after_r", {"-rb"}, "./mytav: option requires an argument -- 'b'\n" + TRY},
        refused_case{"no_offset_after_the_file", {"data.bin", "-b"},
                     "./mytav: option requires an argument -- 'b'\n" + TRY},
        refused_case{"no_offset_long", {"--base"}, "./mytav: option '--base' requires an argument\n" + TRY},
        refused_case{"no_offset_prefix", {"--b"}, "./mytav: option '--base' requires an argument\n" + TRY},
        refused_case{"value_for_read_only", {"--read-only=yes", "data.bin"},
                     "./mytav: option '--read-only' doesn't allow an argument\n" + TRY},
        refused_case{"value_for_a_prefix", {"--re=yes", "data.bin"},
                     "./mytav: option '--read-only' doesn't allow an argument\n" + TRY},
        refused_case{"bad_base", {"-b", "xyz", "data.bin"}, "./mytav: bad base 'xyz" + BAD},
        refused_case{"bad_base_after_the_file", {"data.bin", "--base", "xyz"}, "./mytav: bad base 'xyz" + BAD},
        refused_case{"empty_base", {"--base=", "data.bin"}, "./mytav: bad base '" + BAD},
        refused_case{"signed_base", {"-b", "-10", "data.bin"}, "./mytav: bad base '-10" + BAD},
        refused_case{"escape_in_the_base", {"-b", "1\x1b[2J", "data.bin"}, "./mytav: bad base '1?[2J" + BAD},
        refused_case{"base_too_large", {"-b", "7FFFFFFF00000001", "data.bin"},
                     "./mytav: bad base '7FFFFFFF00000001': the largest is 7FFFFFFF00000000\n"},
        refused_case{"no_file", {"-r"}, "Usage: ./mytav filename\n" + TRY},
        refused_case{"no_file_after_the_end_of_options", {"-r", "-b", "10", "--"}, "Usage: ./mytav filename\n" + TRY},
        refused_case{"two_files", {"-r", "data.bin", "--help"}, "Usage: ./mytav filename\n" + TRY},
        refused_case{"two_files_around_an_option", {"data.bin", "-r", "--help"}, "Usage: ./mytav filename\n" + TRY},
        refused_case{"an_option_after_the_end_of_options", {"data.bin", "--", "-r"}, "Usage: ./mytav filename\n" + TRY},
        refused_case{"help_with_an_option", {"-r", "--help"}, "Usage: ./mytav filename\n" + TRY},
        // The first name ends the options where the environment asks for it.
        refused_case{"an_option_after_the_file_posixly_correct", {"data.bin", "-r"}, "Usage: ./mytav filename\n" + TRY,
                     {POSIX}},
        refused_case{"unknown_before_the_file_posixly_correct", {"-x", "data.bin"},
                     "./mytav: invalid option -- 'x'\n" + TRY, {POSIX}},
        refused_case{"missing_file_read_only", {"-r", "missing.bin"},
                     "./mytav: Can't open 'missing.bin': No such file or directory\n"},
        refused_case{"missing_file_with_the_option_after_it", {"missing.bin", "-r"},
                     "./mytav: Can't open 'missing.bin': No such file or directory\n"},
        refused_case{"folder_read_only", {"-r", "."}, "./mytav: Can't open '.': Is a directory\n"},
        refused_case{"missing_file_named_like_an_option", {"--", "-x"},
                     "./mytav: Can't open '-x': No such file or directory\n"},
        // Started with an empty name, the program is tav in every line.
        refused_case{"empty_name_and_no_file", {}, "Usage: tav filename\nTry 'tav --help' for more information.\n", {}, ""},
        refused_case{"empty_name_and_an_unknown_option", {"-x", "data.bin"},
                     "tav: invalid option -- 'x'\nTry 'tav --help' for more information.\n", {}, ""},
        refused_case{"empty_name_and_no_offset", {"--base"},
                     "tav: option '--base' requires an argument\nTry 'tav --help' for more information.\n", {}, ""},
        refused_case{"empty_name_and_a_bad_base", {"-b", "xyz", "data.bin"}, "tav: bad base 'xyz" + BAD, {}, ""},
        refused_case{"empty_name_and_a_missing_file", {"missing.bin"},
                     "tav: Can't open 'missing.bin': No such file or directory\n", {}, ""}),
    [](const ::testing::TestParamInfo<refused_case>& p) { return std::string(p.param.what); });

// On a terminal: the answer is plain lines, and the screen is never set up.
struct terminal_case {
    const char* option;
    std::string first_line;
};

void PrintTo(const terminal_case& c, std::ostream* os)
{
    *os << c.option;
}

class OptionOnATerminal : public ::testing::TestWithParam<terminal_case> {};

TEST_P(OptionOnATerminal, LeavesTheScreenAlone)
{
    const terminal_case& c = GetParam();
    option_folder f;
    screen::session s({"./mytav", c.option}, {}, f.dir.path);
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(s.row_trimmed(0), c.first_line) << s.dump();
    EXPECT_EQ(s.raw_output().find('\x1b'), std::string::npos) << s.dump();
    EXPECT_FALSE(s.alt_screen());
    EXPECT_EQ(s.bells(), 0);
    EXPECT_TRUE(f.files_unchanged());
}

INSTANTIATE_TEST_SUITE_P(Options, OptionOnATerminal,
                         ::testing::Values(terminal_case{"--help", "Usage: ./mytav filename"},
                                           terminal_case{"--version", VERSION_LINE}),
                         [](const ::testing::TestParamInfo<terminal_case>& p) {
                             return std::string(p.param.option + 2);
                         });

// Options before, between and after the names, as getopt_long reads them: the banner
// says what they asked for, and the page is read at the base.
struct anywhere_case {
    const char* what;
    std::vector<std::string> args;
    std::string banner;
    std::size_t base;
    std::vector<std::string> env = {};
};

void PrintTo(const anywhere_case& c, std::ostream* os)
{
    *os << c.what;
}

class OptionsAnywhere : public ::testing::TestWithParam<anywhere_case> {};

TEST_P(OptionsAnywhere, OpenTheFileAsTheyAsk)
{
    const anywhere_case& c = GetParam();
    option_folder f;
    const std::vector<std::string> argv = command("./mytav", c.args);
    screen::session s(argv, c.env, f.dir.path);
    ASSERT_TRUE(s.wait_until([&] { return s.text(2, 0, 10) == "COMMAND : "; })) << s.dump();
    const int len = static_cast<int>(c.banner.size());
    EXPECT_EQ(s.text(0, 79 - len, len + 1), c.banner + " ") << s.dump();
    s.send("D");
    const std::string first_row = trimmed(dump_row(0, f.content.data() + c.base, 16));
    ASSERT_TRUE(s.wait_until([&] { return s.row_trimmed(DUMP_TOP) == first_row; })) << s.dump();
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_TRUE(f.files_unchanged());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsAnywhere,
    ::testing::Values(anywhere_case{"after_the_file", {"data.bin", "-r"}, "read-only", 0},
                      anywhere_case{"all_after_the_file", {"data.bin", "-r", "-b", "1A"}, "read-only, base 1A", 0x1A},
                      anywhere_case{"around_the_file", {"-b", "10", "data.bin", "--read"}, "read-only, base 10", 0x10},
                      anywhere_case{"prefix_after_the_file", {"data.bin", "--b=20"}, "base 20", 0x20},
                      anywhere_case{"before_the_file_posixly_correct", {"--re", "data.bin"}, "read-only", 0, {POSIX}}),
    [](const ::testing::TestParamInfo<anywhere_case>& p) { return std::string(p.param.what); });

// A name that looks like an option is a file name after "--", or with "./" in front,
// opened like any other.
class FileNamedLikeAnOption : public ::testing::TestWithParam<const char*> {};

TEST_P(FileNamedLikeAnOption, IsOpened)
{
    const std::string arg = GetParam();
    screen::temp_dir dir;
    const std::string file = arg.rfind("./", 0) == 0 ? arg.substr(2) : arg;
    screen::write_file(dir.file(file), bytes(256, 'o'));
    std::vector<std::string> argv{TAV_BINARY};
    if (arg[0] == '-')
        argv.push_back("--");
    argv.push_back(arg);
    screen::session s(argv, {}, dir.path);
    ASSERT_TRUE(s.wait_for_text(2, 0, "COMMAND : ")) << s.dump();
    const int len = static_cast<int>(arg.size());
    EXPECT_EQ(s.text(0, 40 - len / 2, len), arg) << s.dump();
    s.send("D");
    ASSERT_TRUE(s.wait_for_text(6, 63, std::string(16, 'o'))) << s.dump();
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, FileNamedLikeAnOption,
                         ::testing::Values("./--help", "./--version", "-h", "-v", "--HELP", "--help=1",
                                           "--versions", "-help"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string n;
                             for (const char* c = p.param; *c != '\0'; ++c)
                                 n += (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ? *c : '_';
                             return n + "_" + std::to_string(p.index);
                         });

}  // namespace

// The program's frame: start-up, the title row, the command keys and the position they
// leave, the message row and its pause, the interrupt key, lost input, Q and W.
#include "tav_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;

constexpr const char* INVALID = "Invalid Command !";

// A file under test in its own folder, and tav running on it from that folder.
struct tav_run : fixture {
    explicit tav_run(bytes content, std::string file_name = "data.bin", std::vector<std::string> env = {})
        : fixture(std::move(content), {.name = std::move(file_name), .env = std::move(env), .in_folder = true})
    {
    }
};

bytes filled(std::size_t n, unsigned char b)
{
    return bytes(n, b);
}

// Test names from the cases' own names.
template <class T>
std::string case_name(const ::testing::TestParamInfo<T>& p)
{
    return p.param.what;
}

std::string key_name(const ::testing::TestParamInfo<const char*>& p)
{
    const std::string k = p.param;
    return (k[0] >= 'a' ? "lower_" : "upper_") + k;
}

// ---------------------------------------------------------------------------
// Start-up

// The usage and the line after it that points to --help.
constexpr const char* USAGE_LINES = "Usage: ./mytav filename\r\nTry './mytav --help' for more information.";

struct startup_failure {
    const char* what;
    std::vector<std::string> args;  // after the program's name
    const char* line;               // what the terminal gets: one line, or two apart by "\r\n"
    std::string program = "mytav";  // the name in the run's folder it is started by
    bool unprivileged = false;      // run as another user when the test runs as root
    const char* redirect = "";      // closes a standard descriptor for the run, as a shell does
    std::vector<std::string> env = {};
};

// A file that holds keys: read as the program's input, they would edit it, write and quit.
const bytes KEYS_IN_THE_FILE = {'e', 'H', 'A', 'C', 'K', 'E', 'D', 0x05, 'W', 'q', 'q', 'q'};

void PrintTo(const startup_failure& c, std::ostream* os)
{
    *os << c.what;
}

class StartupFailure : public ::testing::TestWithParam<startup_failure> {};

TEST_P(StartupFailure, PrintsOneLineAndEndsWithStatusOne)
{
    const startup_failure& c = GetParam();
    screen::temp_dir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    const bytes content = screen::pattern_bytes(300);
    for (const char* name : {"data.bin", "other.bin", "ro.bin"})
        screen::write_file(dir.file(name), content);
    screen::write_file(dir.file("keys.bin"), KEYS_IN_THE_FILE);
    ASSERT_EQ(chmod(dir.file("ro.bin").c_str(), 0444), 0);
    // Named pipes without a writer: an open that waited for one would never end.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0666), 0) << std::strerror(errno);
    ASSERT_EQ(mkfifo(dir.file("ro.pipe").c_str(), 0444), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(dir.file("ro.pipe").c_str(), 0444), 0);

    std::vector<std::string> argv{"./" + c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    if (*c.redirect != '\0') {
        std::vector<std::string> shell{"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect};
        argv.insert(argv.begin(), shell.begin(), shell.end());
    }
    std::vector<std::string> env = c.env;
    if (c.unprivileged && geteuid() == 0) {
        // The other user needs the folder and a program it may run.
        if (!reachable_by_others(dir.path))
            GTEST_SKIP() << "the temporary folder " << dir.path << " is out of reach for another user";
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        screen::write_file(dir.file(c.program), screen::read_file(TAV_BINARY));
        ASSERT_EQ(chmod(dir.file(c.program).c_str(), 0755), 0);
        argv = as_unprivileged(argv);
        if (argv.empty())
            GTEST_SKIP() << "neither setpriv nor runuser to drop root with";
        // The leak checker of a sanitizer build must not need a file the other user may
        // not read; nothing is allocated on this path anyway.
        env = {"LSAN_OPTIONS="};
    } else {
        // Started under a name of its own, so the message shows the name it was started by.
        ASSERT_EQ(symlink(TAV_BINARY, dir.file(c.program).c_str()), 0);
    }
    screen::session s(argv, env, dir.path);
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 1);
    // One line, and the screen never set up: no control sequence reached the terminal.
    EXPECT_EQ(s.raw_output(), *c.line == '\0' ? "" : std::string(c.line) + "\r\n") << s.dump();
    EXPECT_FALSE(s.alt_screen());

    EXPECT_FALSE(screen::file_exists(dir.file("missing.bin")));
    struct stat st {};
    EXPECT_TRUE(stat(dir.file("sub").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    for (const char* name : {"data.bin", "other.bin", "ro.bin"})
        EXPECT_EQ(screen::read_file(dir.file(name)), content) << name;
    EXPECT_EQ(screen::read_file(dir.file("keys.bin")), KEYS_IN_THE_FILE);
    ASSERT_EQ(stat(dir.file("ro.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(
        startup_failure{"no_argument", {}, USAGE_LINES},
        startup_failure{"two_arguments", {"data.bin", "other.bin"}, USAGE_LINES},
        startup_failure{"three_arguments", {"data.bin", "other.bin", "x"}, USAGE_LINES},
        startup_failure{"missing_file", {"missing.bin"},
                        "./mytav: Can't open 'missing.bin': No such file or directory"},
        startup_failure{"directory", {"sub"}, "./mytav: Can't open 'sub': Is a directory"},
        startup_failure{"file_without_write_permission", {"ro.bin"},
                        "./mytav: Can't open 'ro.bin': Permission denied\r\n./mytav: -r opens it read-only",
                        "mytav", true},
        // A file without positions, with or without -r: no page has an offset there.
        startup_failure{"named_pipe", {"pipe"}, "./mytav: Can't open 'pipe': Illegal seek"},
        startup_failure{"named_pipe_read_only", {"-r", "pipe"}, "./mytav: Can't open 'pipe': Illegal seek"},
        startup_failure{"terminal", {"/dev/tty"}, "./mytav: Can't open '/dev/tty': Illegal seek"},
        // Another user may only read this one; -r could not open it either, so no hint.
        startup_failure{"named_pipe_only_readable", {"ro.pipe"}, "./mytav: Can't open 'ro.pipe': Permission denied",
                        "mytav", true},
        startup_failure{"named_pipe_only_readable_read_only", {"-r", "ro.pipe"},
                        "./mytav: Can't open 'ro.pipe': Illegal seek", "mytav", true},
        // data.bin ends at 12C: a base there or past it is refused.
        startup_failure{"base_meant_as_decimal", {"-b", "4096", "data.bin"},
                        "./mytav: base 4096 is past the end of 'data.bin', which ends at 12C"},
        startup_failure{"base_at_the_end", {"data.bin", "-rb", "12C"},
                        "./mytav: base 12C is past the end of 'data.bin', which ends at 12C"},
        startup_failure{"empty_name", {""}, "./mytav: Can't open '': No such file or directory"},
        startup_failure{"escape_sequence_in_the_name", {"x\x1b[2J\x1b[31m.bin"},
                        "./mytav: Can't open 'x?[2J?[31m.bin': No such file or directory"},
        startup_failure{"control_bytes_in_two_names", {"a\x07\x9b", "b"}, USAGE_LINES},
        startup_failure{"escape_sequence_in_the_programs_name", {},
                        "Usage: ./t?[2Jv filename\r\nTry './t?[2Jv --help' for more information.", "t\x1b[2Jv"},
        // A closed standard descriptor is never the file: the screen would be drawn into
        // it, or its bytes read as keys, or a message written into it.
        startup_failure{"standard_output_closed", {"data.bin"}, "./mytav: standard output is not a terminal",
                        "mytav", false, ">&-"},
        startup_failure{"standard_input_closed_and_keys_in_the_file", {"keys.bin"},
                        "./mytav: standard input is not a terminal", "mytav", false, "<&-"},
        startup_failure{"standard_error_closed_and_the_terminal_refused", {"data.bin"}, "", "mytav", false,
                        "2>&-", {"TERM=dumb"}},
        startup_failure{"standard_output_to_a_file", {"data.bin"}, "./mytav: standard output is not a terminal",
                        "mytav", false, ">out.txt"},
        startup_failure{"standard_input_from_a_file", {"data.bin"}, "./mytav: standard input is not a terminal",
                        "mytav", false, "<keys.bin"}),
    case_name<startup_failure>);

struct terminal_case {
    const char* what;
    const char* term;  // TERM for the run; "" to leave it unset
    const char* line;  // what standard error then says, after the program's name
};

void PrintTo(const terminal_case& c, std::ostream* os)
{
    *os << c.what;
}

class UnusableTerminal : public ::testing::TestWithParam<terminal_case> {};

TEST_P(UnusableTerminal, IsRefusedBeforeTheScreenIsTouched)
{
    const terminal_case& c = GetParam();
    screen::temp_dir dir;
    const bytes content = screen::pattern_bytes(300);
    screen::write_file(dir.file("data.bin"), content);
    std::vector<std::string> argv = {TAV_BINARY, "data.bin"};
    if (*c.term == '\0')
        argv = {"/usr/bin/env", "-u", "TERM", TAV_BINARY, "data.bin"};
    screen::session s(argv, {std::string("TERM=") + c.term}, dir.path);
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 1);
    EXPECT_EQ(s.raw_output(), std::string(TAV_BINARY) + ": " + c.line + "\r\n")
        << "one line on standard error, and nothing drawn";
    EXPECT_EQ(screen::read_file(dir.file("data.bin")), content);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, UnusableTerminal,
    ::testing::Values(terminal_case{"dumb", "dumb", "the terminal 'dumb' cannot place the cursor"},
                      terminal_case{"unknown", "no-such-terminal", "unknown terminal type 'no-such-terminal'"},
                      terminal_case{"escape_in_the_name", "x\x1b[2J", "unknown terminal type 'x?[2J'"},
                      terminal_case{"unset", "", "TERM is not set"}),
    case_name<terminal_case>);

TEST(Startup, FirstScreenShowsTheTitleAndThePromptOnly)
{
    tav_run t(screen::pattern_bytes(512), "data.bin");
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    auto& s = t.s;
    EXPECT_EQ(s.text(0, 0, 15), "TAV Version 1.3") << s.dump();
    EXPECT_EQ(s.text(0, 15, 21), std::string(21, ' ')) << s.dump();
    EXPECT_EQ(s.text(0, 36, 10), "data.bin  ") << s.dump();
    // The banner ends in column 78; column 79 stays empty.
    EXPECT_NE(s.cell(0, 78), U' ') << s.dump();
    EXPECT_EQ(s.cell(0, 79), U' ') << s.dump();
    EXPECT_EQ(s.row_trimmed(1), "");
    EXPECT_EQ(s.row(2), "COMMAND : " + std::string(70, ' ')) << s.dump();
    for (int r = 3; r < s.rows(); ++r)
        EXPECT_EQ(s.row_trimmed(r), "") << "row " << r << "\n" << s.dump();
    EXPECT_EQ(s.cursor(), std::make_pair(2, 10));
    EXPECT_EQ(s.bells(), 0);
}

// ---------------------------------------------------------------------------
// The title row

struct title_case {
    const char* what;
    std::string name;         // as created and passed
    std::string shown;        // as the title shows it
    int column;               // where it starts
    std::string folder = {};  // made first, and the name given as a path inside it
};

void PrintTo(const title_case& c, std::ostream* os)
{
    *os << c.what;
}

class TitleName : public ::testing::TestWithParam<title_case> {};

TEST_P(TitleName, FitsBetweenTitleAndBannerAndTheFileIsOpenedByTheWholeName)
{
    const title_case& c = GetParam();
    screen::temp_dir dir;
    std::string arg = c.name;
    if (!c.folder.empty()) {
        ASSERT_EQ(mkdir(dir.file(c.folder).c_str(), 0755), 0);
        arg = c.folder + "/" + c.name;
        // The name alone, outside the folder, must not be the one opened.
        screen::write_file(dir.file(c.name), filled(512, 'p'));
    }
    const bytes content = screen::pattern_bytes(512);
    screen::write_file(dir.file(arg), content);
    // Nor a file named by the part the title shows.
    if (c.shown != arg && c.shown.find('/') == std::string::npos)
        screen::write_file(dir.file(c.shown), filled(512, 'p'));
    screen::session s({TAV_BINARY, arg}, {}, dir.path);
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();

    // The title and the banner stay whole, with a blank between each and the name.
    std::string row(80, ' ');
    row.replace(0, 15, "TAV Version 1.3");
    row.replace(58, 21, "by the TAV developers");
    ASSERT_GE(c.column, 16);
    ASSERT_LE(c.column + static_cast<int>(c.shown.size()), 57);
    row.replace(static_cast<std::size_t>(c.column), c.shown.size(), c.shown);
    EXPECT_EQ(s.row(0), row) << s.dump();
    // Nothing of the name reaches any other row.
    EXPECT_EQ(s.row_trimmed(1), "") << s.dump();
    EXPECT_EQ(s.row_trimmed(2), "COMMAND :") << s.dump();
    for (int r = 3; r < s.rows(); ++r)
        EXPECT_EQ(s.row_trimmed(r), "") << "row " << r << "\n" << s.dump();

    // The page is the file's own, and drawn as on any other run.
    s.send("D");
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.text(2, 55, 24) == status_text(0); })) << s.dump();
    EXPECT_EQ(s.row(0), row) << s.dump();
    EXPECT_EQ(s.row_trimmed(1), "") << s.dump();
    EXPECT_EQ(s.row(2), full_row(command_row(0))) << s.dump();
    EXPECT_EQ(s.row_trimmed(3), "") << s.dump();
    const std::vector<std::string> page = page_rows(0, page_of(content, 0), 256);
    for (int r = 4; r < s.rows(); ++r)
        EXPECT_EQ(s.row(r), page[static_cast<std::size_t>(r - 4)]) << "row " << r << "\n" << s.dump();
    EXPECT_EQ(s.bells(), 0) << "the name rang the bell";
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(screen::read_file(dir.file(arg)), content);
}

std::string letters(std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += static_cast<char>('a' + i % 26);
    return out;
}

// n characters running through letters and digits from `from`, so that where a cut falls shows.
std::string run_of(std::size_t n, const char* from)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += from[i % 36];
    return out;
}

const std::string FOLDER_120 = run_of(120, "abcdefghijklmnopqrstuvwxyz0123456789");
const std::string NAME_200 = run_of(200, "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210");

// "..." and the last 38 characters of a name longer than the room of 41 columns.
std::string end_of(const std::string& name)
{
    return "..." + name.substr(name.size() - 38);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleName,
    ::testing::Values(title_case{"seven", "abc.bin", "abc.bin", 37},
                      title_case{"eight", "abcd.bin", "abcd.bin", 36},
                      title_case{"one", "x", "x", 40},
                      title_case{"percent", "50%d%s%%n.bin", "50%d%s%%n.bin", 34},
                      title_case{"percent_signs", "100%-%s%d%n%x%%.bin", "100%-%s%d%n%x%%.bin", 31},
                      title_case{"only_formats", "%s%s%s%s%s%s%s%s%n%n", "%s%s%s%s%s%s%s%s%n%n", 30},
                      title_case{"thirty_four_in_its_place", letters(34), letters(34), 23},
                      title_case{"thirty_five_moved_off_the_banner", letters(35), letters(35), 22},
                      title_case{"forty_one_fills_the_room", letters(41), letters(41), 16},
                      title_case{"forty_two_shows_its_end", letters(42), end_of(letters(42)), 16},
                      title_case{"fifty_nine", letters(59), end_of(letters(59)), 16},
                      title_case{"two_hundred", letters(200), end_of(letters(200)), 16},
                      title_case{"newline_and_escape", "a\nb\x1b[2Jc.bin", "a?b?[2Jc.bin", 34},
                      title_case{"escape_sequence", "esc\x1b[2J\x1b[31mred.bin", "esc?[2J?[31mred.bin", 31},
                      title_case{"newline", "two\nlines.bin", "two?lines.bin", 34},
                      title_case{"tab", "tab\there.bin", "tab?here.bin", 34},
                      title_case{"del", "del\x7f.bin", "del?.bin", 36},
                      title_case{"csi_8bit", "csi\x9b" "2Jx.bin", "csi?2Jx.bin", 35},
                      title_case{"bell", "bell\x07.bin", "bell?.bin", 36},
                      title_case{"utf8", "caf\xc3\xa9.bin", "caf??.bin", 36},
                      title_case{"bytes_above_7e", "caf\xc3\xa9\x7f.bin", "caf???.bin", 35},
                      title_case{"all_at_once", "%n\x1b\n\t\x7f\x9b\x07%s\x01\xff-end", "%n??????%s?" "?-end", 32},
                      // As a user would give it: a folder and a long file name. 39 characters
                      // would reach column 59 from column 21: moved left to end in column 56.
                      title_case{"path_of_thirty_nine", "router-firmware-v2.bin",
                                 "home-user-images/router-firmware-v2.bin", 18, "home-user-images"},
                      title_case{"long_path_shows_its_end", NAME_200, end_of(NAME_200), 16, FOLDER_120}),
    case_name<title_case>);

// ---------------------------------------------------------------------------
// The command keys

class ReadAgain : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadAgain, ShowsThePageAtTheSamePositionFromTheFile)
{
    const std::string k = GetParam();
    tav_run t(filled(512, 'a'));
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(k);
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 63, 16), std::string(16, 'a'));
    EXPECT_EQ(t.s.text(6, 12, 5), "61 61");

    screen::write_file(t.path, filled(512, 'b'));
    t.press(k);
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.text(21, 63, 16) == std::string(16, 'b') && t.at_prompt();
    })) << t.s.dump();
    EXPECT_EQ(t.s.text(2, 55, 24), status_text(0));
    EXPECT_EQ(t.s.text(6, 0, 8), "00000000");
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ReadAgain, ::testing::Values("D", "d"),
                         key_name);

struct step {
    std::string keys;
    std::uint32_t pos;  // where the page stands afterwards
};

struct moves_case {
    const char* what;
    std::vector<step> steps;
};

void PrintTo(const moves_case& c, std::ostream* os)
{
    *os << c.what;
}

class Moves : public ::testing::TestWithParam<moves_case> {};

// A step that leaves the position where the previous one did is followed by one that
// does not, so that every key is known to have been taken.
TEST_P(Moves, LeaveThePositionTheArithmeticGives)
{
    tav_run t(screen::pattern_bytes(0x300));
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    for (const step& st : GetParam().steps) {
        t.press(st.keys);
        ASSERT_TRUE(t.page_at(st.pos)) << "after \"" << st.keys << "\" expected " << hex8(st.pos)
                                       << "\n" << t.s.dump();
    }
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Moves,
    ::testing::Values(
        moves_case{"plus_then_next", {{"+", 0x20}, {"N", 0x120}, {"n", 0x220}}},
        moves_case{"next_lower_and_upper", {{"n", 0x100}, {"N", 0x200}, {"+", 0x220}}},
        moves_case{"minus_at_10", {{"S10\r", 0x10}, {"-", 0}}},
        moves_case{"minus_at_20", {{"S20\r", 0x20}, {"-", 0}}},
        moves_case{"minus_at_30", {{"S30\r", 0x30}, {"-", 0x10}}},
        moves_case{"minus_and_prev_at_0", {{"-", 0}, {"P", 0}, {"p", 0}, {"+", 0x20}}},
        moves_case{"prev_at_50", {{"S50\r", 0x50}, {"P", 0}}},
        moves_case{"prev_at_1f0", {{"S1f0\r", 0x1F0}, {"P", 0xF0}}},
        moves_case{"prev_at_ff", {{"Sff\r", 0xFF}, {"P", 0}}},
        moves_case{"prev_at_100", {{"N", 0x100}, {"P", 0}}},
        moves_case{"lower_prev_at_1f0", {{"S1f0\r", 0x1F0}, {"p", 0xF0}}},
        moves_case{"plus_and_minus_off_the_grid", {{"S13\r", 0x13}, {"+", 0x33}, {"-", 0x13}, {"-", 0}}},
        moves_case{"next_stops_at_the_limit",
                   {{"S7fffff00\r", 0x7FFFFF00}, {"N", 0x7FFFFFFF}, {"N", 0x7FFFFFFF}, {"-", 0x7FFFFFDF}}},
        moves_case{"plus_stops_at_the_limit",
                   {{"S7fffffe0\r", 0x7FFFFFE0}, {"+", 0x7FFFFFFF}, {"+", 0x7FFFFFFF}, {"P", 0x7FFFFEFF}}},
        moves_case{"plus_short_of_the_limit", {{"S7fffffd0\r", 0x7FFFFFD0}, {"+", 0x7FFFFFF0}}},
        moves_case{"minus_from_a_negative_position", {{"Sfffffff0\r", 0xFFFFFFF0}, {"-", 0}}},
        moves_case{"prev_from_a_negative_position", {{"S80000000\r", 0x80000000}, {"P", 0}}},
        moves_case{"next_from_a_negative_position", {{"Sfffffff0\r", 0xFFFFFFF0}, {"N", 0xF0}}}),
    case_name<moves_case>);

TEST(Moves, NextPastTheEndShowsNoBytesAndGoesFurther)
{
    tav_run t(screen::pattern_bytes(300));
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("N");
    ASSERT_TRUE(t.page_at(0x100)) << t.s.dump();
    EXPECT_EQ(t.s.row_trimmed(8).substr(0, 8), "00000120");
    EXPECT_EQ(t.s.row_trimmed(9), "");
    for (std::uint32_t pos : {0x200u, 0x300u, 0x400u}) {
        t.press("N");
        ASSERT_TRUE(t.page_at(pos)) << t.s.dump();
        EXPECT_EQ(t.s.row_trimmed(6), hex8(pos)) << t.s.dump();
        for (int r = 7; r < 25; ++r)
            EXPECT_EQ(t.s.row_trimmed(r), "") << "row " << r << "\n" << t.s.dump();
    }
}

struct editor_case {
    const char* key;
    std::pair<int, int> cursor;  // where the editor waits first
    const char* hex_after_4;     // cell 0 after the key 4
};

void PrintTo(const editor_case& c, std::ostream* os)
{
    *os << c.key;
}

class Editors : public ::testing::TestWithParam<editor_case> {};

TEST_P(Editors, AreTwoCommandsAndCtrlELeaves)
{
    const editor_case& c = GetParam();
    tav_run t(filled(256, 'a'));
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(c.key);
    // Started with no page loaded, the editor loads it first.
    ASSERT_TRUE(t.editing(c.cursor)) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 0, 8), "00000000");
    EXPECT_EQ(t.s.text(21, 63, 16), std::string(16, 'a'));
    t.press("4");
    ASSERT_TRUE(t.s.wait_for_text(6, 12, c.hex_after_4)) << t.s.dump();
    t.press(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 12, 2), c.hex_after_4);
    EXPECT_EQ(t.file(), filled(256, 'a'));
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, Editors,
                         ::testing::Values(editor_case{"e", {6, 63}, "34"},
                                           editor_case{"E", {6, 12}, "40"}),
                         [](const ::testing::TestParamInfo<editor_case>& p) {
                             return std::string(p.param.key[0] == 'e' ? "lower_e" : "upper_E");
                         });

// ---------------------------------------------------------------------------
// A key that is no command

struct invalid_case {
    const char* what;
    std::string keys;
};

void PrintTo(const invalid_case& c, std::ostream* os)
{
    *os << c.what;
}

class InvalidKey : public ::testing::TestWithParam<invalid_case> {};

TEST_P(InvalidKey, RingsAndShowsTheMessageForAMoment)
{
    tav_run t(screen::pattern_bytes(512), "data.bin", {"ESCDELAY=25"});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    const auto before = t.rows();
    // A reload would now show other bytes.
    screen::write_file(t.path, filled(512, 'z'));

    const int bells = t.s.bells();
    int attempts = 0;
    const message_case m{
        .key = GetParam().keys,
        .shown = [&] { return t.s.row_trimmed(MESSAGE_ROW) == INVALID; },
        .pause = 2,
        .while_shown = [&] { EXPECT_EQ(t.s.bells(), bells + attempts) << "one bell with each message"; },
    };
    EXPECT_TRUE(stays_for_the_pause(t.s, m, &attempts));

    ASSERT_TRUE(t.prompt()) << t.s.dump();
    EXPECT_EQ(t.rows(), before) << t.s.dump();
    EXPECT_EQ(t.s.bells(), bells + attempts);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, InvalidKey,
    ::testing::Values(invalid_case{"letter_x", "x"}, invalid_case{"letter_Z", "Z"},
                      invalid_case{"letter_a", "a"}, invalid_case{"digit", "7"},
                      invalid_case{"space", " "}, invalid_case{"ctrl_d", screen::ctrl('d')},
                      invalid_case{"enter", "\r"}, invalid_case{"escape", "\x1b"},
                      invalid_case{"up_arrow", screen::key_bytes(key::up)},
                      invalid_case{"left_arrow", screen::key_bytes(key::left)},
                      invalid_case{"f1", screen::key_bytes(key::f1)},
                      invalid_case{"f5", screen::key_bytes(key::f5)},
                      invalid_case{"page_down", screen::key_bytes(key::page_down)}),
    case_name<invalid_case>);

TEST(InvalidKey, KeyTypedDuringThePauseIsTakenByTheNextPrompt)
{
    tav_run t(screen::pattern_bytes(512));
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("x");
    ASSERT_TRUE(t.s.wait_for_text(24, 0, INVALID)) << t.s.dump();
    t.press("+");
    ASSERT_TRUE(t.page_at(0x20)) << t.s.dump();
    // The message had gone before the key was acted on.
    EXPECT_EQ(t.s.row_trimmed(24), "");
    EXPECT_EQ(t.s.bells(), 1);
}

// ---------------------------------------------------------------------------
// The interrupt key (a new window size at the prompt: faults_test)

TEST(Interrupt, AtThePromptDoesNothing)
{
    tav_run t(screen::pattern_bytes(512));
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(key::ctrl_c);
    t.press(key::ctrl_c);
    t.press("N");
    ASSERT_TRUE(t.page_at(0x100)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0);
    EXPECT_EQ(t.s.raw_output().find(INVALID), std::string::npos) << t.s.dump();
    EXPECT_FALSE(t.s.exited());
    t.press(key::ctrl_c);
    t.press("+");
    ASSERT_TRUE(t.page_at(0x120)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0);
}

TEST(Interrupt, KeepsKeysTypedAhead)
{
    tav_run t(screen::pattern_bytes(512));
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("x");
    ASSERT_TRUE(t.s.wait_for_text(24, 0, INVALID)) << t.s.dump();
    // Typed while the message stands, with the interrupt key in between.
    t.press("+");
    t.press(key::ctrl_c);
    t.press("N");
    ASSERT_TRUE(t.page_at(0x120)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1);
}

// ---------------------------------------------------------------------------
// Lost input (the terminal that hangs up: faults_test)

TEST(LostInput, EndOfInputEndsTheProgram)
{
    screen::temp_dir dir;
    const bytes content = screen::pattern_bytes(512);
    screen::write_file(dir.file("data.bin"), content);
    // The screen is the terminal, the keys come from an empty file.
    screen::session s({"/bin/sh", "-c", "exec \"$0\" \"$1\" </dev/null", TAV_BINARY, "data.bin"},
                      {}, dir.path);
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 1);
    EXPECT_EQ(screen::read_file(dir.file("data.bin")), content);
    // The screen was taken down on the way out.
    EXPECT_FALSE(s.alt_screen());
}

TEST(LostInput, AWakeForInputThatIsGoneIsWaitedAgain)
{
    // The key reader's first waits wake as if a key had come, and none has: as after a
    // key that the terminal dropped at a stop before it was read.
    tav_run t(screen::pattern_bytes(512), "data.bin",
              {"LD_PRELOAD=" TAV_EMPTY_WAKE, "TAV_TEST_EMPTY_WAKES=3", "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    t.press("q");
    ASSERT_TRUE(t.s.wait_exit()) << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0) << "the run ended by q, not for lost input";
}

// The input ends without a hang-up: the terminal keeps saying it is readable, and a read
// of it finds nothing. The first key is the last one it gives.
TEST(LostInput, AnEndWithoutAHangUpEndsTheProgram)
{
    tav_run t(screen::pattern_bytes(512), "data.bin",
              {"LD_PRELOAD=" TAV_EMPTY_WAKE, "TAV_TEST_INPUT_ENDS=1", "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.s.wait_exit(15s)) << "the program waits on for an input that has ended\n" << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 1);
    EXPECT_EQ(t.file(), t.original);
    EXPECT_FALSE(t.s.alt_screen());
}

// The processor time of every thread of the process so far, in the kernel's clock ticks.
long processor_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // After the name in parentheses: state, then fields 4 to 13, then utime and stime.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int k = 3; k <= 13 && rest >> field; ++k) {
    }
    long user = 0;
    long system = 0;
    rest >> user >> system;
    return rest ? user + system : -1;
}

constexpr auto IDLE_SPAN = 2s;  // the span the processor time is counted over
constexpr int BUSY_SHARE = 4;   // the program may use no more than a quarter of it

TEST(LostInput, WakesForInputThatIsNotThereLeaveTheProcessorIdle)
{
    // Every wait for a key wakes as if a key had come, and none has.
    tav_run t(screen::pattern_bytes(512), "data.bin",
              {"LD_PRELOAD=" TAV_EMPTY_WAKE, "TAV_TEST_EMPTY_WAKES=2000000000", "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    const long before = processor_ticks(t.s.pid());
    ASSERT_GE(before, 0) << "/proc has no processor time of tav";
    const auto from = std::chrono::steady_clock::now();
    // Not a wait for the program: the span that its processor time is measured over.
    ASSERT_TRUE(t.s.wait_until([&] { return std::chrono::steady_clock::now() >= from + IDLE_SPAN; }, IDLE_SPAN + 60s));
    const long used = processor_ticks(t.s.pid()) - before;
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    const long span_ticks = static_cast<long>(span.count()) * ticks_per_second / 1000;
    EXPECT_LT(used * BUSY_SHARE, span_ticks)
        << "the wakes kept the processor busy: " << used << " ticks of " << span_ticks;
    // The keys still come.
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    t.press("q");
    ASSERT_TRUE(t.s.wait_exit()) << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
}

// A read of the terminal that fails: tav is a job in the background that may not read it
// (SIGTTIN ignored), and takes its modes and writes its screen all the same (SIGTTOU ignored,
// no tostop). A key that comes is there to read, and the read fails with EIO.
TEST(LostInput, AKeyReadThatFailsEndsTheProgram)
{
    screen::temp_dir dir;
    const bytes content = screen::pattern_bytes(512);
    screen::write_file(dir.file("data.bin"), content);
    const std::string status = dir.file("status");
    screen::session s({"/bin/sh", "-c", "set -m; trap '' TTIN TTOU; \"$0\" \"$1\" & wait $!; echo $? >\"$2\"",
                       TAV_BINARY, "data.bin", status},
                      {}, dir.path);
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    s.send("D");
    ASSERT_TRUE(s.wait_exit(15s)) << "the program goes on without the keys\n" << s.dump();
    std::ifstream recorded(status);
    int tav_status = -1;
    recorded >> tav_status;
    EXPECT_EQ(tav_status, 1);
    EXPECT_EQ(screen::read_file(dir.file("data.bin")), content);
    EXPECT_FALSE(s.alt_screen());
}

// ---------------------------------------------------------------------------
// Q and W

class Quit : public ::testing::TestWithParam<const char*> {};

TEST_P(Quit, AfterAnUnwrittenEditLeavesTheFileAsItWas)
{
    const bytes content = screen::pattern_bytes(512);
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("e");
    ASSERT_TRUE(t.editing({6, 63})) << t.s.dump();
    t.press("ZZ");
    t.press(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 63, 2), "ZZ");
    t.press(GetParam());
    ASSERT_TRUE(t.s.wait_exit()) << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
    EXPECT_EQ(t.file(), content);
    EXPECT_FALSE(t.s.alt_screen());
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, Quit, ::testing::Values("Q", "q"),
                         key_name);

// An old modification time, so that a write shows as a new one.
void age(const std::string& path)
{
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool modified(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec != 1000000000;
}

class Write : public ::testing::TestWithParam<const char*> {};

TEST_P(Write, WritesTheEditedPageInPlaceAndLeavesTheScreen)
{
    const bytes content = screen::pattern_bytes(512);
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("S10\r");
    ASSERT_TRUE(t.page_at(0x10)) << t.s.dump();
    t.press("e");
    ASSERT_TRUE(t.editing({6, 63})) << t.s.dump();
    t.press("Hi");
    t.press(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    // The last byte of the page, by the hex editor.
    t.press("E");
    ASSERT_TRUE(t.editing({6, 12})) << t.s.dump();
    for (int i = 0; i < 15; ++i) {
        t.press(key::down);
        t.press(key::right);
    }
    ASSERT_TRUE(t.editing({21, 57})) << t.s.dump();
    t.press("ab");
    t.press(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    ASSERT_EQ(t.s.text(21, 57, 2), "AB") << t.s.dump();
    EXPECT_EQ(t.file(), content);

    // Before W the changed bytes are marked, in their hex and their character cells.
    const std::pair<int, int> changed_cells[] = {{6, 12}, {6, 13}, {6, 63}, {6, 15}, {6, 64},
                                                 {21, 57}, {21, 58}, {21, 78}};
    for (auto [r, c] : changed_cells)
        EXPECT_TRUE(t.s.attrs(r, c).reverse) << r << "," << c << "\n" << t.s.dump();
    const auto screen_before = t.rows();
    t.press(GetParam());
    bytes expected = content;
    expected[0x10] = 'H';
    expected[0x11] = 'i';
    expected[0x10F] = 0xAB;
    ASSERT_TRUE(t.s.wait_until([&] { return t.file() == expected && !t.s.attrs(21, 78).reverse; }))
        << "file size " << t.file().size() << "\n" << t.s.dump();
    // Once written, the bytes are the file's: the same characters, no longer marked.
    EXPECT_EQ(t.rows(), screen_before) << t.s.dump();
    for (auto [r, c] : changed_cells)
        EXPECT_FALSE(t.s.attrs(r, c).reverse) << r << "," << c << "\n" << t.s.dump();
    EXPECT_TRUE(t.at_prompt()) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, Write, ::testing::Values("W", "w"),
                         key_name);

TEST(Write, WithoutChangesWritesNothing)
{
    const bytes content = screen::pattern_bytes(300);
    tav_run t(content);
    age(t.path);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("+");
    ASSERT_TRUE(t.page_at(0x20)) << t.s.dump();
    const auto screen_before = t.rows();
    t.press("W");
    // The help is a barrier: it shows once the W has been done.
    t.press("?");
    ASSERT_TRUE(t.s.wait_for_screen_text("Valid Commands are :")) << t.s.dump();
    EXPECT_FALSE(modified(t.path));
    EXPECT_EQ(t.file(), content);
    t.press("x");
    ASSERT_TRUE(t.s.wait_until([&] { return t.rows() == screen_before && t.at_prompt(); })) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0);
}

TEST(Write, BeforeAnyLoadWritesNothing)
{
    const bytes content = screen::pattern_bytes(300);
    tav_run t(content);
    age(t.path);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    const auto screen_before = t.rows();
    t.press("W");
    // The position line is a barrier: it opens once the W has been done, and leaves every
    // other row as it stands.
    t.press("S");
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.row_trimmed(PROMPT_ROW) == "New File Position :" && t.s.cursor() == std::make_pair(PROMPT_ROW, 20);
    })) << t.s.dump();
    for (int r = 0; r < t.s.rows(); ++r) {
        if (r == PROMPT_ROW)
            continue;
        EXPECT_EQ(t.s.row(r), screen_before[static_cast<std::size_t>(r)]) << "row " << r << "\n" << t.s.dump();
    }
    t.press("0\r");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    EXPECT_FALSE(modified(t.path));
    EXPECT_EQ(t.file(), content);
    EXPECT_EQ(t.s.bells(), 0);
    EXPECT_EQ(t.s.row_trimmed(24), "");
}

TEST(Write, AReloadDropsUnwrittenChanges)
{
    const bytes content = filled(512, 'a');
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("e");
    ASSERT_TRUE(t.editing({6, 63})) << t.s.dump();
    t.press("Z");
    t.press(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 63, 1), "a");
    age(t.path);
    t.press("W");
    t.press("?");
    ASSERT_TRUE(t.s.wait_for_screen_text("Valid Commands are :")) << t.s.dump();
    EXPECT_FALSE(modified(t.path)) << "the reload left nothing to write";
    EXPECT_EQ(t.file(), content);
}

// The file's name cannot be looked at once its folder may not be searched: W says why and
// writes nothing, and writes once the folder can be searched again. Root searches any
// folder, so the program runs as another user then.
TEST(Write, NameThatCannotBeLookedAtWritesNothingAndSaysWhy)
{
    screen::temp_dir dir;
    const bytes content = screen::pattern_bytes(0x200);
    const std::string file = dir.file("data.bin");
    screen::write_file(file, content);
    std::vector<std::string> argv{TAV_BINARY, "data.bin"};
    std::vector<std::string> env;
    if (geteuid() == 0) {
        if (!reachable_by_others(dir.path))
            GTEST_SKIP() << "the temporary folder " << dir.path << " is out of reach for another user";
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        screen::write_file(dir.file("tav"), screen::read_file(TAV_BINARY));
        ASSERT_EQ(chmod(dir.file("tav").c_str(), 0755), 0);
        argv = as_unprivileged({"./tav", "data.bin"});
        if (argv.empty())
            GTEST_SKIP() << "neither setpriv nor runuser to drop root with";
        // The leak checker of a sanitizer build must not need a file the other user may not read.
        env = {"LSAN_OPTIONS="};
    }
    screen::session s(argv, env, dir.path);
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    s.send("D");
    ASSERT_TRUE(s.wait_until([&] { return s.text(PROMPT_ROW, 55, 24) == status_text(0) && at_prompt(s); }))
        << s.dump();
    s.send("e");
    ASSERT_TRUE(s.wait_for_text(PROMPT_ROW, 0, EDIT_PROMPT)) << s.dump();
    s.send("AB");
    s.send_key(key::ctrl_e);
    ASSERT_TRUE(s.wait_until([&] { return s.row_trimmed(PROMPT_ROW) == "COMMAND :" && at_prompt(s); })) << s.dump();

    ASSERT_EQ(chmod(dir.path.c_str(), 0), 0);
    s.send("W");
    const bool told = s.wait_until([&] { return !s.row_trimmed(MESSAGE_ROW).empty(); });
    const std::string message = s.row_trimmed(MESSAGE_ROW);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_TRUE(told) << s.dump();
    EXPECT_EQ(message, "Cannot check the file's name: Permission denied: nothing written");
    EXPECT_EQ(s.bells(), 1);
    EXPECT_EQ(screen::read_file(file), content);
    EXPECT_TRUE(s.attrs(DUMP_TOP, CHAR_LEFT).reverse) << "the change keeps its mark\n" << s.dump();

    ASSERT_TRUE(s.wait_until([&] { return s.row_trimmed(MESSAGE_ROW).empty() && at_prompt(s); })) << s.dump();
    s.send("W");
    bytes written = content;
    written[0] = 'A';
    written[1] = 'B';
    ASSERT_TRUE(s.wait_until([&] { return screen::read_file(file) == written && !s.attrs(DUMP_TOP, CHAR_LEFT).reverse; }))
        << s.dump();
}

}  // namespace

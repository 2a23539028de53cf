// Faults around the program that must cost no byte of the file and crash nothing: a
// write-back that fails, the terminal going away, resizes in every input, files that
// must be refused at start, and file names that are too long or hold % signs and
// control codes.

#include "tav_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tav_test;
using screen::session;

const std::string CTRL_E = "\x05";

// The screen shows a whole page of 256 bytes at pos: header, rule and the 16 rows.
bool shows_page(const session& s, std::int32_t pos, const bytes& page)
{
    const std::vector<std::string> want = page_rows(static_cast<std::uint32_t>(pos), page, 256);
    for (int r = 4; r < 22; ++r)
        if (s.row(r) != want[static_cast<std::size_t>(r - 4)])
            return false;
    return true;
}

bool help_shown(const session& s)
{
    return s.text(3, 10, 20) == "Valid Commands are :" && s.text(18, 20, 23) == "Continue with any char.";
}

// Waits until the program has written something after a resize: curses repaints the
// screen when it takes the new size.
bool wait_for_repaint(session& s, std::size_t before)
{
    return s.wait_until([&] { return s.raw_output().size() > before; });
}

// Resizes to rows x cols and back to 80 x 25, each time until the program has taken it.
::testing::AssertionResult resize_and_back(session& s, int rows, int cols)
{
    std::size_t before = s.raw_output().size();
    s.resize(rows, cols);
    if (!wait_for_repaint(s, before))
        return ::testing::AssertionFailure() << "no repaint after the resize to " << rows << "x" << cols;
    before = s.raw_output().size();
    s.resize(25, 80);
    if (!wait_for_repaint(s, before))
        return ::testing::AssertionFailure() << "no repaint after the resize back to 80x25";
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------
// The terminal goes away: the program ends and writes nothing, wherever it is.

struct gone_fixture {
    screen::temp_dir dir;
    std::string path = dir.file("gone.bin");
    std::vector<unsigned char> original = screen::pattern_bytes(1024);
    std::unique_ptr<session> s;
};

// Brings the program to one place, always with an edit in the page that W never wrote.
struct gone_case {
    const char* name;
    std::function<::testing::AssertionResult(session&)> reach;
};

::testing::AssertionResult check(session& s, bool ok, const std::string& what)
{
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << "\n" << s.dump();
}

::testing::AssertionResult edit_and_leave(session& s)
{
    if (!s.wait_until([&] { return at_prompt(s); }))
        return check(s, false, "no prompt");
    s.send("eXYZ");
    if (!s.wait_for_text(6, 63, "XYZ"))
        return check(s, false, "the edit does not show");
    s.send(CTRL_E);
    return check(s, s.wait_until([&] { return at_prompt(s) && s.row_trimmed(2) == "COMMAND :"; }),
                 "no prompt after the editor");
}

::testing::AssertionResult open_line(session& s, const std::string& keys, const std::string& echo)
{
    auto left = edit_and_leave(s);
    if (!left)
        return left;
    s.send(keys);
    return check(s, s.wait_for_row(2, echo), "the line input does not show");
}

const gone_case GONE_CASES[] = {
    {"at_the_prompt_after_an_edit", edit_and_leave},
    {"in_the_ascii_editor",
     [](session& s) {
         if (!s.wait_until([&] { return at_prompt(s); }))
             return check(s, false, "no prompt");
         s.send("eXYZ");
         return check(s, s.wait_for_text(6, 63, "XYZ"), "the edit does not show");
     }},
    {"in_the_hex_editor_between_two_digits",
     [](session& s) {
         if (!s.wait_until([&] { return at_prompt(s); }))
             return check(s, false, "no prompt");
         s.send("E414");
         return check(s, s.wait_until([&] { return s.text(6, 12, 5) == "41 40" && s.cursor() == std::make_pair(6, 16); }),
                      "the first digit does not show");
     }},
    {"in_the_text_search_line",
     [](session& s) { return open_line(s, "Fabc", "String to search : abc"); }},
    {"in_the_hex_search_line",
     [](session& s) { return open_line(s, "H4142", "HEX string to search for: 4142"); }},
    {"in_the_position_line",
     [](session& s) { return open_line(s, "S100", "New File Position : 100"); }},
    {"on_the_help_screen",
     [](session& s) {
         auto left = edit_and_leave(s);
         if (!left)
             return left;
         s.send("?");
         return check(s, s.wait_until([&] { return help_shown(s); }), "no help screen");
     }},
    {"during_a_message",
     [](session& s) {
         auto left = edit_and_leave(s);
         if (!left)
             return left;
         s.send("x");
         return check(s, s.wait_for_row(24, "Invalid Command !"), "no message");
     }},
};

// hangup: the terminal hangs up as usual, SIGHUP and all. input_gone: the program
// starts with SIGHUP ignored, so it sees only that its input has ended.
enum class going { hangup, input_gone };

struct gone_param {
    const gone_case* where;
    going how;
};

class TerminalGone : public ::testing::TestWithParam<gone_param> {};

TEST_P(TerminalGone, EndsTheProgramWithoutWriting)
{
    const gone_param& p = GetParam();
    gone_fixture f;
    screen::write_file(f.path, f.original);
    if (p.how == going::hangup)
        f.s = std::make_unique<session>(std::vector<std::string>{TAV_BINARY, f.path});
    else
        f.s = std::make_unique<session>(
            std::vector<std::string>{"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$1\"", TAV_BINARY, f.path});
    session& s = *f.s;
    ASSERT_TRUE(p.where->reach(s));
    s.close_master();
    ASSERT_TRUE(s.wait_exit(10s)) << "the program keeps running without a terminal";
    if (p.how == going::hangup)
        EXPECT_NE(s.exit_status(), 0) << "a hangup is no normal end";
    else
        EXPECT_EQ(s.exit_status(), 1) << "the end of the input ends the program with status 1";
    EXPECT_EQ(screen::read_file(f.path), f.original) << "nothing may be written";
}

std::vector<gone_param> gone_params()
{
    std::vector<gone_param> params;
    for (going how : {going::hangup, going::input_gone})
        for (const gone_case& c : GONE_CASES)
            params.push_back({&c, how});
    return params;
}

std::string gone_name(const ::testing::TestParamInfo<gone_param>& info)
{
    return std::string(info.param.how == going::hangup ? "hangup_" : "input_gone_") + info.param.where->name;
}

void PrintTo(const gone_param& p, std::ostream* os)
{
    *os << gone_name(::testing::TestParamInfo<gone_param>(p, 0));
}

INSTANTIATE_TEST_SUITE_P(Where, TerminalGone, ::testing::ValuesIn(gone_params()), gone_name);

// ---------------------------------------------------------------------------------
// Resizes: no command at the prompt, and nothing at all inside an editor or a line.

struct size_case {
    int rows;
    int cols;
};

std::string size_name(const ::testing::TestParamInfo<size_case>& info)
{
    return std::to_string(info.param.rows) + "x" + std::to_string(info.param.cols);
}

void PrintTo(const size_case& c, std::ostream* os)
{
    *os << c.rows << "x" << c.cols;
}

class ResizeAtThePrompt : public ::testing::TestWithParam<size_case> {};

TEST_P(ResizeAtThePrompt, ShowsNoMessageAndRingsNoBell)
{
    screen::temp_dir dir;
    auto file = screen::pattern_bytes(1024);
    screen::write_file(dir.file("r.bin"), file);
    session s({TAV_BINARY, dir.file("r.bin")});
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    s.send("D");
    ASSERT_TRUE(s.wait_until([&] { return shows_page(s, 0, page_of(file, 0)) && at_prompt(s); })) << s.dump();
    std::string title = s.row(0);

    ASSERT_TRUE(resize_and_back(s, GetParam().rows, GetParam().cols));
    // Curses may hand the resize over one key late, so two commands follow, and the
    // message row is watched all along.
    bool message = false;
    auto watch = [&](const std::function<bool()>& done) {
        return [&, done] {
            for (int r = 0; r < s.rows(); ++r)
                if (s.row(r).find("Invalid Command") != std::string::npos)
                    message = true;
            return done();
        };
    };
    s.send("+");
    ASSERT_TRUE(s.wait_until(watch([&] { return shows_page(s, 0x20, page_of(file, 0x20)) && at_prompt(s); })))
        << s.dump();
    s.send("-");
    ASSERT_TRUE(s.wait_until(watch([&] { return shows_page(s, 0, page_of(file, 0)) && at_prompt(s); })))
        << s.dump();
    EXPECT_FALSE(message) << "a resize is no command";
    EXPECT_EQ(s.bells(), 0);
    EXPECT_EQ(s.row_trimmed(24), "");
    EXPECT_EQ(s.text(2, 55, 24), status_text(0));
    // Only a smaller screen cuts the title row, which is drawn once.
    if (GetParam().rows >= 25 && GetParam().cols >= 80) {
        EXPECT_EQ(s.row(0), title);
    }
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(screen::read_file(dir.file("r.bin")), file);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeAtThePrompt,
                         ::testing::Values(size_case{30, 100}, size_case{24, 80}, size_case{25, 79},
                                           size_case{40, 132}, size_case{20, 60}, size_case{5, 30},
                                           size_case{60, 200}),
                         size_name);

struct editor_resize_case {
    const char* name;
    const char* command;     // e or E
    const char* before;      // typed before the resize
    const char* after;       // typed after it
    std::string bytes;       // what the first bytes of the page then hold
    std::pair<int, int> cursor;  // where the cursor then stands
    size_case size;
};

class ResizeInAnEditor : public ::testing::TestWithParam<editor_resize_case> {};

TEST_P(ResizeInAnEditor, ChangesNothing)
{
    const editor_resize_case& c = GetParam();
    screen::temp_dir dir;
    std::string path = dir.file("e.bin");
    auto file = screen::pattern_bytes(1024);
    screen::write_file(path, file);
    session s({TAV_BINARY, path});
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    s.send(c.command);
    ASSERT_TRUE(s.wait_for_row(2, "End editing with ^E")) << s.dump();
    s.send(c.before);
    // Every key typed so far shows as a changed cell or a moved cursor.
    std::size_t typed = std::strlen(c.before);
    ASSERT_TRUE(s.wait_until([&] {
        return std::string(c.command) == "e" ? s.cursor() == std::make_pair(6, 63 + static_cast<int>(typed))
                                             : s.cursor() == std::make_pair(6, 12 + 3 * static_cast<int>(typed / 2) +
                                                                                   static_cast<int>(typed % 2));
    })) << s.dump();

    ASSERT_TRUE(resize_and_back(s, c.size.rows, c.size.cols));
    s.send(c.after);
    auto page = page_of(file, 0);
    std::copy(c.bytes.begin(), c.bytes.end(), page.begin());
    ASSERT_TRUE(s.wait_until([&] { return shows_page(s, 0, page) && s.cursor() == c.cursor; }))
        << "the keys after the resize go on where those before it stopped\n" << s.dump();
    s.send(CTRL_E);
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.row_trimmed(2) == "COMMAND :"; })) << s.dump();
    EXPECT_EQ(s.bells(), 0);

    // The command completes: W writes the page as typed, and D shows it from the file.
    s.send("WD");
    ASSERT_TRUE(s.wait_until([&] { return s.text(2, 55, 24) == status_text(0) && at_prompt(s); })) << s.dump();
    EXPECT_TRUE(shows_page(s, 0, page)) << s.dump();
    auto expected = file;
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin());
    EXPECT_EQ(screen::read_file(path), expected);
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
}

std::string editor_resize_name(const ::testing::TestParamInfo<editor_resize_case>& info)
{
    return std::string(info.param.name) + "_" + std::to_string(info.param.size.rows) + "x" +
           std::to_string(info.param.size.cols);
}

void PrintTo(const editor_resize_case& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Editors, ResizeInAnEditor,
    ::testing::Values(
        editor_resize_case{"ascii", "e", "AB", "C", "ABC", {6, 66}, {30, 100}},
        editor_resize_case{"ascii", "e", "AB", "C", "ABC", {6, 66}, {20, 60}},
        editor_resize_case{"hex_between_bytes", "E", "41", "4243", "ABC", {6, 21}, {30, 100}},
        editor_resize_case{"hex_between_bytes", "E", "41", "4243", "ABC", {6, 21}, {20, 60}},
        editor_resize_case{"hex_between_two_digits", "E", "4", "142", "AB", {6, 18}, {30, 100}},
        editor_resize_case{"hex_between_two_digits", "E", "4", "142", "AB", {6, 18}, {20, 60}}),
    editor_resize_name);

struct line_resize_case {
    const char* name;
    const char* command;
    const char* prompt;
    const char* before;
    const char* after;
    size_case size;
};

class ResizeInALineInput : public ::testing::TestWithParam<line_resize_case> {};

// The file holds "abcdef" and the bytes 41 42 43 once each, away from the start.
constexpr std::size_t WORD_AT = 0x345;
constexpr std::size_t BYTES_AT = 0x222;

TEST_P(ResizeInALineInput, ChangesNothing)
{
    const line_resize_case& c = GetParam();
    screen::temp_dir dir;
    std::string path = dir.file("l.bin");
    auto file = screen::pattern_bytes(2048);
    std::memcpy(file.data() + WORD_AT, "abcdef", 6);
    std::memcpy(file.data() + BYTES_AT, "ABC", 3);
    screen::write_file(path, file);
    session s({TAV_BINARY, path});
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    s.send(std::string(c.command) + c.before);
    std::string prompt = c.prompt;
    ASSERT_TRUE(s.wait_for_row(2, prompt + " " + c.before)) << s.dump();

    ASSERT_TRUE(resize_and_back(s, c.size.rows, c.size.cols));
    s.send(c.after);
    ASSERT_TRUE(s.wait_for_row(2, prompt + " " + c.before + c.after))
        << "the line goes on as typed\n" << s.dump();
    s.send("\r");

    std::string typed = std::string(c.before) + c.after;
    std::size_t expected = 0;
    if (std::string(c.command) == "S") {
        expected = std::stoul(typed, nullptr, 16);
    } else {
        // The first occurrence; the hex search begins one byte after the position.
        std::string needle = std::string(c.command) == "F" ? typed : "ABC";
        auto from = file.begin() + (std::string(c.command) == "H" ? 1 : 0);
        expected = static_cast<std::size_t>(std::search(from, file.end(), needle.begin(), needle.end()) - file.begin());
    }
    ASSERT_TRUE(s.wait_until([&] {
        return s.text(2, 55, 24) == status_text(static_cast<std::uint32_t>(expected)) && at_prompt(s) &&
               s.text(6, 0, 8) == hex8(static_cast<std::uint32_t>(expected));
    })) << s.dump();
    EXPECT_EQ(s.bells(), 0) << "neither the resize nor the line rang";
    EXPECT_EQ(s.row_trimmed(3), "");
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(screen::read_file(path), file);
}

std::string line_resize_name(const ::testing::TestParamInfo<line_resize_case>& info)
{
    return std::string(info.param.name) + "_" + std::to_string(info.param.size.rows) + "x" +
           std::to_string(info.param.size.cols);
}

void PrintTo(const line_resize_case& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ResizeInALineInput,
    ::testing::Values(
        line_resize_case{"text_search", "F", "String to search :", "abc", "def", {30, 100}},
        line_resize_case{"text_search", "F", "String to search :", "abc", "def", {20, 60}},
        line_resize_case{"hex_search", "H", "HEX string to search for:", "41", "4243", {30, 100}},
        line_resize_case{"hex_search", "H", "HEX string to search for:", "4", "14243", {20, 60}},
        line_resize_case{"set_position", "S", "New File Position :", "1", "2A", {30, 100}},
        line_resize_case{"set_position", "S", "New File Position :", "1", "2A", {20, 60}}),
    line_resize_name);

// ---------------------------------------------------------------------------------
// Files that must be refused at start, before the screen is set up.

// Runs argv with the uid and gid of nobody when the test runs as root, so that file
// permissions hold. Empty when no tool for it is at hand.
std::vector<std::string> as_unprivileged(const std::vector<std::string>& argv)
{
    if (geteuid() != 0)
        return argv;
    std::vector<std::string> cmd;
    if (access("/usr/bin/setpriv", X_OK) == 0)
        cmd = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    else if (access("/usr/sbin/runuser", X_OK) == 0)
        cmd = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    else
        return {};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    return cmd;
}

// Whether every folder above path lets other users through.
bool reachable_by_others(std::string path)
{
    while (!path.empty() && path != "/") {
        path = path.substr(0, path.find_last_of('/'));
        struct stat st {};
        if (stat(path.empty() ? "/" : path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

struct refused_case {
    const char* name;
    // Makes the argument in dir; returns it.
    std::function<std::string(const screen::temp_dir&)> make;
    bool unprivileged;
};

const refused_case REFUSED_CASES[] = {
    {"read_only_file",
     [](const screen::temp_dir& dir) {
         std::string path = dir.file("read-only.bin");
         screen::write_file(path, screen::pattern_bytes(300));
         chmod(path.c_str(), 0444);
         return path;
     },
     true},
    {"folder",
     [](const screen::temp_dir& dir) {
         std::string path = dir.file("folder");
         mkdir(path.c_str(), 0755);
         return path;
     },
     false},
    {"missing_file", [](const screen::temp_dir& dir) { return dir.file("missing.bin"); }, false},
};

class RefusedAtStart : public ::testing::TestWithParam<const refused_case*> {};

TEST_P(RefusedAtStart, WithTheMessageAndStatusOne)
{
    const refused_case& c = *GetParam();
    screen::temp_dir dir;
    std::string arg = c.make(dir);
    bool existed = screen::file_exists(arg);
    struct stat before {};
    (void)stat(arg.c_str(), &before);
    std::vector<unsigned char> content;
    if (existed && S_ISREG(before.st_mode))
        content = screen::read_file(arg);

    std::string program = TAV_BINARY;
    std::vector<std::string> argv = {program, arg};
    std::vector<std::string> env;
    if (c.unprivileged && geteuid() == 0) {
        // The other user needs the folder and a program it may run.
        if (!reachable_by_others(dir.path))
            GTEST_SKIP() << "the temporary folder " << dir.path << " is out of reach for another user";
        chmod(dir.path.c_str(), 0755);
        program = dir.file("tav");
        screen::write_file(program, screen::read_file(TAV_BINARY));
        chmod(program.c_str(), 0755);
        argv = as_unprivileged({program, arg});
        if (argv.empty())
            GTEST_SKIP() << "neither setpriv nor runuser to drop root with";
        // The leak checker of a sanitizer build must not need a file the other user may
        // not read; nothing is allocated on this path anyway.
        env = {"LSAN_OPTIONS="};
    }
    session s(argv, env, dir.path);
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 1);
    const char* reason = c.unprivileged ? "Permission denied" : screen::file_exists(arg) ? "Is a directory"
                                                                                          : "No such file or directory";
    EXPECT_EQ(s.raw_output(), program + ": Can't open '" + arg + "': " + reason + "\r\n")
        << "the one line on standard error, and no screen set-up";
    EXPECT_FALSE(s.alt_screen());
    EXPECT_EQ(screen::file_exists(arg), existed) << "nothing is created";
    if (!content.empty()) {
        EXPECT_EQ(screen::read_file(arg), content);
        struct stat after {};
        ASSERT_EQ(stat(arg.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

std::string refused_name(const ::testing::TestParamInfo<const refused_case*>& info)
{
    return info.param->name;
}

void PrintTo(const refused_case* c, std::ostream* os)
{
    *os << c->name;
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedAtStart,
                         ::testing::Values(&REFUSED_CASES[0], &REFUSED_CASES[1], &REFUSED_CASES[2]),
                         refused_name);

// ---------------------------------------------------------------------------------
// File names in the title.

// The screen of a run on a file called "r" in the same folder, with the same bytes: the
// title row as it is with a one-character name, and the rest of the screen as usual.
struct reference_screen {
    std::vector<std::string> first;  // rows at start-up
    std::vector<std::string> dumped; // rows after D
};

::testing::AssertionResult run_reference(const screen::temp_dir& dir, const std::vector<unsigned char>& file,
                                         reference_screen& ref)
{
    screen::write_file(dir.file("r"), file);
    session s({TAV_BINARY, "r"}, {}, dir.path);
    if (!s.wait_until([&] { return at_prompt(s); }))
        return ::testing::AssertionFailure() << "no prompt in the reference run\n" << s.dump();
    for (int r = 0; r < 25; ++r)
        ref.first.push_back(s.row(r));
    s.send("D");
    if (!s.wait_until([&] { return s.text(21, 0, 8) == "000000F0" && at_prompt(s); }))
        return ::testing::AssertionFailure() << "no dump in the reference run\n" << s.dump();
    for (int r = 0; r < 25; ++r)
        ref.dumped.push_back(s.row(r));
    s.send("q");
    if (!s.wait_exit())
        return ::testing::AssertionFailure() << "the reference run does not end";
    return ::testing::AssertionSuccess();
}

// The title row for name: the reference row with the name, every byte outside the space
// to the tilde shown as '?', centred on column 40 when it fits between the title and the
// banner with a blank on each side; a name longer than that room of 41 columns shows as
// "..." and its last 38 characters, filling the room.
std::string title_for(const std::string& reference_row, const std::string& name)
{
    std::string shown = name;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    int column = 40 - static_cast<int>(shown.size()) / 2;
    if (shown.size() > 41) {
        shown = "..." + shown.substr(shown.size() - 38);
        column = 16;
    }
    std::string row = reference_row;
    row.replace(1 + 15, 41, std::string(41, ' '));
    row.replace(static_cast<std::size_t>(column), shown.size(), shown);
    return row;
}

::testing::AssertionResult shows_title_and_usual_screen(session& s, const reference_screen& ref,
                                                        const std::string& name)
{
    std::string title = title_for(ref.first[0], name);
    if (!s.wait_until([&] { return at_prompt(s) && s.row(0) == title; }))
        return ::testing::AssertionFailure() << "the title row is not\n|" << title << "|\n" << s.dump();
    for (int r = 1; r < 25; ++r)
        if (s.row(r) != ref.first[static_cast<std::size_t>(r)])
            return ::testing::AssertionFailure() << "row " << r << " differs from a run with a plain name\n"
                                                 << s.dump();
    s.send("D");
    if (!s.wait_until([&] { return s.text(21, 0, 8) == "000000F0" && at_prompt(s); }))
        return ::testing::AssertionFailure() << "no dump\n" << s.dump();
    for (int r = 1; r < 25; ++r)
        if (s.row(r) != ref.dumped[static_cast<std::size_t>(r)])
            return ::testing::AssertionFailure() << "after D row " << r << " differs from a run with a plain name\n"
                                                 << s.dump();
    if (s.row(0) != title)
        return ::testing::AssertionFailure() << "D changed the title row\n" << s.dump();
    if (s.bells() != 0)
        return ::testing::AssertionFailure() << "the name rang the bell\n" << s.dump();
    return ::testing::AssertionSuccess();
}

TEST(FileName, LongOneShowsItsEnd)
{
    screen::temp_dir dir;
    auto file = screen::pattern_bytes(512);
    reference_screen ref;
    ASSERT_TRUE(run_reference(dir, file, ref));

    // A folder of 120 characters and a name of 200, each running through the alphabet,
    // so that where the cut falls shows.
    std::string folder;
    for (int i = 0; i < 120; ++i)
        folder += "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
    std::string name;
    for (int i = 0; i < 200; ++i)
        name += "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210"[i % 36];
    ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    std::string arg = folder + "/" + name;
    // Different bytes from the reference, to show that the whole argument was opened.
    auto own = file;
    own[0] = 'L';
    screen::write_file(dir.file(arg), own);
    reference_screen own_ref = ref;
    own_ref.dumped[6] = dump_row(0, own.data(), 16);

    session s({TAV_BINARY, arg}, {}, dir.path);
    EXPECT_TRUE(shows_title_and_usual_screen(s, own_ref, arg));
    EXPECT_EQ(s.text(0, 16, 41), "..." + name.substr(name.size() - 38));
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(screen::read_file(dir.file(arg)), own);
}

struct odd_name {
    const char* label;
    std::string name;
};

class OddFileName : public ::testing::TestWithParam<odd_name> {};

TEST_P(OddFileName, ShowsSafelyInTheTitle)
{
    const odd_name& c = GetParam();
    screen::temp_dir dir;
    auto file = screen::pattern_bytes(512);
    reference_screen ref;
    ASSERT_TRUE(run_reference(dir, file, ref));
    screen::write_file(dir.file(c.name), file);

    session s({TAV_BINARY, c.name}, {}, dir.path);
    EXPECT_TRUE(shows_title_and_usual_screen(s, ref, c.name));
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(screen::read_file(dir.file(c.name)), file);
}

std::string odd_name_label(const ::testing::TestParamInfo<odd_name>& info)
{
    return info.param.label;
}

void PrintTo(const odd_name& c, std::ostream* os)
{
    *os << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddFileName,
    ::testing::Values(odd_name{"percent_signs", "100%-%s%d%n%x%%.bin"},
                      odd_name{"only_formats", "%s%s%s%s%s%s%s%s%n%n"},
                      odd_name{"escape_sequence", "esc\x1b[2J\x1b[31mred.bin"},
                      odd_name{"newline", "two\nlines.bin"},
                      odd_name{"tab", "tab\there.bin"},
                      odd_name{"del", "del\x7f.bin"},
                      odd_name{"csi_8bit", "csi\x9b" "2Jx.bin"},
                      odd_name{"bell", "bell\x07.bin"},
                      odd_name{"utf8", "caf\xc3\xa9.bin"},
                      odd_name{"all_at_once", "%n\x1b\n\t\x7f\x9b\x07%s\x01\xff-end"}),
    odd_name_label);

}  // namespace

// Faults around the program that must cost no byte of the file and crash nothing: the
// terminal going away, and resizes in every input.

#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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

// hangup: the terminal hangs up as usual, SIGHUP and all. hangup_seen_first: the same, but
// the program's thread for the ending signals never takes one, so that the SIGHUP is still
// pending when the main line finds the terminal gone. input_gone: the program starts with
// SIGHUP ignored, so it sees only that its input has ended.
enum class going { hangup, hangup_seen_first, input_gone };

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
    else if (p.how == going::hangup_seen_first)
        f.s = std::make_unique<session>(
            std::vector<std::string>{"/bin/sh", "-c", preload_assignments({TAV_HELD_SIGWAIT}) + "exec \"$0\" \"$1\"",
                                     TAV_BINARY, f.path});
    else
        f.s = std::make_unique<session>(
            std::vector<std::string>{"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$1\"", TAV_BINARY, f.path});
    session& s = *f.s;
    ASSERT_TRUE(p.where->reach(s));
    s.close_master();
    ASSERT_TRUE(s.wait_exit(10s)) << "the program keeps running without a terminal";
    if (p.how == going::hangup)
        EXPECT_NE(s.exit_status(), 0) << "a hangup is no normal end";
    else if (p.how == going::hangup_seen_first)
        EXPECT_EQ(s.exit_status(), 128 + SIGHUP) << "the status does not tell of the hangup's signal";
    else
        EXPECT_EQ(s.exit_status(), 1) << "the end of the input ends the program with status 1";
    EXPECT_EQ(screen::read_file(f.path), f.original) << "nothing may be written";
}

std::vector<gone_param> gone_params()
{
    std::vector<gone_param> params;
    for (going how : {going::hangup, going::hangup_seen_first, going::input_gone})
        for (const gone_case& c : GONE_CASES)
            params.push_back({&c, how});
    return params;
}

std::string gone_name(const ::testing::TestParamInfo<gone_param>& info)
{
    const char* how = info.param.how == going::hangup              ? "hangup_"
                      : info.param.how == going::hangup_seen_first ? "hangup_seen_first_"
                                                                   : "input_gone_";
    return how + std::string(info.param.where->name);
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

struct prompt_resize_case {
    size_case size;
    bool settled;  // each size waited for until the program has drawn at it; else back at once
};

std::string prompt_resize_name(const ::testing::TestParamInfo<prompt_resize_case>& info)
{
    return std::string(info.param.settled ? "" : "at_once_") + std::to_string(info.param.size.rows) + "x" +
           std::to_string(info.param.size.cols);
}

void PrintTo(const prompt_resize_case& c, std::ostream* os)
{
    *os << c.size.rows << "x" << c.size.cols << (c.settled ? "" : " at once");
}

class ResizeAtThePrompt : public ::testing::TestWithParam<prompt_resize_case> {};

TEST_P(ResizeAtThePrompt, ShowsNoMessageAndRingsNoBell)
{
    const prompt_resize_case& c = GetParam();
    screen::temp_dir dir;
    auto file = screen::pattern_bytes(1024);
    screen::write_file(dir.file("r.bin"), file);
    session s({TAV_BINARY, dir.file("r.bin")});
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    s.send("D");
    ASSERT_TRUE(s.wait_until([&] { return shows_page(s, 0, page_of(file, 0)) && at_prompt(s); })) << s.dump();
    std::string title = s.row(0);

    if (c.settled) {
        ASSERT_TRUE(resize_and_back(s, c.size.rows, c.size.cols));
    } else {
        s.resize(c.size.rows, c.size.cols);
        s.resize(25, 80);
    }
    // Curses may hand the resize over one key late, and draw that key at the size in
    // passing, so two commands follow, and the message row is watched all along.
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
    ASSERT_TRUE(s.wait_until(watch([&] {
        return s.text(6, 0, 8) == "00000020" && s.cursor() == std::make_pair(PROMPT_ROW, 10) &&
               (!c.settled || (shows_page(s, 0x20, page_of(file, 0x20)) && at_prompt(s)));
    }))) << s.dump();
    s.send("-");
    ASSERT_TRUE(s.wait_until(watch([&] { return shows_page(s, 0, page_of(file, 0)) && at_prompt(s); })))
        << s.dump();
    EXPECT_FALSE(message) << "a resize is no command";
    EXPECT_EQ(s.raw_output().find("Invalid Command"), std::string::npos) << "not even for a moment";
    EXPECT_EQ(s.bells(), 0);
    EXPECT_EQ(s.row_trimmed(24), "");
    EXPECT_EQ(s.text(2, 55, 24), status_text(0));
    // Only a smaller screen cuts the title row, which is drawn once.
    if (c.size.rows >= 25 && c.size.cols >= 80) {
        EXPECT_EQ(s.row(0), title);
    }
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(screen::read_file(dir.file("r.bin")), file);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ResizeAtThePrompt,
    ::testing::Values(prompt_resize_case{{30, 100}, true}, prompt_resize_case{{24, 80}, true},
                      prompt_resize_case{{25, 79}, true}, prompt_resize_case{{40, 132}, true},
                      prompt_resize_case{{20, 60}, true}, prompt_resize_case{{5, 30}, true},
                      prompt_resize_case{{60, 200}, true},
                      // Back before the program has drawn at the size; the same size sends
                      // no signal at all.
                      prompt_resize_case{{25, 80}, false}, prompt_resize_case{{30, 100}, false},
                      prompt_resize_case{{20, 60}, false}),
    prompt_resize_name);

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

}  // namespace

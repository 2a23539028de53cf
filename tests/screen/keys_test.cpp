// One key is one key: an escape sequence that the terminal description does not name (a
// function key of another terminal, an Alt key) arrives as one key that is no command,
// not as an escape and then letters that act as commands or land in the page.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace tav_test;

struct sequence_case {
    const char* name;
    const char* term;       // the terminal description the program runs under
    std::string bytes;      // what the terminal sends
};

const sequence_case SEQUENCES[] = {
    {"alt_q", "xterm", "\x1bq"},
    {"alt_Q", "xterm", "\x1bQ"},
    {"alt_w", "xterm", "\x1bw"},
    {"alt_e", "xterm", "\x1b" "e"},
    {"alt_E", "xterm", "\x1b" "E"},
    {"alt_N", "xterm", "\x1bN"},
    {"xterm_f2_under_linux", "linux", "\x1bOQ"},
    {"xterm_f12_under_linux", "linux", "\x1b[24~"},
    {"page_up_under_vt100", "vt100", "\x1b[5~"},
    {"home_under_vt100", "vt100", "\x1b[1~"},
    {"end_under_vt100", "vt100", "\x1b[4~"},
    {"delete_under_vt100", "vt100", "\x1b[3~"},
    {"keypad_5_under_vt100", "vt100", "\x1b[E"},
    {"rxvt_ctrl_shift_f11_under_xterm", "xterm", "\x1b[23@"},
    {"ss3_ctrl_left", "xterm", "\x1bO5D"},
    {"ss3_shift_f1", "xterm", "\x1bO2P"},
    {"ss3_ctrl_right", "xterm", "\x1bO1;5C"},
    {"csi_8bit_ctrl_page_down", "xterm", "\x9b" "1;5N"},
    {"ss3_8bit_ctrl_left", "xterm", "\x8f" "5D"},
    {"two_numbers_before_M", "xterm", "\x1b[1;5M"},
    {"colour_answer_ending_in_bel", "xterm", "\x1b]11;rgb:0000/0000/0000\x07"},
    {"status_answer_ending_in_st", "xterm", "\x1bP1$r0m\x1b\\"},
    // The 8-bit starts of strings, with keys inside that would edit and write the page.
    {"dcs_8bit_ending_in_st_8bit", "xterm", "\x90" "eAB\x05W\x9c"},
    {"sos_8bit_ending_in_st", "xterm", "\x98" "eAB\x05W\x1b\\"},
    {"osc_8bit_ending_in_bel", "xterm", "\x9d" "eAB\x05W\x07"},
    {"pm_8bit_ending_in_st_8bit", "xterm", "\x9e" "eAB\x05W\x9c"},
    {"apc_8bit_ending_in_st", "xterm", "\x9f" "eAB\x05W\x1b\\"},
};

// The name of a case of any of the tables here.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

template <class Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The file holds "abc" at 0x123, for the line input's search.
constexpr std::uint32_t WORD_AT = 0x123;

bytes test_file()
{
    bytes content = screen::pattern_bytes(0x400);
    std::memcpy(content.data() + WORD_AT, "abc", 3);
    return content;
}

struct run : fixture {
    explicit run(const char* term, std::vector<std::string> env = {})
        : fixture(test_file(), {.env = with_term(term, std::move(env))})
    {
    }

    static std::vector<std::string> with_term(const char* term, std::vector<std::string> env)
    {
        env.push_back(std::string("TERM=") + term);
        return env;
    }

    bool help_shown() const { return s.text(3, 10, 20) == "Valid Commands are :"; }
};

class UnknownSequence : public ::testing::TestWithParam<sequence_case> {};

TEST_P(UnknownSequence, AtThePromptIsOneKeyThatIsNoCommand)
{
    run t(GetParam().term);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    t.press(GetParam().bytes);
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.row_trimmed(MESSAGE_ROW).empty() && t.at_prompt(); })) << t.s.dump();
    // The help is a barrier: every key before it has been handled once it shows.
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); })) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << "one key, one message\n" << t.s.dump();
    t.press("x");
    ASSERT_TRUE(t.page_at(0)) << "no command moved the page\n" << t.s.dump();
    EXPECT_EQ(t.file(), t.original);
    EXPECT_FALSE(t.s.exited());
}

TEST_P(UnknownSequence, AtThePromptTheKeyAfterItIsAKeyOfItsOwn)
{
    run t(GetParam().term);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(GetParam().bytes + "q");
    ASSERT_TRUE(t.s.wait_exit()) << "q after the sequence did not quit\n" << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
}

TEST_P(UnknownSequence, InTheAsciiEditorStoresNothing)
{
    run t(GetParam().term);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("e");
    ASSERT_TRUE(t.editing(char_spot(0, 0))) << t.s.dump();
    t.press("A" + GetParam().bytes + "B");
    ASSERT_TRUE(t.cursor_at(char_spot(0, 2))) << t.s.dump();
    t.press(screen::key_bytes(screen::key::ctrl_e));
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 63, 3), "AB" + std::string(1, shown_char(t.original[2]))) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
    t.press("W?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); })) << t.s.dump();
    bytes want = t.original;
    want[0] = 'A';
    want[1] = 'B';
    EXPECT_EQ(t.file(), want);
}

TEST_P(UnknownSequence, InTheHexEditorStoresNothing)
{
    run t(GetParam().term);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("E");
    ASSERT_TRUE(t.editing(digit_spot(0, 0))) << t.s.dump();
    t.press("41" + GetParam().bytes + "42");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 2))) << t.s.dump();
    EXPECT_EQ(t.hex_cell(0, 0), "41");
    EXPECT_EQ(t.hex_cell(0, 1), "42");
    EXPECT_EQ(t.hex_cell(0, 2), hex2(t.original[2]));
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
    t.press(screen::key_bytes(screen::key::ctrl_e) + "?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); })) << t.s.dump();
    EXPECT_EQ(t.file(), t.original);
}

TEST_P(UnknownSequence, InALineIsRefusedOnce)
{
    run t(GetParam().term);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("Fab" + GetParam().bytes);
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == 1; })) << t.s.dump();
    t.press("c\r");
    ASSERT_TRUE(t.page_at(WORD_AT)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Sequences, UnknownSequence, ::testing::ValuesIn(SEQUENCES), case_name<sequence_case>);

TEST(LoneEscape, IsStillOneKey)
{
    fixture t(test_file(), {.env = {"ESCDELAY=25"}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(screen::key_bytes(screen::key::escape));
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1);
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.row_trimmed(MESSAGE_ROW).empty(); })) << t.s.dump();
    // An escape followed by another key that is a known key: two keys.
    t.press("e");
    ASSERT_TRUE(t.editing(char_spot(0, 0))) << t.s.dump();
    t.press(screen::key_bytes(screen::key::escape) + screen::key_bytes(screen::key::right) + "Z");
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.text(6, 64, 1) == "Z" && t.s.cursor() == char_spot(0, 2); }))
        << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1);
}

// What a terminal sends on its own, unasked or because another program left it in a
// mode: mouse reports (some with W and q where the place is, so that with a change not
// written a report taken for keys would write and quit), focus events, and the end of a
// paste that never began. None of it is a key: no bell, no message, no pause.
const sequence_case REPORTS[] = {
    {"sgr_motion", "xterm", "\x1b[<35;87;81M"},
    {"sgr_press", "xterm", "\x1b[<0;10;10M"},
    {"sgr_release", "xterm", "\x1b[<0;10;10m"},
    {"sgr_under_linux", "linux", "\x1b[<35;87;81M"},
    {"x10_under_xterm", "xterm", "\x1b[M Wq"},
    {"x10_under_linux", "linux", "\x1b[M Wq"},
    {"urxvt", "xterm", "\x1b[32;87;81M"},
    {"x10_after_8bit_csi", "xterm", "\x9bM Wq"},
    {"sgr_after_8bit_csi", "xterm", "\x9b<35;87;81M"},
    {"focus_in", "xterm", "\x1b[I"},
    {"focus_out", "xterm", "\x1b[O"},
    {"focus_in_under_vt100", "vt100", "\x1b[I"},
    {"paste_end_alone", "xterm", "\x1b[201~"},
};

// Ten of them in a row, as a mouse moved over the window sends them.
std::string ten_times(const std::string& bytes)
{
    std::string out;
    for (int k = 0; k < 10; ++k)
        out += bytes;
    return out;
}

class Report : public ::testing::TestWithParam<sequence_case> {};

TEST_P(Report, AtThePromptIsNoKey)
{
    run t(GetParam().term);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.edits('e', "Z")) << t.s.dump();
    t.press(ten_times(GetParam().bytes) + "?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); }))
        << (t.s.bells() > 0 ? "the reports were taken for keys, each with its message\n" : "") << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
    EXPECT_EQ(t.file(), t.original) << "the report wrote the change";
    EXPECT_FALSE(t.s.exited());
    t.press("x");
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 63, 1), "Z") << t.s.dump();
}

TEST_P(Report, OnTheHelpScreenLeavesTheHelpUp)
{
    run t(GetParam().term);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); })) << t.s.dump();
    // Had a report ended the help, the x after it would be a command, with its message.
    t.press(ten_times(GetParam().bytes) + "x");
    ASSERT_TRUE(t.s.wait_until([&] { return !t.help_shown() && t.at_prompt(); })) << t.s.dump();
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); })) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
    EXPECT_EQ(t.s.row_trimmed(MESSAGE_ROW), "") << t.s.dump();
}

TEST_P(Report, WhileTextIsTypedIsNothing)
{
    run t(GetParam().term);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("e");
    ASSERT_TRUE(t.editing(char_spot(0, 0))) << t.s.dump();
    t.press("A" + GetParam().bytes + "B" + screen::key_bytes(screen::key::ctrl_e));
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 63, 3), "AB" + std::string(1, shown_char(t.original[2]))) << t.s.dump();
    t.press("Fab" + GetParam().bytes + "c\r");
    ASSERT_TRUE(t.page_at(WORD_AT)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Reports, Report, ::testing::ValuesIn(REPORTS), case_name<sequence_case>);

// A key whose bytes a new window size came between, while curses waited for the rest of
// them: it is still the key the terminal description names, here the right arrow.
struct split_case {
    const char* name;
    const char* term;
    const char* start;  // read before the new size
    const char* rest;   // sent after it
};

const split_case SPLIT_ARROWS[] = {
    {"ss3_right_under_xterm", "xterm", "\x1bO", "C"},
    {"csi_right_under_linux", "linux", "\x1b[", "C"},
    {"ss3_right_after_the_escape", "xterm", "\x1b", "OC"},
};

class SplitByAResize : public ::testing::TestWithParam<split_case> {};

// The escape delay, long enough that nothing in these tests comes near it.
const std::string LONG_ESCAPE_DELAY = "ESCDELAY=60000";

TEST_P(SplitByAResize, InAnEditorMovesTheCursor)
{
    const split_case& c = GetParam();
    fixture t(test_file(), {.env = {std::string("TERM=") + c.term, LONG_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("e");
    ASSERT_TRUE(t.editing(char_spot(0, 0))) << t.s.dump();
    ASSERT_TRUE(t.press_read(c.start)) << t.s.dump();
    ASSERT_TRUE(t.wakes_for([&] { t.s.resize(30, 90); })) << t.s.dump();
    t.press(c.rest);
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.cols() == 90 && t.s.cursor() == char_spot(0, 1); }))
        << "the arrow did not move the cursor\n" << t.s.dump();
    t.press("Z" + screen::key_bytes(screen::key::ctrl_e));
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 63, 2), std::string(1, shown_char(t.original[0])) + "Z") << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
}

TEST_P(SplitByAResize, AtThePromptIsOneKey)
{
    const split_case& c = GetParam();
    fixture t(test_file(), {.env = {std::string("TERM=") + c.term, LONG_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.press_read(c.start)) << t.s.dump();
    ASSERT_TRUE(t.wakes_for([&] { t.s.resize(30, 90); })) << t.s.dump();
    t.press(c.rest);
    // The arrow is no command: its message, on the old size's last row or the new one's.
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.row_trimmed(MESSAGE_ROW) == "Invalid Command !" || t.s.row_trimmed(t.s.rows() - 1) == "Invalid Command !";
    })) << t.s.dump();
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.text(3, 10, 20) == "Valid Commands are :"; })) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << "one key, one message\n" << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Arrows, SplitByAResize, ::testing::ValuesIn(SPLIT_ARROWS), case_name<split_case>);

// A string longer than what is kept of it (an answer of 5000 bytes) is still one key:
// what comes after its end is keys, and so is what comes after the pause that ends one
// without an end. Inside it e Z Z ^E W would edit and write the page.
struct long_string_case {
    const char* name;
    const char* end;  // empty: it has none
    bool keys_after_it_act;
};

const long_string_case LONG_STRINGS[] = {
    {"ended_by_bel", "\x07", true},
    {"ended_by_st", "\x1b\\", true},
    {"ended_by_the_8bit_st", "\x9c", true},
    {"unended", "", false},
};

class LongString : public ::testing::TestWithParam<long_string_case> {};

TEST_P(LongString, IsOneKey)
{
    const long_string_case& c = GetParam();
    run t("xterm");
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("\x1b]11;" + std::string(5000, 'a') + c.end + "eZZ" + screen::key_bytes(screen::key::ctrl_e) + "W");
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
    bytes want = t.original;
    if (c.keys_after_it_act) {
        want[0] = 'Z';
        want[1] = 'Z';
        ASSERT_TRUE(t.s.wait_until([&] { return t.file() == want; })) << t.s.dump();
    }
    // After the string, or after the pause that ended it, keys are keys.
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); })) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << "one key, one message\n" << t.s.dump();
    EXPECT_EQ(t.file(), want);
}

INSTANTIATE_TEST_SUITE_P(Strings, LongString, ::testing::ValuesIn(LONG_STRINGS), case_name<long_string_case>);

// A paste as a terminal marks it.
std::string pasted(const std::string& text)
{
    return "\x1b[200~" + text + "\x1b[201~";
}

const std::string CTRL_E = screen::key_bytes(screen::key::ctrl_e);
const std::string RIGHT = screen::key_bytes(screen::key::right);

// At the prompt a paste is one key that is no command, whatever it holds: a pasted e, a
// change, ^E and W would write the page, a q would quit.
struct prompt_paste {
    const char* name;
    std::string text;
};

const prompt_paste PROMPT_PASTES[] = {
    {"edit_and_write", "eAB" + CTRL_E + "W"},
    {"edit_write_and_quit", "eAB" + CTRL_E + "Wq"},
    {"quit", "Q"},
    {"a_mouse_report_and_q", "\x1b[M Wqq"},
    {"hex_edit_and_write", "E4142" + CTRL_E + "w"},
    {"longer_than_a_sequence_is_kept", std::string(3 * 4096, 'n')},
};

class PasteAtThePrompt : public ::testing::TestWithParam<prompt_paste> {};

TEST_P(PasteAtThePrompt, IsOneKeyThatIsNoCommand)
{
    run t("xterm");
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(pasted(GetParam().text));
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); })) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << "one key, one message\n" << t.s.dump();
    EXPECT_EQ(t.file(), t.original);
    EXPECT_FALSE(t.s.exited());
}

INSTANTIATE_TEST_SUITE_P(Pastes, PasteAtThePrompt, ::testing::ValuesIn(PROMPT_PASTES), case_name<prompt_paste>);

// Where text is typed, the characters of a paste are typed one by one, by the rules of
// typed keys (an arrow in it moves the cursor). What is left of it when the input ends
// inside it reaches the prompt as one key that is no command.
struct paste_case {
    const char* name;
    std::string open;   // the keys that open the input
    std::string text;   // what is pasted there
    std::string after;  // keys typed after the paste
    std::function<bool(run&)> done;  // waits until the outcome shows
    int bells;                       // the bells of the whole run
    std::function<void(bytes&)> written = {};  // what W wrote into the file, if anything
};

bool edited_to(run& t, const std::string& chars)
{
    return t.bare_prompt() && t.s.text(6, 63, static_cast<int>(chars.size())) == chars;
}

// The message for a key that is no command stands on the message row.
bool no_command(run& t)
{
    return t.s.row_trimmed(MESSAGE_ROW) == "Invalid Command !";
}

const paste_case PASTE_CASES[] = {
    {"ascii_editor", "e", "xy" + RIGHT + "z", CTRL_E + "W",
     [](run& t) { return edited_to(t, std::string("xy") + shown_char(t.original[2]) + "z"); }, 0,
     [](bytes& b) { b[0] = 'x'; b[1] = 'y'; b[3] = 'z'; }},
    {"hex_editor", "E", "41" + RIGHT + "4a", CTRL_E + "W",
     [](run& t) { return t.bare_prompt() && t.hex_cell(0, 0) == "41" && t.hex_cell(0, 2) == "4A"; }, 0,
     [](bytes& b) { b[0] = 0x41; b[2] = 0x4A; }},
    {"text_search", "F", "abc", "\r", [](run& t) { return t.page_at(WORD_AT); }, 0},
    {"hex_search", "H", "616263", "\r", [](run& t) { return t.page_at(WORD_AT); }, 0},
    {"set_position", "S", "123", "\r", [](run& t) { return t.page_at(0x123); }, 0},
    {"rest_after_ctrl_e_in_the_ascii_editor", "e", "Z" + CTRL_E + "WqeY" + CTRL_E + "W", "",
     [](run& t) { return t.s.text(6, 63, 1) == "Z" && no_command(t); }, 1},
    {"rest_after_ctrl_e_in_the_hex_editor", "E", "5A" + CTRL_E + "Wq", "",
     [](run& t) { return t.hex_cell(0, 0) == "5A" && no_command(t); }, 1},
    {"rest_after_enter_in_a_search", "F", "abc\rWq", "",
     [](run& t) { return t.s.text(PROMPT_ROW, 55, 24) == status_text(WORD_AT) && no_command(t); }, 1},
    {"nothing_left_after_enter_in_a_search", "F", "abc\r", "", [](run& t) { return t.page_at(WORD_AT); }, 0},
    {"nothing_left_after_ctrl_e", "e", "Z" + CTRL_E, "", [](run& t) { return edited_to(t, "Z"); }, 0},
    // The paste's one bell is its own: a key refused after it rings again.
    {"a_key_refused_after_a_paste_that_rang", "F", "a\t\tb", "\t\r", [](run& t) { return t.page_at(WORD_AT); }, 2},
};

class PasteInTypedText : public ::testing::TestWithParam<paste_case> {};

TEST_P(PasteInTypedText, TypesItsCharacters)
{
    const paste_case& c = GetParam();
    run t("xterm");
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(c.open + pasted(c.text) + c.after);
    ASSERT_TRUE(t.s.wait_until([&] { return c.done(t); })) << t.s.dump();
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); })) << t.s.dump();
    EXPECT_EQ(t.s.bells(), c.bells) << t.s.dump();
    bytes want = t.original;
    if (c.written)
        c.written(want);
    EXPECT_EQ(t.file(), want);
    EXPECT_FALSE(t.s.exited());
}

INSTANTIATE_TEST_SUITE_P(Pastes, PasteInTypedText, ::testing::ValuesIn(PASTE_CASES), case_name<paste_case>);

// A paste whose end mark is lost ends at a pause of the escape delay, so that it cannot
// take the keys for ever.
constexpr int SHORT_ESCAPE_DELAY_MS = 200;
const std::string SHORT_ESCAPE_DELAY = "ESCDELAY=" + std::to_string(SHORT_ESCAPE_DELAY_MS);

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Reads the program's output until `span` has passed since `from`: the test's side of a
// pause that the program measures by its own escape delay.
bool let_pass(fixture& t, steady_clock::time_point from, milliseconds span)
{
    return t.s.wait_until([&] { return steady_clock::now() >= from + span; }, span + 60s);
}

// The terminal sends a paste's bytes at once, its end mark with them: an interrupt that
// comes while the end mark is read does not cut it, or the keys after the paste would be
// taken for more of it.
TEST(PasteEnd, IsWholeThoughAnInterruptCameInIt)
{
    run t("xterm", {LONG_ESCAPE_DELAY});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.press_read("\x1b[200~abc\x1b[201")) << t.s.dump();
    ASSERT_TRUE(t.wakes_for([&] { t.press(screen::key_bytes(screen::key::ctrl_c)); })) << t.s.dump();
    t.press("~q");
    ASSERT_TRUE(t.s.wait_exit()) << "the q after the paste was taken for part of it\n" << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
    EXPECT_EQ(t.s.bells(), 1) << t.s.dump();
}

// A new size while a paste is passed over comes after it: the screen is drawn for the size.
// The terminal shrinks and grows back inside the paste, so that what curses held of the
// screen is cut, and only drawing it all again brings the page back whole.
TEST(PasteAtThePromptAndANewSize, TheScreenIsDrawnForTheSizeAfterThePaste)
{
    run t("xterm", {LONG_ESCAPE_DELAY});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    ASSERT_TRUE(t.press_read("\x1b[200~abc")) << t.s.dump();
    ASSERT_TRUE(t.wakes_for([&] { t.s.resize(20, 60); })) << t.s.dump();
    ASSERT_TRUE(t.wakes_for([&] { t.s.resize(25, 80); })) << t.s.dump();
    t.press("def\x1b[201~");
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
    const std::vector<std::string> page = page_rows(0, page_of(t.original, 0), load_count(t.original.size(), 0));
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.rows(4) == page && t.s.row_trimmed(PROMPT_ROW) == command_row(0) &&
               t.s.row(0).rfind("TAV Version 1.3", 0) == 0;
    }, 15s)) << "the screen was not drawn for the new size\n" << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << t.s.dump();
    EXPECT_EQ(t.file(), t.original);
}

TEST(PasteWithoutItsEnd, AtThePromptEndsAtAPause)
{
    run t("xterm");
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("\x1b[200~eAB" + CTRL_E + "W");
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
    t.press("q");
    ASSERT_TRUE(t.s.wait_exit()) << "the key after the pause was no key\n" << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
    EXPECT_EQ(t.s.bells(), 1);
    EXPECT_EQ(t.file(), t.original);
}

TEST(PasteWithoutItsEnd, InAnEditorEndsAtAPause)
{
    fixture t(test_file(), {.env = {SHORT_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("e\x1b[200~A");
    ASSERT_TRUE(t.editing(char_spot(0, 1))) << t.s.dump();
    // The program began its wait for the paste's next key before the test saw the A: twice
    // the delay from here is a pause longer than the delay for it.
    ASSERT_TRUE(let_pass(t, steady_clock::now(), 2 * milliseconds(SHORT_ESCAPE_DELAY_MS)));
    // Inside the paste still, the W after the editor's end would be part of it.
    t.press("B" + CTRL_E + "W");
    bytes want = t.original;
    want[0] = 'A';
    want[1] = 'B';
    ASSERT_TRUE(t.s.wait_until([&] { return t.file() == want; })) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
}

// Where the locale says UTF-8, the bytes of one character are one key: no command at the
// prompt, nothing in the editors, refused once in a line. Û is C3 9B: outside UTF-8 its
// 9B is the 8-bit CSI, which takes the key after it.
const std::string UTF8_LOCALE = "LC_ALL=C.UTF-8";

struct character_case {
    const char* name;
    std::string bytes;
    bool utf8;       // run in a UTF-8 locale
    int keys;        // keys the bytes make, each a bell at the prompt
    bool q_is_a_key;  // a q after them is a key of its own, which quits
};

const character_case CHARACTERS[] = {
    {"two_bytes", "\xC3\x9B", true, 1, true},
    {"three_bytes", "\xE2\x82\xAC", true, 1, true},
    {"four_bytes", "\xF0\x9F\x98\x80", true, 1, true},
    {"three_bytes_after_the_first_lead_of_three", "\xE0\xA4\x84", true, 1, true},
    {"a_lead_without_its_continuation", "\xC3", true, 1, true},
    {"cut_short_after_two_of_three", "\xE2\x82", true, 1, true},
    {"a_stray_continuation", "\x9B", true, 1, true},
    {"the_8bit_osc_is_a_stray_byte", "\x9D", true, 1, true},
    {"two_bytes_outside_utf8", "\xC3\x9B", false, 2, false},
    {"the_8bit_csi_outside_utf8", "\x9B", false, 1, false},
};

std::vector<std::string> locale_env(bool utf8)
{
    return utf8 ? std::vector<std::string>{UTF8_LOCALE} : std::vector<std::string>{};
}

class Character : public ::testing::TestWithParam<character_case> {};

TEST_P(Character, AtThePromptIsOneKeyAndQAfterItQuits)
{
    const character_case& c = GetParam();
    fixture t(test_file(), {.env = locale_env(c.utf8)});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(c.bytes + "q");
    if (c.q_is_a_key) {
        ASSERT_TRUE(t.s.wait_exit(15s)) << "q did not quit\n" << t.s.dump();
        EXPECT_EQ(t.s.exit_status(), 0);
    } else {
        t.press("?");
        ASSERT_TRUE(t.s.wait_until([&] { return t.s.text(3, 10, 20) == "Valid Commands are :"; }, 15s)) << t.s.dump();
    }
    EXPECT_EQ(t.s.bells(), c.keys) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Characters, Character, ::testing::ValuesIn(CHARACTERS), case_name<character_case>);

const character_case* const UTF8_CHARACTERS[] = {&CHARACTERS[0], &CHARACTERS[1], &CHARACTERS[2]};

class Utf8Character : public ::testing::TestWithParam<const character_case*> {};

TEST_P(Utf8Character, InTheEditorsIsIgnoredAndInALineRefusedOnce)
{
    const std::string& ch = GetParam()->bytes;
    fixture t(test_file(), {.env = {UTF8_LOCALE}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.edits('e', "A" + ch + "B")) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 63, 3), "AB" + std::string(1, shown_char(t.original[2]))) << t.s.dump();
    // At the first digit it is ignored; at the second it ends the cell's input, as any
    // other key that is no digit does.
    ASSERT_TRUE(t.edits('E', ch + "3" + ch + "45")) << t.s.dump();
    EXPECT_EQ(t.hex_cell(0, 0), "45") << t.s.dump();
    EXPECT_EQ(t.hex_cell(0, 1), "42") << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
    t.press("Fab" + ch + "c\r");
    ASSERT_TRUE(t.page_at(WORD_AT)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << t.s.dump();
    EXPECT_EQ(t.file(), t.original);
}

INSTANTIATE_TEST_SUITE_P(Characters, Utf8Character, ::testing::ValuesIn(UTF8_CHARACTERS),
                         [](const ::testing::TestParamInfo<const character_case*>& p) { return std::string(p.param->name); });

TEST(Utf8Character, OutsideUtf8ItsBytesKeepTheirMeaning)
{
    // C3 is a byte the editor does not store; 9B and the B after it are one key.
    fixture t(test_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.edits('e', "A\xC3\x9B" "BC")) << t.s.dump();
    EXPECT_EQ(t.s.text(6, 63, 2), "AC") << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
}

// The locale changes only how keys are read: the same run draws the same bytes in both.
TEST(Locale, TheScreenIsTheSameInBoth)
{
    bytes content(0x400);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<unsigned char>(i);
    std::string drawn[2];
    for (bool utf8 : {false, true}) {
        fixture t(content, {.name = "f\xC3\xA9%s.bin", .env = locale_env(utf8), .in_folder = true});
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        t.press("D");
        ASSERT_TRUE(t.page_at(0)) << t.s.dump();
        ASSERT_TRUE(t.edits('e', "Zz")) << t.s.dump();
        t.press("N");
        ASSERT_TRUE(t.page_at(0x100)) << t.s.dump();
        t.press("x");
        ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
        ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "")) << t.s.dump();
        ASSERT_TRUE(t.quit()) << t.s.dump();
        drawn[utf8 ? 1 : 0] = t.s.raw_output();
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_EQ(drawn[0].find_first_of(std::string("\x80\xFF", 2)), std::string::npos) << "a byte past ASCII was drawn";
}

TEST(SplitSequence, ItsRestWithinTheEscapeDelayIsPartOfIt)
{
    // A function key whose bytes arrive in two pieces, the second after the program has
    // taken the first.
    fixture t(test_file(), {.env = {"TERM=vt100", LONG_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.press_read("\x1b[1;2")) << t.s.dump();
    t.press("Q");
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.text(3, 10, 20) == "Valid Commands are :"; }))
        << (t.s.exited() ? "the Q of the sequence quit\n" : "") << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << t.s.dump();
}

// What comes while the rest of a sequence is awaited: the interrupt and quit keys end
// the wait, so that the key after them is a key of its own; a change of size and the
// signals that are ignored leave the wait to go on for what is left of the delay.
struct wait_case {
    const char* name;
    std::function<void(fixture&)> raise;
    bool ignored;        // the program has the signal ignored: it never even wakes for it
    bool ends_the_wait;
};

const wait_case WAIT_CASES[] = {
    {"interrupt_key", [](fixture& t) { t.press(screen::key_bytes(screen::key::ctrl_c)); }, false, true},
    {"quit_key", [](fixture& t) { t.press(screen::ctrl('\\')); }, false, true},
    {"SIGINT", [](fixture& t) { kill(t.s.pid(), SIGINT); }, false, true},
    {"SIGQUIT", [](fixture& t) { kill(t.s.pid(), SIGQUIT); }, false, true},
    {"resize", [](fixture& t) { t.s.resize(30, 90); }, false, false},
    {"SIGPIPE", [](fixture& t) { kill(t.s.pid(), SIGPIPE); }, true, false},
    {"SIGXFSZ", [](fixture& t) { kill(t.s.pid(), SIGXFSZ); }, true, false},
};

// The signal, and the key after it only once the program has taken the signal.
bool raise_in_the_wait(fixture& t, const wait_case& c)
{
    if (c.ignored) {
        c.raise(t);
        return true;
    }
    return t.wakes_for([&] { c.raise(t); });
}

// Where the wait is cut into: right after the escape or in the start of a key it knows,
// while curses waits for what may follow, or in the middle of a sequence, while the key
// reader waits. What came before the signal belongs to the sequence in each.
struct wait_place {
    const char* name;
    const char* before;  // sent and read before the signal
};

const wait_place WAIT_PLACES[] = {
    {"after_escape", "\x1b"},
    {"in_a_known_keys_start", "\x1b[1;5"},
    {"in_a_sequence", "\x1b[9"},
};

struct wait_param {
    const wait_case* signal;
    const wait_place* place;
};

std::vector<wait_param> wait_params()
{
    std::vector<wait_param> out;
    for (const wait_place& p : WAIT_PLACES)
        for (const wait_case& c : WAIT_CASES)
            out.push_back({&c, &p});
    return out;
}

std::string wait_name(const ::testing::TestParamInfo<wait_param>& info)
{
    return std::string(info.param.signal->name) + "_" + info.param.place->name;
}

void PrintTo(const wait_param& p, std::ostream* os)
{
    *os << p.signal->name << " " << p.place->name;
}

class EscapeWait : public ::testing::TestWithParam<wait_param> {};

TEST_P(EscapeWait, AtThePromptDecidesWhetherQIsAKeyOfItsOwn)
{
    const wait_param& p = GetParam();
    fixture t(test_file(), {.env = {LONG_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.press_read(p.place->before)) << t.s.dump();
    ASSERT_TRUE(raise_in_the_wait(t, *p.signal)) << t.s.dump();
    t.press("q");
    // The key comes before the new size is taken: its message stands on the old size's
    // last row.
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.row_trimmed(MESSAGE_ROW) == "Invalid Command !" ||
               t.s.row_trimmed(t.s.rows() - 1) == "Invalid Command !";
    })) << t.s.dump();
    if (p.signal->ends_the_wait) {
        ASSERT_TRUE(t.s.wait_exit()) << "q after the cut sequence did not quit\n" << t.s.dump();
        EXPECT_EQ(t.s.exit_status(), 0);
        return;
    }
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.text(3, 10, 20) == "Valid Commands are :"; }))
        << (t.s.exited() ? "q was taken as a key of its own\n" : "") << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << "one key, one message\n" << t.s.dump();
}

TEST_P(EscapeWait, InTheAsciiEditorDecidesWhetherZLandsInThePage)
{
    const wait_param& p = GetParam();
    fixture t(test_file(), {.env = {LONG_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("e");
    ASSERT_TRUE(t.editing(char_spot(0, 0))) << t.s.dump();
    ASSERT_TRUE(t.press_read(p.place->before)) << t.s.dump();
    ASSERT_TRUE(raise_in_the_wait(t, *p.signal)) << t.s.dump();
    t.press("zA" + screen::key_bytes(screen::key::ctrl_e));
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    // A then the byte the file holds at cell 1, when z went with the escape into one key.
    std::string want = "zA";
    if (!p.signal->ends_the_wait) {
        want[0] = 'A';
        want[1] = shown_char(t.original[1]);
    }
    EXPECT_EQ(t.s.text(6, 63, 2), want) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Signals, EscapeWait, ::testing::ValuesIn(wait_params()), wait_name);

const std::string CTRL_C = screen::key_bytes(screen::key::ctrl_c);

TEST(EscapeWait, AKeySentWithTheInterruptIsAKeyOfItsOwn)
{
    // The q is already waiting when the program sees the interrupt: it may have been typed
    // after it, and is no part of the sequence the interrupt cut.
    fixture t(test_file(), {.env = {LONG_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.press_read("\x1b[9")) << t.s.dump();
    t.press(CTRL_C + "q");
    ASSERT_TRUE(t.s.wait_exit()) << "the q went into the cut sequence\n" << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
    EXPECT_EQ(t.s.bells(), 1) << t.s.dump();
}

TEST(EscapeWait, AnEscapeCutByTheInterruptStartsAKeyOfItsOwn)
{
    // In a string, curses has read an escape and waits for what follows it when the
    // interrupt comes: the escape may have been typed after the interrupt, so the string
    // ends before it and the escape starts the next key, which the q then joins (Alt-q).
    fixture t(test_file(), {.env = {LONG_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.press_read("\x1b]11;")) << t.s.dump();
    ASSERT_TRUE(t.press_read("\x1b")) << t.s.dump();
    ASSERT_TRUE(t.wakes_for([&] { t.press(CTRL_C); })) << t.s.dump();
    t.press("q");
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == 2; }, 15s))
        << (t.s.exited() ? "the q quit\n" : "") << t.s.dump();
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.text(3, 10, 20) == "Valid Commands are :"; }))
        << (t.s.exited() ? "the q quit\n" : "") << t.s.dump();
    EXPECT_EQ(t.s.bells(), 2) << "the string and Alt-q\n" << t.s.dump();
}

// An interrupt at the prompt before a mouse report whose place bytes are W and q, or while
// the report's raw bytes are awaited, with a change not written. The first cuts nothing
// that comes after it; the second cannot cut bytes that nobody types. Taken apart, the
// report's bytes would be keys, each with its message, then W and q.
struct report_interrupt {
    const char* name;
    const char* before;  // sent and read before the interrupt
    const char* after;   // the rest of the report, then the barrier key
};

const report_interrupt REPORT_INTERRUPTS[] = {
    {"before_the_report", "", "\x1b[M Wq?"},
    {"in_its_raw_bytes", "\x1b[M", " Wq?"},
};

struct report_interrupt_param {
    const report_interrupt* place;
    const char* term;
};

std::vector<report_interrupt_param> report_interrupt_params()
{
    std::vector<report_interrupt_param> out;
    for (const report_interrupt& r : REPORT_INTERRUPTS)
        for (const char* term : {"xterm", "linux"})
            out.push_back({&r, term});
    return out;
}

std::string report_interrupt_name(const ::testing::TestParamInfo<report_interrupt_param>& info)
{
    return std::string(info.param.place->name) + "_" + info.param.term;
}

void PrintTo(const report_interrupt_param& p, std::ostream* os)
{
    *os << p.place->name << " " << p.term;
}

class InterruptAndMouseReport : public ::testing::TestWithParam<report_interrupt_param> {};

TEST_P(InterruptAndMouseReport, TheReportIsTakenWholeAndIsNoKey)
{
    const report_interrupt_param& p = GetParam();
    run t(p.term, {LONG_ESCAPE_DELAY});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.edits('e', "Z")) << t.s.dump();
    if (*p.place->before != '\0') {
        ASSERT_TRUE(t.press_read(p.place->before)) << t.s.dump();
    }
    ASSERT_TRUE(t.wakes_for([&] { t.press(CTRL_C); })) << t.s.dump();
    t.press(p.place->after);
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown() || t.s.exited(); }, 30s)) << t.s.dump();
    EXPECT_EQ(t.file(), t.original) << "the W of the report wrote the change";
    EXPECT_FALSE(t.s.exited()) << "the q of the report quit";
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(EscapeWait, InterruptAndMouseReport, ::testing::ValuesIn(report_interrupt_params()),
                         report_interrupt_name);

// The escape delay of the runs that compare times with it: long beside what the test and
// the program take over their own steps.
constexpr int MEASURED_DELAY_MS = 3000;
const std::string MEASURED_DELAY = "ESCDELAY=" + std::to_string(MEASURED_DELAY_MS);

TEST(EscapeDelay, ALoneEscapeActsOnceTheDelayHasPassedOnce)
{
    const milliseconds delay(MEASURED_DELAY_MS);
    fixture t(test_file(), {.env = {MEASURED_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    const steady_clock::time_point sent = steady_clock::now();
    t.press(screen::key_bytes(screen::key::escape));
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !", 10 * delay)) << t.s.dump();
    const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - sent);
    EXPECT_GE(took, delay) << "the Escape acted before the delay was over";
    EXPECT_LT(took, 2 * delay) << "the Escape waited for the delay twice";
}

TEST(EscapeDelay, EachPartOfASequenceHasTheWholeDelay)
{
    // Escape; more than half the delay; [9; more than half the delay again; ~. Each part
    // comes within the delay of the one before it, so all of it is one key.
    const milliseconds more_than_half(MEASURED_DELAY_MS * 6 / 10);
    run t("xterm", {MEASURED_DELAY});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.press_read("\x1b")) << t.s.dump();
    ASSERT_TRUE(let_pass(t, steady_clock::now(), more_than_half));
    ASSERT_TRUE(t.press_read("[9")) << t.s.dump();
    ASSERT_TRUE(let_pass(t, steady_clock::now(), more_than_half));
    t.press("~");
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); }, 15s)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << "the sequence came apart\n" << t.s.dump();
}

}  // namespace

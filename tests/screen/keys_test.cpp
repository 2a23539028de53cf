// One key is one key: an escape sequence that the terminal description does not name (a
// function key of another terminal, an Alt key) arrives as one key that is no command,
// not as an escape and then letters that act as commands or land in the page.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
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
    {"bracketed_paste_start_under_xterm", "xterm", "\x1b[200~"},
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
    {"old_mouse_report_under_xterm", "xterm", "\x1b[M Wq"},
    {"old_mouse_report_under_linux", "linux", "\x1b[M Wq"},
    {"sgr_mouse_press", "xterm", "\x1b[<0;10;10M"},
    {"sgr_mouse_release", "xterm", "\x1b[<0;10;10m"},
    {"colour_answer_ending_in_bel", "xterm", "\x1b]11;rgb:0000/0000/0000\x07"},
    {"status_answer_ending_in_st", "xterm", "\x1bP1$r0m\x1b\\"},
};

std::string sequence_name(const ::testing::TestParamInfo<sequence_case>& info)
{
    return info.param.name;
}

void PrintTo(const sequence_case& c, std::ostream* os)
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
    explicit run(const char* term) : fixture(test_file(), {.env = {std::string("TERM=") + term}}) {}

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

INSTANTIATE_TEST_SUITE_P(Sequences, UnknownSequence, ::testing::ValuesIn(SEQUENCES), sequence_name);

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

// A mouse report from a terminal that another program left in mouse mode: its column and
// row bytes are W and q, and with a change not written neither writes nor quits.
class MouseReport : public ::testing::TestWithParam<const char*> {};

TEST_P(MouseReport, WithWAndQAsItsPlaceWritesNothingAndDoesNotQuit)
{
    run t(GetParam());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.edits('e', "Z")) << t.s.dump();
    ASSERT_EQ(t.s.text(6, 63, 1), "Z") << t.s.dump();
    t.press("\x1b[M Wq");
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.help_shown(); })) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << t.s.dump();
    EXPECT_EQ(t.file(), t.original) << "the report wrote the change";
    EXPECT_FALSE(t.s.exited());
}

INSTANTIATE_TEST_SUITE_P(Terminals, MouseReport, ::testing::Values("xterm", "linux"));

// The escape delay, long enough that nothing in these tests comes near it.
const std::string LONG_ESCAPE_DELAY = "ESCDELAY=60000";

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

}  // namespace

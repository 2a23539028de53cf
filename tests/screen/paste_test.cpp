// Pastes of many kilobytes, as the terminal marks them: at the prompt one key that is
// read in large reads; in the editors and the line inputs characters typed one by one,
// the screen drawn once they are all in (or after a resize), and one bell for all the
// characters refused; the keys after a paste are keys, as after a short one.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;
using screen::key_bytes;

const std::string PASTE_START = "\x1b[200~";
const std::string PASTE_END = "\x1b[201~";
const std::string CTRL_E = key_bytes(key::ctrl_e);
const std::string LONG_ESCAPE_DELAY = "ESCDELAY=60000";  // no pause ends a paste in a test's time
constexpr std::size_t PAGE = 256;
constexpr std::size_t LINE_ROOM = 59;  // characters a line input takes
constexpr std::size_t BIG = 16 * 1024; // a paste far larger than what the terminal hands over in one read
constexpr int HEADER_ROW = 4;          // the first row of the page's part of the screen

std::string pasted(const std::string& text)
{
    return PASTE_START + text + PASTE_END;
}

// n printable characters in a cycle of 94, which does not divide the page: a character
// lost or typed twice shifts every cell after it.
std::string printable_text(std::size_t n)
{
    std::string text;
    for (std::size_t k = 0; k < n; ++k)
        text += static_cast<char>('!' + k % 94);
    return text;
}

// n hex digits in a cycle of 21, odd, so that a digit lost or doubled turns every byte after it.
std::string digit_text(std::size_t n)
{
    static const std::string DIGITS = "0123456789abcdefABCDE";
    std::string text;
    for (std::size_t k = 0; k < n; ++k)
        text += DIGITS[k % DIGITS.size()];
    return text;
}

// The page after typing `values` into an editor from cell 0: each cell holds what was
// typed into it last, the cells past them what the file had.
bytes typed_page(const bytes& original, const bytes& values)
{
    bytes page(original.begin(), original.begin() + PAGE);
    for (std::size_t k = 0; k < values.size(); ++k)
        page[k % PAGE] = values[k];
    return page;
}

bytes char_values(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

bytes digit_values(const std::string& text)
{
    bytes values;
    for (std::size_t k = 0; k + 1 < text.size(); k += 2)
        values.push_back(static_cast<unsigned char>(std::stoi(text.substr(k, 2), nullptr, 16)));
    return values;
}

// The read calls the process has made so far, as the kernel counts them; nothing once it is gone.
std::optional<std::uint64_t> reads_made(pid_t pid)
{
    return io_count(pid, "syscr");
}

// A file whose first page is the pattern, for the editors, with text at 0x300 for the search.
constexpr std::uint32_t TEXT_AT = 0x300;

bytes paste_file()
{
    bytes content = screen::pattern_bytes(0x800);
    const std::string text = printable_text(LINE_ROOM);
    std::copy(text.begin(), text.end(), content.begin() + TEXT_AT);
    return content;
}

// One editor, and what a paste of n characters typed into it makes of the page.
struct editor_case {
    const char* name;
    char key;                                     // e or E
    std::function<std::string(std::size_t)> text; // n characters to paste
    std::function<bytes(const std::string&)> values;  // the bytes they type
    std::function<std::pair<int, int>(int cell)> spot;  // the cursor at the start of a cell
};

const editor_case EDITORS[] = {
    {"ascii", 'e', printable_text, char_values,
     [](int cell) { return char_spot(cell / 16 % 16, cell % 16); }},
    {"hex", 'E', digit_text, digit_values, [](int cell) { return digit_spot(cell / 16 % 16, cell % 16); }},
};

void PrintTo(const editor_case& c, std::ostream* os)
{
    *os << c.name;
}

class BigPasteInAnEditor : public ::testing::TestWithParam<editor_case> {};

// Every character of a paste many pages long is typed, the last page's worth shows in the
// dump with the changed cells marked, the cursor stands after it, and W writes it.
TEST_P(BigPasteInAnEditor, TypesEveryCharacterAndShowsThePageOnceItIsIn)
{
    const editor_case& c = GetParam();
    fixture t(paste_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(std::string(1, c.key));
    ASSERT_TRUE(t.editing(c.spot(0))) << t.s.dump();
    // Not a whole number of pages: the last cells typed are not the last of the page.
    const std::string text = c.text(BIG + 2 * 77);
    const bytes values = c.values(text);
    const bytes page = typed_page(t.original, values);
    const int next_cell = static_cast<int>(values.size() % PAGE);
    t.press(pasted(text));

    const std::vector<std::string> want = page_rows(0, page, PAGE);
    ASSERT_TRUE(t.s.wait_until([&] { return t.rows(HEADER_ROW) == want && t.s.cursor() == c.spot(next_cell); }))
        << t.s.dump();
    EXPECT_EQ(t.s.row_trimmed(PROMPT_ROW), EDIT_PROMPT);
    for (int cell = 0; cell < static_cast<int>(PAGE); ++cell) {
        const bool changed = page[static_cast<std::size_t>(cell)] != t.original[static_cast<std::size_t>(cell)];
        EXPECT_EQ(t.s.attrs(DUMP_TOP + cell / 16, CHAR_LEFT + cell % 16).reverse, changed) << "cell " << cell;
        EXPECT_EQ(t.s.attrs(DUMP_TOP + cell / 16, HEX_LEFT + 3 * (cell % 16)).reverse, changed) << "cell " << cell;
    }
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();

    t.press(CTRL_E + "W");
    bytes written = t.original;
    std::copy(page.begin(), page.end(), written.begin());
    ASSERT_TRUE(t.s.wait_until([&] { return t.file() == written; })) << t.s.dump();
}

// A paste draws the page once, not once for each of its characters: what it sends is
// measured against a full repaint of the same screen in the same run (the one a resize
// brings, every changed cell marked as after the paste), so that another curses changes
// both sides alike. Typed one by one, each character would send its cells and the
// cursor's moves, a page's worth every few dozen characters.
TEST_P(BigPasteInAnEditor, SendsNoMoreThanAScreen)
{
    const editor_case& c = GetParam();
    fixture t(paste_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(std::string(1, c.key));
    ASSERT_TRUE(t.editing(c.spot(0)) && t.s.wait_for_row(DUMP_TOP + 15, dump_row_trimmed(0xF0, t.original, 0xF0)))
        << t.s.dump();

    // A whole number of pages: the cursor ends where it began.
    const std::string text = c.text(BIG);
    const std::vector<std::string> want = page_rows(0, typed_page(t.original, c.values(text)), PAGE);
    const auto page_shown = [&] {
        return t.rows(HEADER_ROW, MESSAGE_ROW) == want && t.s.row_trimmed(PROMPT_ROW) == EDIT_PROMPT &&
               t.s.cursor() == c.spot(0);
    };
    const std::size_t before_paste = t.s.raw_output().size();
    t.press(pasted(text));
    ASSERT_TRUE(t.s.wait_until(page_shown)) << t.s.dump();
    const std::size_t sent = t.s.raw_output().size() - before_paste;

    const std::size_t before_resize = t.s.raw_output().size();
    t.s.resize(screen::session::default_rows + 1, screen::session::default_cols);
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.raw_output().size() > before_resize && page_shown(); }))
        << t.s.dump();
    const std::size_t repaint = t.s.raw_output().size() - before_resize;
    EXPECT_LT(sent, 2 * repaint) << "a paste of " << text.size() << " characters sent " << sent
                                 << " bytes; a full repaint of the screen takes " << repaint;
}

INSTANTIATE_TEST_SUITE_P(Pastes, BigPasteInAnEditor, ::testing::ValuesIn(EDITORS),
                         [](const ::testing::TestParamInfo<editor_case>& row) { return row.param.name; });

// In a line, the characters past its room are refused with one bell for the paste; the
// line holds the first ones and shows them once the paste is in, and Enter searches for it.
TEST(BigPasteInALine, TakesWhatFitsRingsOnceAndSearches)
{
    fixture t(paste_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("F");
    ASSERT_TRUE(t.s.wait_for_row(PROMPT_ROW, trimmed(TEXT_PROMPT))) << t.s.dump();
    const std::string text = printable_text(BIG);
    t.press(pasted(text));
    const std::string line = std::string(TEXT_PROMPT) + text.substr(0, LINE_ROOM);
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.row_trimmed(PROMPT_ROW) == line &&
               t.s.cursor() == std::make_pair(PROMPT_ROW, static_cast<int>(line.size()));
    })) << t.s.dump();
    t.press("\r");
    ASSERT_TRUE(t.page_at(TEXT_AT)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << "one bell for the paste's refused characters\n" << t.s.dump();
}

// The keys typed right behind a paste, in the same read as its end, are keys: arrows,
// Backspace, a function key and commands, as after a short paste.
struct after_case {
    const char* name;
    std::string open;   // the keys before the paste
    std::string text;   // what is pasted
    std::string after;  // what comes right behind it
    std::function<bool(fixture&)> done;  // waits for what the keys after it did
    int bells;                           // the run's bells
};

const std::string BIG_CHARS = printable_text(BIG);  // a whole number of pages: the cursor ends at cell 0

const after_case AFTER_CASES[] = {
    {"quit_at_the_prompt", "", BIG_CHARS, "Q", [](fixture& t) { return t.s.wait_exit() && t.s.exit_status() == 0; },
     1},
    {"arrows_and_a_byte_in_the_ascii_editor", "e", BIG_CHARS,
     key_bytes(key::down) + key_bytes(key::right) + key_bytes(key::f1) + key_bytes(key::backspace) + "Z" + CTRL_E +
         "W",
     [](fixture& t) {
         bytes want = typed_page(t.original, char_values(BIG_CHARS));
         want[17] = 'Z';
         want.insert(want.end(), t.original.begin() + PAGE, t.original.end());
         return t.s.wait_until([&] { return t.file() == want; });
     },
     0},
    {"arrows_and_a_byte_in_the_hex_editor", "E", digit_text(2 * BIG),
     key_bytes(key::down) + key_bytes(key::right) + key_bytes(key::home) + "5a" + CTRL_E + "W",
     [](fixture& t) {
         bytes want = typed_page(t.original, digit_values(digit_text(2 * BIG)));
         want[17] = 0x5A;
         want.insert(want.end(), t.original.begin() + PAGE, t.original.end());
         return t.s.wait_until([&] { return t.file() == want; });
     },
     0},
    // The line is full: three characters taken back and typed again make it the same.
    {"backspaces_and_enter_in_a_line", "F", printable_text(BIG),
     "\x7f" + key_bytes(key::backspace) + key_bytes(key::ctrl_h) + printable_text(LINE_ROOM).substr(LINE_ROOM - 3) +
         "\r",
     [](fixture& t) { return t.page_at(TEXT_AT); }, 1},
};

void PrintTo(const after_case& c, std::ostream* os)
{
    *os << c.name;
}

class KeysAfterABigPaste : public ::testing::TestWithParam<after_case> {};

TEST_P(KeysAfterABigPaste, AreKeys)
{
    const after_case& c = GetParam();
    fixture t(paste_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(c.open + pasted(c.text) + c.after);
    ASSERT_TRUE(c.done(t)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), c.bells) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Pastes, KeysAfterABigPaste, ::testing::ValuesIn(AFTER_CASES),
                         [](const ::testing::TestParamInfo<after_case>& row) { return row.param.name; });

// At the prompt a paste is passed over in large reads: a read for every byte, as curses
// reads, would make as many reads as the paste has bytes.
TEST(BigPasteAtThePrompt, IsReadInLargeReads)
{
    fixture t(paste_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    const std::optional<std::uint64_t> before = reads_made(t.s.pid());
    ASSERT_TRUE(before) << "no count of the program's reads";
    const std::string text = printable_text(4 * BIG);
    t.press(pasted(text));
    ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Invalid Command !")) << t.s.dump();
    const std::optional<std::uint64_t> after = reads_made(t.s.pid());
    ASSERT_TRUE(after);
    EXPECT_LT((*after - *before) * 16, text.size()) << *after - *before << " reads for a paste of " << text.size()
                                                    << " bytes";
    t.press("Q");
    ASSERT_TRUE(t.s.wait_exit()) << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
    EXPECT_EQ(t.file(), t.original);
}

// What a paste costs in system calls: a few for each chunk the terminal hands on, not one
// or more for each byte (as a look at the signals for every key would make), at the
// prompt and in an editor. The shim counts the calls of the whole run, from the start to
// the exit, which take a few hundred.
struct cost_case {
    const char* name;
    std::string open;   // the keys before the paste
    std::string close;  // the keys after it, back at the prompt
};

const cost_case COSTS[] = {
    {"at_the_prompt", "", ""},
    {"in_the_ascii_editor", "e", CTRL_E},
};

void PrintTo(const cost_case& c, std::ostream* os)
{
    *os << c.name;
}

class PasteCost : public ::testing::TestWithParam<cost_case> {};

TEST_P(PasteCost, IsCallsForEachChunkNotForEachByte)
{
    const cost_case& c = GetParam();
    screen::temp_dir logs;
    const std::string log = logs.file("calls");
    std::vector<std::string> env = preload_env({TAV_CALL_COUNT});
    env.push_back("TAV_TEST_CALL_LOG=" + log);
    fixture t(paste_file(), {.env = env});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    const std::string text = printable_text(64 * BIG);
    t.press(c.open + pasted(text) + c.close + "Q");
    ASSERT_TRUE(t.s.wait_exit(LONG_WAIT)) << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
    ASSERT_TRUE(screen::file_exists(log)) << "no count of the calls";
    const bytes count = screen::read_file(log);
    const unsigned long calls = std::stoul(std::string(count.begin(), count.end()));
    EXPECT_LT(calls * 64, text.size()) << calls << " calls in a run with a paste of " << text.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Pastes, PasteCost, ::testing::ValuesIn(COSTS),
                         [](const ::testing::TestParamInfo<cost_case>& row) { return row.param.name; });

// What comes right before a paste's mark never turns its bytes into commands: an X10 mouse
// report's start (ESC [ M, perhaps with the button's byte) is no report when an escape
// comes among its three bytes, so the mark behind it starts the paste, and the paste's W
// and q stay in it. At the prompt and at the notice of a terminal too small, a change not
// yet written is neither written nor lost; the run goes on.
struct before_mark_case {
    const char* name;
    std::string before;  // what comes right before the mark
    std::string text;    // what is pasted
    bool small;          // at the notice of a terminal too small
};

const before_mark_case BEFORE_MARKS[] = {
    {"mouse_start_then_w_at_the_prompt", "\x1b[M", "W", false},
    {"mouse_start_then_q_at_the_prompt", "\x1b[M", "q", false},
    {"mouse_start_and_a_space_then_w_at_the_prompt", "\x1b[M ", "W", false},
    {"mouse_start_and_a_space_then_q_at_the_prompt", "\x1b[M ", "q", false},
    {"mouse_start_then_w_at_the_size_notice", "\x1b[M", "W", true},
    {"mouse_start_then_q_at_the_size_notice", "\x1b[M", "q", true},
    {"mouse_start_and_a_space_then_q_at_the_size_notice", "\x1b[M ", "q", true},
};

void PrintTo(const before_mark_case& c, std::ostream* os)
{
    *os << c.name;
}

class PasteAfterAMouseStart : public ::testing::TestWithParam<before_mark_case> {};

TEST_P(PasteAfterAMouseStart, StaysAPaste)
{
    const before_mark_case& c = GetParam();
    fixture t(paste_file(), {.env = {LONG_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.edits('e', "Z")) << t.s.dump();
    if (c.small) {
        t.s.resize(20, 60);
        ASSERT_TRUE(t.s.wait_for_screen_text("tav needs 79 x 23")) << t.s.dump();
    }
    t.press(c.before + pasted(c.text + "Wq" + c.text));
    // A barrier: the help comes up only once every key before it was read.
    if (c.small)
        t.s.resize(25, 80);
    t.press("?");
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.exited() || t.s.find("Valid Commands are :"); }, LONG_WAIT))
        << t.s.dump();
    ASSERT_FALSE(t.s.exited()) << "a key of the paste ended the run\n" << t.s.dump();
    EXPECT_EQ(t.file(), t.original) << "nothing is written";
    t.press("x");
    ASSERT_TRUE(t.s.wait_until([&] { return t.at_prompt() && t.s.text(DUMP_TOP, CHAR_LEFT, 1) == "Z"; }))
        << "the change not yet written is still on the page\n" << t.s.dump();
    EXPECT_TRUE(t.quit());
    EXPECT_EQ(t.file(), t.original);
}

INSTANTIATE_TEST_SUITE_P(Pastes, PasteAfterAMouseStart, ::testing::ValuesIn(BEFORE_MARKS),
                         [](const ::testing::TestParamInfo<before_mark_case>& row) { return row.param.name; });

// The end mark may come in two reads, its start behind the paste's last read: the paste
// still ends there, and the key behind the mark is a key.
TEST(BigPasteAtThePrompt, EndsAtAMarkThatCameInTwoParts)
{
    fixture t(paste_file(), {.env = {LONG_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.press_read(PASTE_START + printable_text(BIG) + PASTE_END.substr(0, 4))) << t.s.dump();
    t.press(PASTE_END.substr(4) + "Q");
    ASSERT_TRUE(t.s.wait_exit()) << "the Q after the paste was taken for part of it\n" << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
    EXPECT_EQ(t.s.bells(), 1) << t.s.dump();
}

// A resize while a paste comes draws the screen at once, with what the paste typed so far.
TEST(BigPasteAndAResize, DrawsTheEditorAtOnceThoughThePasteIsNotYetIn)
{
    fixture t(paste_file(), {.env = {LONG_ESCAPE_DELAY}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("e");
    ASSERT_TRUE(t.editing(char_spot(0, 0))) << t.s.dump();
    ASSERT_TRUE(t.press_read(PASTE_START + "xyz")) << t.s.dump();
    t.s.resize(30, 100);
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.text(DUMP_TOP, CHAR_LEFT, 3) == "xyz" && t.s.row_trimmed(PROMPT_ROW) == EDIT_PROMPT &&
               t.s.cursor() == char_spot(0, 3);
    })) << t.s.dump();
    t.press("w" + PASTE_END + CTRL_E + "W");
    bytes want = t.original;
    want[0] = 'x';
    want[1] = 'y';
    want[2] = 'z';
    want[3] = 'w';
    ASSERT_TRUE(t.s.wait_until([&] { return t.file() == want; })) << t.s.dump();
}

}  // namespace

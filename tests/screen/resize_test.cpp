// A change of the terminal's size in any mode draws the whole screen again from what the
// program holds, cursor and all; a terminal too small for the layout shows only a notice
// of what it needs, rings at keys, quits with q, and gives the screen back once it fits.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;
using screen::session;

// Everything a user can see: the cells, which of them are reversed, and the cursor.
struct snapshot {
    std::vector<std::string> rows;
    std::set<std::pair<int, int>> reversed;
    std::pair<int, int> cursor;

    bool operator==(const snapshot&) const = default;
};

snapshot take(const session& s)
{
    snapshot shot;
    for (int r = 0; r < s.rows(); ++r) {
        shot.rows.push_back(s.row(r));
        for (int c = 0; c < s.cols(); ++c)
            if (s.attrs(r, c).reverse)
                shot.reversed.insert({r, c});
    }
    shot.cursor = s.cursor();
    return shot;
}

std::string notice(int cols, int rows)
{
    return "tav needs 79 x 23; this terminal is " + std::to_string(cols) + " x " + std::to_string(rows);
}

// The notice on the first row, cut to the width, and not one other cell written.
bool shows_notice_alone(const session& s)
{
    const std::string text = notice(s.cols(), s.rows()).substr(0, static_cast<std::size_t>(s.cols()));
    if (s.row_trimmed(0) != text)
        return false;
    for (int r = 1; r < s.rows(); ++r)
        if (!s.row_trimmed(r).empty())
            return false;
    return s.text(0, 0, static_cast<int>(text.size())) == text;
}

// The file: a pattern, with "abc" at 0x123 and the bytes 10 11 ... 2B at 0x234.
constexpr std::uint32_t WORD_AT = 0x123;
constexpr std::uint32_t BYTES_AT = 0x234;

bytes test_file()
{
    bytes content = screen::pattern_bytes(0x400);
    std::memcpy(content.data() + WORD_AT, "abc", 3);
    for (int k = 0; k < 28; ++k)
        content[BYTES_AT + static_cast<std::size_t>(k)] = static_cast<unsigned char>(0x10 + k);
    return content;
}

std::string hex_bytes_typed()
{
    std::string digits;
    for (int k = 0; k < 28; ++k)
        digits += hex2(static_cast<unsigned>(0x10 + k));
    return digits;  // 56 digits: with the prompt, more than a row
}

struct mode_case {
    const char* name;
    std::string keys;                        // from the first prompt into the mode
    std::function<bool(const session&)> in;  // the mode is shown and waits for a key
    std::string more;                        // keys that go on in the mode afterwards
    std::function<bool(fixture&)> went_on;   // what they must then have done
};

bool prompt_alone(const session& s)
{
    return at_prompt(s) && s.row_trimmed(PROMPT_ROW) == "COMMAND :";
}

const mode_case MODES[] = {
    {"prompt_after_an_edit", "De" + std::string("Hi") + "\x05",
     [](const session& s) { return prompt_alone(s) && s.text(6, 63, 2) == "Hi" && s.attrs(6, 64).reverse; }, "W",
     [](fixture& f) { return f.file()[0] == 'H' && f.file()[1] == 'i'; }},
    {"prompt_with_the_status", "D+",
     [](const session& s) { return at_prompt(s) && s.text(PROMPT_ROW, 55, 24) == status_text(0x20); }, "-",
     [](fixture& f) { return f.page_at(0); }},
    {"ascii_editor", "DeAB", [](const session& s) { return s.cursor() == char_spot(0, 2); }, "C\x05",
     [](fixture& f) { return f.bare_prompt() && f.hex_cell(0, 2) == "43" && f.s.attrs(6, 65).reverse; }},
    {"hex_editor_half_a_byte", "DE4", [](const session& s) { return s.cursor() == digit_spot(0, 0, 1); }, "1",
     [](fixture& f) { return f.hex_cell(0, 0) == "41" && f.cursor_at(digit_spot(0, 1)); }},
    {"text_search_line", "Fab",
     [](const session& s) {
         return s.row_trimmed(PROMPT_ROW) == "String to search : ab" && s.cursor() == std::make_pair(PROMPT_ROW, 21);
     },
     "c\r",
     [](fixture& f) { return f.page_at(WORD_AT); }},
    {"hex_search_line_of_two_rows", "H" + hex_bytes_typed(),
     [](const session& s) { return s.cursor() == std::make_pair(3, 26 + 56 - 80); }, "\r",
     [](fixture& f) { return f.page_at(BYTES_AT) && f.s.row_trimmed(3).empty(); }},
    {"position_line", "S12",
     [](const session& s) {
         return s.row_trimmed(PROMPT_ROW) == "New File Position : 12" && s.cursor() == std::make_pair(PROMPT_ROW, 22);
     },
     "3\r",
     [](fixture& f) { return f.page_at(WORD_AT); }},
    {"help", "D?",
     [](const session& s) {
         return s.text(3, 10, 20) == "Valid Commands are :" && s.text(18, 20, 23) == "Continue with any char.";
     },
     "q",
     [](fixture& f) { return f.page_at(0); }},
};

std::string mode_name(const ::testing::TestParamInfo<mode_case>& info)
{
    return info.param.name;
}

void PrintTo(const mode_case& c, std::ostream* os)
{
    *os << c.name;
}

struct run : fixture {
    run() : fixture(test_file()) {}

    // Into the mode, and the screen as it then stands. What the mode shows can only be
    // there once every one of its keys has been taken.
    snapshot enter(const mode_case& m)
    {
        if (!prompt())
            throw std::runtime_error("no first prompt\n" + s.dump());
        press(m.keys);
        if (!s.wait_until([&] { return m.in(s); }))
            throw std::runtime_error(std::string("the mode does not show: ") + m.name + "\n" + s.dump());
        return take(s);
    }

    // Resizes and waits until the screen answers with cond.
    bool resize_to(int rows, int cols, const std::function<bool()>& cond)
    {
        s.resize(rows, cols);
        return s.wait_until(cond);
    }
};

class ResizeIn : public ::testing::TestWithParam<mode_case> {};

TEST_P(ResizeIn, DrawsTheSameScreenAgainAndTheModeGoesOn)
{
    const mode_case& m = GetParam();
    run t;
    const snapshot before = t.enter(m);
    // Through a size too small, where only the notice stands, so nothing of the old
    // screen can be left; then larger, and back.
    ASSERT_TRUE(t.resize_to(15, 60, [&] { return shows_notice_alone(t.s); })) << t.s.dump();
    ASSERT_TRUE(t.resize_to(30, 100, [&] {
        return t.s.text(0, 0, 15) == "TAV Version 1.3" || t.s.text(3, 10, 20) == "Valid Commands are :";
    })) << t.s.dump();
    ASSERT_TRUE(t.resize_to(25, 80, [&] { return take(t.s) == before; }))
        << "before:\n" << [&] { std::string out; for (auto& r : before.rows) out += r + "|\n"; return out; }()
        << "cursor " << before.cursor.first << "," << before.cursor.second << "\nnow:\n" << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
    t.press(m.more);
    EXPECT_TRUE(t.s.wait_until([&] { return m.went_on(t); })) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Modes, ResizeIn, ::testing::ValuesIn(MODES), mode_name);

struct small_case {
    int rows;
    int cols;
};

struct small_param {
    const mode_case* mode;
    small_case size;
};

std::vector<small_param> small_params()
{
    std::vector<small_param> out;
    for (small_case size : {small_case{15, 60}, small_case{20, 80}, small_case{23, 78}, small_case{22, 79}})
        for (const mode_case& m : MODES)
            out.push_back({&m, size});
    return out;
}

std::string small_name(const ::testing::TestParamInfo<small_param>& info)
{
    return std::string(info.param.mode->name) + "_" + std::to_string(info.param.size.rows) + "x" +
           std::to_string(info.param.size.cols);
}

void PrintTo(const small_param& p, std::ostream* os)
{
    *os << p.mode->name << " " << p.size.rows << "x" << p.size.cols;
}

class TooSmall : public ::testing::TestWithParam<small_param> {};

TEST_P(TooSmall, ShowsOnlyTheNoticeRingsAtKeysAndGivesTheScreenBack)
{
    const small_param& p = GetParam();
    run t;
    const snapshot before = t.enter(*p.mode);
    const bytes file_before = t.file();
    ASSERT_TRUE(t.resize_to(p.size.rows, p.size.cols, [&] { return shows_notice_alone(t.s); })) << t.s.dump();
    // Keys that would act in any mode act in none: each rings, nothing changes. A paste is
    // one key, the q in it no quit.
    const std::string keys[] = {"A", "4", "\r", screen::key_bytes(key::ctrl_e), screen::key_bytes(key::down),
                                "\x1b[200~qW\x05\x1b[201~", "N"};
    int bells = t.s.bells();
    for (const std::string& k : keys) {
        t.press(k);
        ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == bells + 1; })) << t.s.dump();
        bells = t.s.bells();
        EXPECT_TRUE(shows_notice_alone(t.s)) << t.s.dump();
    }
    ASSERT_TRUE(t.resize_to(25, 80, [&] { return take(t.s) == before; })) << t.s.dump();
    EXPECT_EQ(t.file(), file_before);
    t.press(p.mode->more);
    EXPECT_TRUE(t.s.wait_until([&] { return p.mode->went_on(t); })) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Sizes, TooSmall, ::testing::ValuesIn(small_params()), small_name);

struct quit_case {
    const char* key;
    const mode_case* mode;
};

class QuitWhileTooSmall : public ::testing::TestWithParam<quit_case> {};

TEST_P(QuitWhileTooSmall, EndsWithoutWritingAndGivesTheTerminalBack)
{
    run t;
    t.enter(*GetParam().mode);
    const bytes file_before = t.file();
    ASSERT_TRUE(t.resize_to(15, 60, [&] { return shows_notice_alone(t.s); })) << t.s.dump();
    t.press(GetParam().key);
    ASSERT_TRUE(t.s.wait_exit()) << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
    EXPECT_FALSE(t.s.alt_screen());
    EXPECT_EQ(t.file(), file_before) << "nothing typed and not written reaches the file";
}

std::vector<quit_case> quit_cases()
{
    // In the editors and the lines q would otherwise be typed.
    std::vector<quit_case> out;
    for (const char* k : {"q", "Q"})
        for (const mode_case& m : MODES)
            if (std::string(m.name) == "ascii_editor" || std::string(m.name) == "text_search_line" ||
                std::string(m.name) == "prompt_after_an_edit")
                out.push_back({k, &m});
    return out;
}

std::string quit_name(const ::testing::TestParamInfo<quit_case>& info)
{
    return std::string(info.param.key) + "_in_" + info.param.mode->name;
}

void PrintTo(const quit_case& c, std::ostream* os)
{
    *os << c.key << " in " << c.mode->name;
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitWhileTooSmall, ::testing::ValuesIn(quit_cases()), quit_name);

TEST(SmallestSize, IsTheLayoutsOwn)
{
    run t;
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.resize_to(23, 79, [&] { return at_prompt(t.s) && t.s.text(0, 0, 15) == "TAV Version 1.3"; }))
        << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    // One column or one row less is too small.
    ASSERT_TRUE(t.resize_to(23, 78, [&] { return shows_notice_alone(t.s); })) << t.s.dump();
    ASSERT_TRUE(t.resize_to(22, 79, [&] { return shows_notice_alone(t.s); })) << t.s.dump();
    ASSERT_TRUE(t.resize_to(23, 79, [&] { return t.page_at(0); })) << t.s.dump();
    EXPECT_EQ(t.s.row(22), std::string(79, ' ')) << "the message row stands below the dump\n" << t.s.dump();
}

TEST(TooSmallAfterALoad, SendsTheNoticeAloneNotTheScreenFirst)
{
    run t;
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    // The first load draws the whole page: the measure of a full repaint in this run.
    const std::size_t before_load = t.s.raw_output().size();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    const std::size_t repaint = t.s.raw_output().size() - before_load;
    const std::size_t before_resize = t.s.raw_output().size();
    ASSERT_TRUE(t.resize_to(20, 60, [&] { return shows_notice_alone(t.s); })) << t.s.dump();
    // The bell for a key is a barrier: all the program sent for the new size comes before it.
    t.press("x");
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == 1; })) << t.s.dump();
    const std::string sent = t.s.raw_output().substr(before_resize);
    const std::size_t for_the_size = sent.find('\a');
    ASSERT_NE(for_the_size, std::string::npos);
    EXPECT_LT(for_the_size * 4, repaint) << "sent " << for_the_size << " bytes for the notice, a whole page takes "
                                         << repaint;
    EXPECT_EQ(sent.find("TAV Version"), std::string::npos) << "the title was drawn into the small terminal";
}

TEST(TooSmallAtStart, ShowsTheNoticeUntilTheTerminalGrows)
{
    // The terminal is made 60 x 15 just before the program starts; the screen model stays
    // 80 x 25, so the notice shows in its top left corner.
    screen::temp_dir dir;
    const std::string path = dir.file("f.bin");
    screen::write_file(path, test_file());
    session s({"/bin/sh", "-c", "stty rows 15 cols 60 && exec \"$0\" \"$1\"", TAV_BINARY, path});
    ASSERT_TRUE(s.wait_until([&] { return s.row_trimmed(0) == notice(60, 15); })) << s.dump();
    for (int r = 1; r < 25; ++r)
        EXPECT_EQ(s.row_trimmed(r), "") << r << "\n" << s.dump();
    s.resize(25, 80);
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.text(0, 0, 15) == "TAV Version 1.3"; })) << s.dump();
    EXPECT_EQ(s.bells(), 0);
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
}

}  // namespace

// Bytes changed by the editors and not yet written stand out: reverse video in their hex
// and character cells (bold, underline or standout where the terminal has no reverse),
// until W writes them or a load puts the file's bytes back.
#include "tav_fixture.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;

using spot = std::pair<int, int>;

// The screen cells of dump cell k: two hex digits and one character.
std::vector<spot> cells_of(int k)
{
    const int row = DUMP_TOP + k / 16;
    const int column = k % 16;
    return {{row, HEX_LEFT + 3 * column}, {row, HEX_LEFT + 3 * column + 1}, {row, CHAR_LEFT + column}};
}

// Every cell of the screen whose attribute is the one asked about.
std::set<spot> cells_with(const screen::session& s, bool (*has)(const screen::cell_attrs&))
{
    std::set<spot> out;
    for (int r = 0; r < s.rows(); ++r)
        for (int c = 0; c < s.cols(); ++c)
            if (has(s.attrs(r, c)))
                out.insert({r, c});
    return out;
}

bool reversed(const screen::cell_attrs& a)
{
    return a.reverse;
}

bool bold(const screen::cell_attrs& a)
{
    return a.bold;
}

std::set<spot> marks_for(const std::vector<int>& changed)
{
    std::set<spot> out;
    for (int k : changed)
        for (spot sp : cells_of(k))
            out.insert(sp);
    return out;
}

struct tav_run : fixture {
    explicit tav_run(bytes content, std::vector<std::string> env = {})
        : fixture(std::move(content), {.env = std::move(env)})
    {
    }

    // Waits until exactly the cells of the changed bytes carry the attribute.
    bool marks(const std::vector<int>& changed, bool (*has)(const screen::cell_attrs&) = reversed)
    {
        const std::set<spot> want = marks_for(changed);
        return s.wait_until([&] { return cells_with(s, has) == want && at_prompt(); });
    }
};

TEST(Marks, ShowExactlyTheChangedBytesUntilWWritesThem)
{
    bytes content = screen::pattern_bytes(0x400);
    content[0] = 'T';
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    ASSERT_TRUE(t.marks({})) << t.s.dump();
    const auto unmarked_text = t.rows(4, 21);

    // Byte 0 typed as it already is, bytes 1 and 2 changed; in hex, byte 0x22 changed and
    // byte 0xFF half-typed.
    ASSERT_TRUE(t.edits('e', "Txy")) << t.s.dump();
    ASSERT_TRUE(t.marks({1, 2})) << t.s.dump();
    ASSERT_TRUE(t.edits('E', repeat(key::down, 2) + repeat(key::right, 2) + "5A" + repeat(key::down, 13) +
                                 repeat(key::right, 12) + "9"))
        << t.s.dump();
    ASSERT_TRUE(t.marks({1, 2, 0x22, 0xFF})) << t.s.dump();
    // The characters are what they would be without the marks.
    bytes page(content.begin(), content.begin() + 256);
    page[1] = 'x';
    page[2] = 'y';
    page[0x22] = 0x5A;
    page[0xFF] = 0x90;
    EXPECT_EQ(t.rows(4, 24), page_rows(0, page, 256)) << t.s.dump();

    t.press("W");
    ASSERT_TRUE(t.marks({})) << t.s.dump();
    EXPECT_EQ(t.rows(4, 24), page_rows(0, page, 256)) << t.s.dump();
    EXPECT_NE(t.rows(4, 21), unmarked_text);
}

struct load_case {
    const char* name;
    std::string keys;     // a command that loads a page
};

const load_case LOAD_CASES[] = {
    {"D", "D"},
    {"N", "N"},
    {"plus", "+"},
    {"S", "S0\r"},
    {"F", "Fzz\r"},  // two equal bytes in a row are nowhere in the file: past the end
};

class MarksGoWithALoad : public ::testing::TestWithParam<load_case> {};

TEST_P(MarksGoWithALoad, AndTheFileIsUnchanged)
{
    const bytes content = screen::pattern_bytes(0x400);
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.edits('e', "abc")) << t.s.dump();
    ASSERT_TRUE(t.marks({0, 1, 2})) << t.s.dump();
    t.press(GetParam().keys);
    ASSERT_TRUE(t.marks({})) << t.s.dump();
    // Back at the edited page, it is the file's again.
    t.press("S0\r");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    ASSERT_TRUE(t.marks({})) << t.s.dump();
    EXPECT_EQ(t.hex_cell(0, 0), hex2(content[0])) << t.s.dump();
    EXPECT_EQ(t.file(), content);
}

std::string load_name(const ::testing::TestParamInfo<load_case>& info)
{
    return info.param.name;
}

void PrintTo(const load_case& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Commands, MarksGoWithALoad, ::testing::ValuesIn(LOAD_CASES), load_name);

bool underlined(const screen::cell_attrs& a)
{
    return a.underline;
}

bool any_attribute(const screen::cell_attrs& a)
{
    return a.reverse || a.bold || a.underline;
}

// A terminal with fewer ways to make a cell stand out: an xterm description with some
// taken away (sgr too, so that only the capabilities left set attributes).
struct fallback_case {
    const char* name;
    const char* taken;                          // the capabilities taken away
    bool (*has)(const screen::cell_attrs&);     // how the marks show; null: not at all
};

const fallback_case FALLBACKS[] = {
    {"bold_without_reverse", "rev@, smso@, rmso@, sgr@", bold},
    {"underline_without_reverse_or_bold", "rev@, bold@, smso@, rmso@, sgr@", underlined},
    // Standout on an xterm is the sequence for reverse video, and shows as that.
    {"standout_without_reverse_bold_or_underline", "rev@, bold@, smul@, rmul@, sgr@", reversed},
    {"nothing_to_mark_with", "rev@, bold@, smul@, rmul@, smso@, rmso@, sgr@", nullptr},
};

void PrintTo(const fallback_case& c, std::ostream* os)
{
    *os << c.name;
}

class MarksFallBack : public ::testing::TestWithParam<fallback_case> {};

TEST_P(MarksFallBack, ToWhatTheTerminalHas)
{
    const fallback_case& c = GetParam();
    screen::temp_dir terminfo;
    const std::string source = terminfo.file("fewer.src");
    const std::string text = std::string("xterm-fewer|xterm with fewer attributes,\n\t") + c.taken + ", use=xterm,\n";
    screen::write_file(source, bytes(text.begin(), text.end()));
    const std::string compile = "tic -x -o '" + terminfo.path + "' '" + source + "' 2>/dev/null";
    int status = std::system(compile.c_str());
    if (status != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "tic could not compile a terminal description here";

    tav_run t(screen::pattern_bytes(0x100), {"TERMINFO=" + terminfo.path, "TERM=xterm-fewer"});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.edits('e', "ab")) << t.s.dump();
    ASSERT_EQ(t.s.text(DUMP_TOP, CHAR_LEFT, 2), "ab") << t.s.dump();
    if (c.has == nullptr) {
        EXPECT_TRUE(cells_with(t.s, any_attribute).empty()) << t.s.dump();
        return;
    }
    ASSERT_TRUE(t.marks({0, 1}, c.has)) << t.s.dump();
    for (auto other : {reversed, bold, underlined}) {
        if (other != c.has) {
            EXPECT_TRUE(cells_with(t.s, other).empty()) << t.s.dump();
        }
    }
    t.press("W");
    ASSERT_TRUE(t.marks({}, c.has)) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Terminals, MarksFallBack, ::testing::ValuesIn(FALLBACKS),
                         [](const ::testing::TestParamInfo<fallback_case>& p) { return std::string(p.param.name); });

}  // namespace

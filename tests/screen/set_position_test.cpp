// S and s: the page moves to a position typed in hexadecimal on the prompt row.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::session;

constexpr const char* S_PROMPT = "New File Position : ";
constexpr int S_PROMPT_LEN = 20;
constexpr int LINE_MAX_CHARS = 59;  // the most the position line takes

// Rows 4 to 24 as they must read (trimmed) with the bytes of page shown at pos.
std::vector<std::string> dump_rows(std::uint32_t pos, const bytes& page)
{
    std::vector<std::string> rows = page_rows(pos, page, page.size());
    for (std::string& row : rows)
        row = trimmed(row);
    return rows;
}

std::string with_keys_shown(const std::string& typed)
{
    std::string shown;
    for (char c : typed) {
        if (c == '\x7f')
            shown += "<DEL>";
        else
            shown += c;
    }
    return "\"" + shown + "\"";
}

// One run of tav on a file of its own.
struct tav_run : fixture {
    explicit tav_run(bytes content) : fixture(std::move(content)) {}

    // The command loop waits again with the page at pos, as loaded from content, on the screen,
    // and the prompt row holds the command prompt and the position status only.
    bool shows_page_at(std::uint32_t pos, const bytes& content)
    {
        const std::vector<std::string> want = dump_rows(pos, page_of(content, pos));
        const std::string prompt_row = command_row(pos);
        return s.wait_until([&] {
            if (s.cursor() != std::make_pair(2, 10) || s.row_trimmed(2) != prompt_row)
                return false;
            if (!s.row_trimmed(1).empty() || !s.row_trimmed(3).empty())
                return false;
            for (int r = 4; r < 25; ++r) {
                if (s.row_trimmed(r) != want[static_cast<std::size_t>(r - 4)])
                    return false;
            }
            return true;
        });
    }

    // Presses the key and waits for the position prompt alone on the prompt row.
    bool opens_prompt(char command)
    {
        s.send(std::string(1, command));
        return s.wait_until([&] {
            return s.row_trimmed(2) == trimmed(S_PROMPT) && s.cursor() == std::make_pair(2, S_PROMPT_LEN);
        });
    }

    // Types the characters and waits until the echo after the prompt reads echo.
    bool types(const std::string& typed, const std::string& echo)
    {
        s.send(typed);
        return s.wait_until([&] {
            return s.row_trimmed(2) == trimmed(S_PROMPT + echo) &&
                   s.cursor() == std::make_pair(2, S_PROMPT_LEN + static_cast<int>(echo.size()));
        });
    }

    // Moves the page with a whole position line and waits for the page at pos.
    bool moves_to(const std::string& typed, std::uint32_t pos, const bytes& content)
    {
        if (!opens_prompt('S') || !types(typed, typed))
            return false;
        s.send("\r");
        return shows_page_at(pos, content);
    }
};

bytes other_content(std::size_t n)
{
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(0xFF - screen::pattern_byte(i + 77));
    return b;
}

// --- The typed line and the position it gives --------------------------------------------

struct line_case {
    const char* name;
    std::string typed;  // the keys sent at the prompt, Enter not included
    std::string echo;   // what they leave after the prompt
    std::uint32_t pos;  // the position afterwards, the page being at 200 before
};

const line_case LINE_CASES[] = {
    {"Hundred", "100", "100", 0x100},
    {"MixedCase", "1a2B", "1a2B", 0x1A2B},
    {"Zero", "0", "0", 0},
    {"EmptyLine", "", "", 0x200},
    {"Blanks", "   ", "   ", 0x200},
    {"LetterBeyondF", "g1", "g1", 0x200},
    {"UpperLetterBeyondF", "Z12", "Z12", 0x200},
    {"RestIgnored", "12zz", "12zz", 0x12},
    {"LeadingBlanks", "  3f", "  3f", 0x3F},
    {"BackspaceErases", "19\x7f" "3", "13", 0x13},
};

void PrintTo(const line_case& c, std::ostream* os)
{
    *os << with_keys_shown(c.typed);
}

class SetPositionLine : public ::testing::TestWithParam<std::tuple<char, line_case>> {};

TEST_P(SetPositionLine, MovesThePageToTheTypedNumberAndReloadsIt)
{
    const char command = std::get<0>(GetParam());
    const line_case& c = std::get<1>(GetParam());
    SCOPED_TRACE(std::string(1, command) + " then " + with_keys_shown(c.typed));
    const bytes first = screen::pattern_bytes(8192);
    tav_run t(first);
    session& s = t.s;
    ASSERT_TRUE(t.prompt()) << s.dump();
    s.send("NN");
    ASSERT_TRUE(t.shows_page_at(0x200, first)) << s.dump();

    ASSERT_TRUE(t.opens_prompt(command)) << s.dump();
    ASSERT_TRUE(t.types(c.typed, c.echo)) << s.dump();
    // Changed on disk under the prompt: whatever the position, the page shown next is read anew.
    const bytes second = other_content(8192);
    screen::write_file(t.path, second);
    s.send("\r");
    ASSERT_TRUE(t.shows_page_at(c.pos, second)) << s.dump();
    EXPECT_EQ(s.bells(), 0) << s.dump();
    EXPECT_EQ(screen::read_file(t.path), second);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SetPositionLine, ::testing::Combine(::testing::Values('S', 's'), ::testing::ValuesIn(LINE_CASES)),
    [](const ::testing::TestParamInfo<SetPositionLine::ParamType>& p) {
        return std::string(std::get<0>(p.param) == 'S' ? "Upper_" : "Lower_") + std::get<1>(p.param).name;
    });

// --- Negative positions ----------------------------------------------------------------

struct negative_case {
    const char* name;
    std::string typed;
    std::uint32_t shown;  // the status, as 32 unsigned bits
};

const negative_case NEGATIVE_CASES[] = {
    {"TopBitSetInHex", "FFFFFFF0", 0xFFFFFFF0},
    {"MinusSign", "-10", 0xFFFFFFF0},
    {"MinusOne", "-1", 0xFFFFFFFF},
    {"Lowest", "80000000", 0x80000000},
};

void PrintTo(const negative_case& c, std::ostream* os)
{
    *os << with_keys_shown(c.typed);
}

class SetPositionNegative : public ::testing::TestWithParam<negative_case> {};

TEST_P(SetPositionNegative, LoadsNothingAndNeitherWriteNorEditorsTouchTheFile)
{
    const negative_case& c = GetParam();
    const bytes content = screen::pattern_bytes(1024);
    tav_run t(content);
    session& s = t.s;
    ASSERT_TRUE(t.prompt()) << s.dump();
    // A full page in the buffer first, so a write at the wrong place would have bytes to put.
    s.send("D");
    ASSERT_TRUE(t.shows_page_at(0, content)) << s.dump();

    ASSERT_TRUE(t.moves_to(c.typed, c.shown, content)) << s.dump();
    // The header and the address of the first row, nothing else.
    EXPECT_EQ(s.row_trimmed(6), hex8(c.shown)) << s.dump();
    for (int r = 7; r < 25; ++r)
        EXPECT_EQ(s.row_trimmed(r), "") << "row " << r << "\n" << s.dump();

    s.send("W");
    ASSERT_TRUE(t.edits('e', "xyz")) << s.dump();
    EXPECT_EQ(s.row_trimmed(6), hex8(c.shown)) << s.dump();
    ASSERT_TRUE(t.edits('E', "4142")) << s.dump();
    EXPECT_EQ(s.row_trimmed(6), hex8(c.shown)) << s.dump();
    s.send("W");
    // The prompt shows only once both writes are done.
    ASSERT_TRUE(t.opens_prompt('S')) << s.dump();
    EXPECT_EQ(screen::read_file(t.path), content);
    EXPECT_EQ(s.bells(), 0) << s.dump();
    EXPECT_EQ(s.row_trimmed(24), "") << s.dump();

    // Back at 0 the file's own bytes show, none of the edits.
    ASSERT_TRUE(t.types("0", "0")) << s.dump();
    s.send("\r");
    ASSERT_TRUE(t.shows_page_at(0, content)) << s.dump();
}

INSTANTIATE_TEST_SUITE_P(Positions, SetPositionNegative, ::testing::ValuesIn(NEGATIVE_CASES),
                         [](const ::testing::TestParamInfo<negative_case>& p) { return std::string(p.param.name); });

// --- At and past the end of the file ---------------------------------------------------

struct end_case {
    const char* name;
    std::string typed;
    std::uint32_t pos;
};

const end_case END_CASES[] = {
    {"LastBytes", "120", 0x120},     // 12 bytes left
    {"AtTheEnd", "12C", 0x12C},      // the file is 12C bytes long
    {"PastTheEnd", "1000", 0x1000},
    {"HighestPosition", "7FFFFFFF", 0x7FFFFFFF},
};

void PrintTo(const end_case& c, std::ostream* os)
{
    *os << with_keys_shown(c.typed);
}

class SetPositionEnd : public ::testing::TestWithParam<end_case> {};

TEST_P(SetPositionEnd, IsAcceptedAndShowsWhatIsThere)
{
    const end_case& c = GetParam();
    const bytes content = screen::pattern_bytes(0x12C);
    tav_run t(content);
    session& s = t.s;
    ASSERT_TRUE(t.prompt()) << s.dump();
    s.send("D");
    ASSERT_TRUE(t.shows_page_at(0, content)) << s.dump();

    ASSERT_TRUE(t.moves_to(c.typed, c.pos, content)) << s.dump();
    if (c.pos >= content.size()) {
        EXPECT_EQ(s.row_trimmed(6), hex8(c.pos)) << s.dump();
        EXPECT_EQ(s.row_trimmed(7), "") << s.dump();
    }
    // A write-back there puts no byte anywhere: the file keeps its bytes and its length.
    s.send("W");
    ASSERT_TRUE(t.opens_prompt('S')) << s.dump();
    EXPECT_EQ(screen::read_file(t.path), content);
    EXPECT_EQ(s.bells(), 0) << s.dump();
}

INSTANTIATE_TEST_SUITE_P(Positions, SetPositionEnd, ::testing::ValuesIn(END_CASES),
                         [](const ::testing::TestParamInfo<end_case>& p) { return std::string(p.param.name); });

// --- The length of the line ------------------------------------------------------------

TEST(SetPosition, RefusesCharactersPastTheLineAndLetsNoneThroughToTheCommands)
{
    const bytes content = screen::pattern_bytes(8192);
    tav_run t(content);
    session& s = t.s;
    ASSERT_TRUE(t.prompt()) << s.dump();
    s.send("D");
    ASSERT_TRUE(t.shows_page_at(0, content)) << s.dump();

    const std::string line = std::string(LINE_MAX_CHARS - 4, '0') + "1a2B";
    ASSERT_TRUE(t.opens_prompt('S')) << s.dump();
    ASSERT_TRUE(t.types(line, line)) << s.dump();
    // Each extra key is refused with the bell; a hex digit among them would change the number,
    // and any of them reaching the command loop would be no command.
    s.send("7z7");
    ASSERT_TRUE(s.wait_until([&] { return s.bells() == 3; })) << s.dump();
    EXPECT_EQ(s.row_trimmed(2), S_PROMPT + line) << s.dump();
    EXPECT_EQ(s.row_trimmed(3), "") << s.dump();

    s.send("\r");
    ASSERT_TRUE(t.shows_page_at(0x1A2B, content)) << s.dump();
    // A key let through would show its message before the next command's page.
    bool message_seen = false;
    s.send("N");
    ASSERT_TRUE(s.wait_until([&] {
        message_seen = message_seen || s.row_trimmed(24) == "Invalid Command !";
        return s.row_trimmed(2) == command_row(0x1B2B) && s.cursor() == std::make_pair(2, 10);
    })) << s.dump();
    EXPECT_FALSE(message_seen);
    ASSERT_TRUE(t.shows_page_at(0x1B2B, content)) << s.dump();
    EXPECT_EQ(s.bells(), 3) << s.dump();
}

TEST(SetPosition, FirstUseLoadsTheFirstPageWhenNothingIsTyped)
{
    const bytes content = screen::pattern_bytes(600);
    tav_run t(content);
    session& s = t.s;
    ASSERT_TRUE(t.prompt()) << s.dump();
    ASSERT_TRUE(t.opens_prompt('s')) << s.dump();
    s.send("\r");
    ASSERT_TRUE(t.shows_page_at(0, content)) << s.dump();
    EXPECT_EQ(s.bells(), 0) << s.dump();
}

}  // namespace

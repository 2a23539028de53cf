// S and s: the page moves to a position typed in hexadecimal on the prompt row.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using screen::session;
using bytes = std::vector<unsigned char>;

constexpr const char* S_PROMPT = "New File Position : ";
constexpr int S_PROMPT_LEN = 20;
constexpr int LINE_MAX_CHARS = 59;  // the most the position line takes

std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string hex8(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    return text;
}

// The prompt row once the command loop waits again after a load at pos.
std::string prompt_row_after_load(std::uint32_t pos)
{
    std::string row = "COMMAND : ";
    row.resize(55, ' ');
    return row + "Rel. Position : " + hex8(pos);
}

// The bytes a load at pos finds in content: none at a negative position or past the end.
bytes page_at(const bytes& content, std::uint32_t pos)
{
    if (static_cast<std::int32_t>(pos) < 0 || pos >= content.size())
        return {};
    std::size_t end = std::min<std::size_t>(content.size(), pos + std::size_t{256});
    return bytes(content.begin() + pos, content.begin() + static_cast<std::ptrdiff_t>(end));
}

// Rows 4 to 24 as they must read (trimmed) with the page of page_bytes shown at pos.
std::vector<std::string> dump_rows(std::uint32_t pos, const bytes& page)
{
    std::vector<std::string> rows;
    std::string header = " ADDRESS   ";
    for (int j = 0; j < 16; ++j) {
        header += " 0";
        header += "0123456789ABCDEF"[(pos + static_cast<unsigned>(j)) & 0xF];
    }
    rows.push_back(header + "      ASCII");
    rows.push_back(std::string(79, '='));
    bool ended = false;
    for (int r = 0; r < 16; ++r) {
        std::size_t first = static_cast<std::size_t>(r) * 16;
        if (ended) {
            rows.emplace_back();
            continue;
        }
        std::string line(80, ' ');
        line.replace(0, 8, hex8(pos + static_cast<std::uint32_t>(first)));
        for (std::size_t j = 0; j < 16 && first + j < page.size(); ++j) {
            unsigned char b = page[first + j];
            char cell[4];
            std::snprintf(cell, sizeof cell, "%02X", b);
            line.replace(12 + 3 * j, 2, cell);
            line[63 + j] = b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
        }
        rows.push_back(trimmed(line));
        ended = first + 16 > page.size();
    }
    rows.emplace_back();  // rows 22 to 24: nothing of a page, and no message
    rows.emplace_back();
    rows.emplace_back();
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
struct tav_run {
    screen::temp_dir dir;
    std::string path;
    session s;

    explicit tav_run(const bytes& content) : path(prepare(dir, content)), s({TAV_BINARY, path}) {}

    static std::string prepare(const screen::temp_dir& d, const bytes& content)
    {
        std::string p = d.file("data.bin");
        screen::write_file(p, content);
        return p;
    }

    bool at_command_prompt()
    {
        return s.wait_until([&] {
            return s.text(2, 0, 10) == "COMMAND : " && s.cursor() == std::make_pair(2, 10);
        });
    }

    // The command loop waits again with the page at pos, as loaded from content, on the screen,
    // and the prompt row holds the command prompt and the position status only.
    bool shows_page_at(std::uint32_t pos, const bytes& content)
    {
        const std::vector<std::string> want = dump_rows(pos, page_at(content, pos));
        const std::string prompt_row = prompt_row_after_load(pos);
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

    // Runs one editor, types keys into it and ends it; the prompt row is left with the
    // command prompt alone.
    bool edits(char editor, const std::string& keys)
    {
        s.send(std::string(1, editor));
        if (!s.wait_for_text(2, 0, "End editing with ^E"))
            return false;
        s.send(keys);
        s.send_key(screen::key::ctrl_e);
        return s.wait_until(
            [&] { return s.row_trimmed(2) == "COMMAND :" && s.cursor() == std::make_pair(2, 10); });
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
    ASSERT_TRUE(t.at_command_prompt()) << s.dump();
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
    ASSERT_TRUE(t.at_command_prompt()) << s.dump();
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
    ASSERT_TRUE(t.at_command_prompt()) << s.dump();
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
    ASSERT_TRUE(t.at_command_prompt()) << s.dump();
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
        return s.row_trimmed(2) == prompt_row_after_load(0x1B2B) && s.cursor() == std::make_pair(2, 10);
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
    ASSERT_TRUE(t.at_command_prompt()) << s.dump();
    ASSERT_TRUE(t.opens_prompt('s')) << s.dump();
    s.send("\r");
    ASSERT_TRUE(t.shows_page_at(0, content)) << s.dump();
    EXPECT_EQ(s.bells(), 0) << s.dump();
}

}  // namespace

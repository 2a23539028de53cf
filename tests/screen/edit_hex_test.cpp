// The hex editor (key E) on a real terminal: the two digits of a cell and the keys between
// them. What it shares with the ASCII editor (loading, the cursor's moves, the keys it
// ignores, short and empty pages, what W writes) runs for both in edit_test.cpp.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;
using screen::key_bytes;

// One run of the program on a file of its own.
struct tav_run : fixture {
    explicit tav_run(std::vector<unsigned char> content)
        : fixture(std::move(content), {.name = "page.bin", .env = {"ESCDELAY=25"}})
    {
    }

    // E at the prompt: the editor's prompt alone on its row, the cursor on the first digit
    // of cell (0, 0).
    bool start_editor()
    {
        s.send("E");
        return editing(digit_spot(0, 0));
    }

};

std::vector<unsigned char> page_file(std::size_t n = 512)
{
    return screen::pattern_bytes(n);
}

TEST(HexEditor, FirstDigitGoesInAtOnceAndTheSecondCompletesTheByte)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    const std::vector<std::string> before = t.rows();

    t.s.send("4");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 0, 1))) << t.s.dump();
    ASSERT_TRUE(t.shows(0, 0, 0x40)) << t.s.dump();
    EXPECT_EQ(t.rows(), with_cell(before, 0, 0, 0x40)) << t.s.dump();

    t.s.send("1");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 1))) << t.s.dump();
    ASSERT_TRUE(t.shows(0, 0, 0x41)) << t.s.dump();
    EXPECT_EQ(t.char_cell(0, 0), U'A');
    EXPECT_EQ(t.rows(), with_cell(before, 0, 0, 0x41)) << t.s.dump();
}

TEST(HexEditor, DigitPairsOfEitherCase)
{
    struct pair_case {
        const char* typed;
        unsigned char byte;
    };
    const pair_case cases[] = {
        {"af", 0xAF}, {"AF", 0xAF}, {"aF", 0xAF}, {"00", 0x00}, {"99", 0x99}, {"f0", 0xF0},
        {"0f", 0x0F}, {"Bc", 0xBC}, {"7e", 0x7E}, {"20", 0x20}, {"ff", 0xFF}, {"5d", 0x5D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed ") + c.typed);
        tav_run t(page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        const std::vector<std::string> before = t.rows();
        const int bells = t.s.bells();
        t.s.send(c.typed);
        ASSERT_TRUE(t.cursor_at(digit_spot(0, 1))) << t.s.dump();
        ASSERT_TRUE(t.shows(0, 0, c.byte)) << t.s.dump();
        EXPECT_EQ(t.rows(), with_cell(before, 0, 0, c.byte)) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells);
    }
}

// The key after a first digit 7, at a cell that held FF: the cell keeps 70 in every case.
struct second_key_case {
    const char* name;
    std::string bytes;
    int row, column, digit;  // where the cursor ends
    int bells;               // bells it rings
};

TEST(HexEditor, KeyOtherThanADigitAfterTheFirstLeavesTheCellAtFirstTimesSixteen)
{
    const second_key_case cases[] = {
        {"Right", key_bytes(key::right), 0, 1, 0, 0},
        {"Down", key_bytes(key::down), 1, 0, 0, 0},
        {"Left in column 0", key_bytes(key::left), 0, 0, 0, 1},
        {"Up in row 0", key_bytes(key::up), 0, 0, 0, 1},
        {"G", "G", 0, 0, 0, 0},
        {"g", "g", 0, 0, 0, 0},
        {"space", " ", 0, 0, 0, 0},
        {"NUL", std::string(1, '\0'), 0, 0, 0, 0},
        {"Enter", key_bytes(key::enter), 0, 0, 0, 0},
        {"Backspace", key_bytes(key::backspace), 0, 0, 0, 0},
        {"Tab", key_bytes(key::tab), 0, 0, 0, 0},
        {"Escape", key_bytes(key::escape), 0, 0, 0, 0},
        {"F1", key_bytes(key::f1), 0, 0, 0, 0},
        {"Page Down", key_bytes(key::page_down), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> content = page_file();
        content[0] = 0xFF;
        tav_run t(content);
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        const std::vector<std::string> before = t.rows();
        const int bells = t.s.bells();

        t.s.send("7");
        ASSERT_TRUE(t.cursor_at(digit_spot(0, 0, 1))) << t.s.dump();
        t.s.send(c.bytes);
        ASSERT_TRUE(t.cursor_at(digit_spot(c.row, c.column, c.digit))) << t.s.dump();
        ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == bells + c.bells; })) << t.s.dump();
        EXPECT_EQ(t.rows(), with_cell(before, 0, 0, 0x70)) << t.s.dump();

        // The next digit starts a cell afresh where the cursor stands.
        t.s.send("3C");
        ASSERT_TRUE(t.shows(c.row, c.column, 0x3C)) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells + c.bells);
        if (c.row != 0 || c.column != 0) {
            EXPECT_EQ(t.hex_cell(0, 0), "70");
        }
    }
}

TEST(HexEditor, CtrlEAfterTheFirstDigitEndsWithTheCellAtFirstTimesSixteen)
{
    std::vector<unsigned char> content = page_file();
    content[0] = 0xFF;
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    const std::vector<std::string> before = t.rows();
    t.s.send("7");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 0, 1))) << t.s.dump();
    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    const std::vector<std::string> changed = with_cell(before, 0, 0, 0x70);
    EXPECT_EQ(t.rows(DUMP_TOP, DUMP_TOP + 15), std::vector(changed.begin() + DUMP_TOP, changed.begin() + DUMP_TOP + 16))
        << t.s.dump();
    EXPECT_EQ(t.char_cell(0, 0), U'p');
    EXPECT_EQ(screen::read_file(t.path), t.original);

    // The half-typed byte is the page's, which a later use of either editor keeps.
    for (const char editor : {'e', 'E'}) {
        SCOPED_TRACE(std::string("then ") + editor);
        t.s.send(std::string(1, editor));
        ASSERT_TRUE(t.editing(editor == 'e' ? char_spot(0, 0) : digit_spot(0, 0))) << t.s.dump();
        EXPECT_EQ(t.rows(DUMP_TOP, DUMP_TOP + 15),
                  std::vector(changed.begin() + DUMP_TOP, changed.begin() + DUMP_TOP + 16))
            << "the page was read again\n" << t.s.dump();
        t.s.send_key(key::ctrl_e);
        ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    }

    t.s.send("W");
    ASSERT_TRUE(t.quit()) << t.s.dump();
    std::vector<unsigned char> expected = t.original;
    expected[0] = 0x70;
    EXPECT_EQ(screen::read_file(t.path), expected);
}

TEST(HexEditor, NonDigitBetweenDigitsSendsTheCursorBackToTheFirstDigit)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    t.s.send("7");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 0, 1))) << t.s.dump();
    ASSERT_TRUE(t.shows(0, 0, 0x70)) << t.s.dump();
    t.s.send("G");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 0))) << t.s.dump();
    EXPECT_EQ(t.hex_cell(0, 0), "70");
    t.s.send("3");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 0, 1))) << t.s.dump();
    ASSERT_TRUE(t.shows(0, 0, 0x30)) << t.s.dump();
    t.s.send("C");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 1))) << t.s.dump();
    ASSERT_TRUE(t.shows(0, 0, 0x3C)) << t.s.dump();
}

}  // namespace

// The hex editor (key E) on a real terminal: loading, the two digits of a cell, the keys
// between them, the cursor's moves, short and empty pages, and what W writes.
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

    // Moves from cell (0, 0) to the cell with the arrows.
    bool go_to(int row, int column)
    {
        s.send(repeat(key::down, row) + repeat(key::right, column));
        return cursor_at(digit_spot(row, column));
    }

    // A cell shows the byte in both columns of the dump.
    bool shows(int row, int column, unsigned char b)
    {
        return s.wait_until([&] {
            return hex_cell(row, column) == hex2(b) && char_cell(row, column) == static_cast<char32_t>(shown_char(b));
        });
    }
};

std::vector<unsigned char> page_file(std::size_t n = 512)
{
    return screen::pattern_bytes(n);
}

// The screen after a cell of `before` came to show the byte b.
std::vector<std::string> with_cell(std::vector<std::string> rows, int row, int column, unsigned char b)
{
    rows[DUMP_TOP + row].replace(HEX_LEFT + 3 * column, 2, hex2(b));
    rows[DUMP_TOP + row][CHAR_LEFT + column] = shown_char(b);
    return rows;
}

TEST(HexEditor, FirstUseLoadsAndShowsThePageAtZero)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    ASSERT_EQ(t.s.row_trimmed(DUMP_TOP), "") << "no page before the first load\n" << t.s.dump();

    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + r), dump_row_trimmed(16u * r, t.original, 16u * r)) << t.s.dump();
    EXPECT_FALSE(t.s.find("Rel. Position").has_value()) << t.s.dump();
}

TEST(HexEditor, LaterUseKeepsThePageAndItsChangesAndStartsAtTheFirstCell)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    const std::vector<std::string> loaded = t.rows();
    // The file changes behind the program's back: a reload would show it.
    screen::write_file(t.path, std::vector<unsigned char>(512, 0x2A));

    t.s.send("41");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 1))) << t.s.dump();
    t.s.send(repeat(key::down, 4) + "7");
    ASSERT_TRUE(t.cursor_at(digit_spot(4, 1, 1))) << t.s.dump();
    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    std::vector<std::string> changed = with_cell(with_cell(loaded, 0, 0, 0x41), 4, 1, 0x70);
    for (int r = DUMP_TOP; r < DUMP_TOP + 16; ++r)
        EXPECT_EQ(t.s.row(r), changed[r]) << t.s.dump();

    // The ASCII editor starts on the same page, at its first cell.
    t.s.send("e");
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.row_trimmed(2) == EDIT_PROMPT && t.s.cursor() == char_spot(0, 0);
    })) << t.s.dump();
    for (int r = DUMP_TOP; r < DUMP_TOP + 16; ++r)
        EXPECT_EQ(t.s.row(r), changed[r]) << "the page was read again\n" << t.s.dump();
    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();

    // And so does E again, back at the first digit of cell (0, 0).
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    for (int r = DUMP_TOP; r < DUMP_TOP + 16; ++r)
        EXPECT_EQ(t.s.row(r), changed[r]) << t.s.dump();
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
    t.s.send("7");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 0, 1))) << t.s.dump();
    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    EXPECT_EQ(t.hex_cell(0, 0), "70");
    EXPECT_EQ(t.char_cell(0, 0), U'p');
    EXPECT_EQ(screen::read_file(t.path), t.original);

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

// Keys ignored at the first digit: nothing stored, no move, no bell. A Right arrow after
// the key shows that the editor still waited at cell (0, 0).
struct ignored_key {
    const char* name;
    std::string bytes;
};

const ignored_key IGNORED_KEYS[] = {
    {"NUL", std::string(1, '\0')},
    {"space", " "},
    {"G", "G"},
    {"g", "g"},
    {"z", "z"},
    {"x", "x"},
    {"!", "!"},
    {"Enter", key_bytes(key::enter)},
    {"Backspace (DEL)", key_bytes(key::backspace)},
    {"Backspace (Ctrl-H)", key_bytes(key::ctrl_h)},
    {"Tab", key_bytes(key::tab)},
    {"Escape", key_bytes(key::escape)},
    {"byte E9", "\xE9"},
    {"byte C1", "\xC1"},
    {"F1", key_bytes(key::f1)},
    {"F5", key_bytes(key::f5)},
    {"F12", key_bytes(key::f12)},
    {"Home", key_bytes(key::home)},
    {"End", key_bytes(key::end)},
    {"Page Up", key_bytes(key::page_up)},
    {"Insert", key_bytes(key::insert)},
    {"Delete", key_bytes(key::del)},
};

TEST(HexEditor, OtherKeysAtTheFirstDigitChangeNothingAndRingNoBell)
{
    for (const auto& k : IGNORED_KEYS) {
        SCOPED_TRACE(k.name);
        tav_run t(page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        const std::vector<std::string> before = t.rows();
        const int bells = t.s.bells();

        t.s.send(k.bytes);
        t.s.send_key(key::right);
        ASSERT_TRUE(t.cursor_at(digit_spot(0, 1))) << t.s.dump();
        EXPECT_EQ(t.rows(), before) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells);
        EXPECT_EQ(t.s.row_trimmed(2), EDIT_PROMPT);
    }
}

TEST(HexEditor, InterruptKeyStoresNothingMovesNothingEndsNothing)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    const std::vector<std::string> before = t.rows();
    const int bells = t.s.bells();

    // At the first digit.
    t.s.send_key(key::ctrl_c);
    t.s.send_key(key::right);
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 1))) << t.s.dump();
    EXPECT_EQ(t.rows(), before) << t.s.dump();

    // Between the two digits: the cell's input goes on.
    t.s.send("4");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 1, 1))) << t.s.dump();
    t.s.send_key(key::ctrl_c);
    t.s.send("1");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 2))) << t.s.dump();
    ASSERT_TRUE(t.shows(0, 1, 0x41)) << t.s.dump();
    EXPECT_EQ(t.rows(), with_cell(before, 0, 1, 0x41)) << t.s.dump();

    // Digits typed ahead of the interrupt key, all in one go, are not lost.
    t.s.send("4" + key_bytes(key::ctrl_c) + "2");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 3))) << t.s.dump();
    ASSERT_TRUE(t.shows(0, 2, 0x42)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), bells);
    EXPECT_FALSE(t.s.exited());

    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    t.s.send("W");
    ASSERT_TRUE(t.quit()) << t.s.dump();
    std::vector<unsigned char> expected = t.original;
    expected[1] = 0x41;
    expected[2] = 0x42;
    EXPECT_EQ(screen::read_file(t.path), expected);
}

TEST(HexEditor, CtrlEEndsAtOnceAndOnlyWWritesTheTypedBytes)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    t.s.send("DEADbeef");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 4))) << t.s.dump();
    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    EXPECT_EQ(t.s.text(DUMP_TOP, HEX_LEFT, 14), "DE AD BE EF " + hex2(t.original[4]));
    EXPECT_EQ(screen::read_file(t.path), t.original) << "the file changed before W";

    t.s.send("W");
    ASSERT_TRUE(t.quit()) << t.s.dump();
    std::vector<unsigned char> expected = t.original;
    expected[0] = 0xDE;
    expected[1] = 0xAD;
    expected[2] = 0xBE;
    expected[3] = 0xEF;
    EXPECT_EQ(screen::read_file(t.path), expected);
}

TEST(HexEditor, TheCursorRunsOnToTheNextRowAndFromTheLastCellToTheFirst)
{
    struct advance_case {
        int row, column;  // where the two digits are typed
        int next_row, next_column;
    };
    const advance_case cases[] = {
        {0, 14, 0, 15}, {0, 15, 1, 0}, {9, 15, 10, 0}, {15, 14, 15, 15}, {15, 15, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "typed at (" << c.row << ", " << c.column << ")");
        tav_run t(page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        ASSERT_TRUE(t.go_to(c.row, c.column)) << t.s.dump();
        t.s.send("5");
        ASSERT_TRUE(t.cursor_at(digit_spot(c.row, c.column, 1))) << t.s.dump();
        t.s.send("e");
        ASSERT_TRUE(t.cursor_at(digit_spot(c.next_row, c.next_column))) << t.s.dump();
        ASSERT_TRUE(t.shows(c.row, c.column, 0x5E)) << t.s.dump();
        EXPECT_EQ(t.s.text(DUMP_TOP, 0, 8), "00000000");
        EXPECT_EQ(t.s.text(DUMP_TOP + 15, 0, 8), "000000F0");
        t.s.send("00");
        ASSERT_TRUE(t.shows(c.next_row, c.next_column, 0x00)) << t.s.dump();
    }
}

TEST(HexEditor, ArrowAtTheEdgeRingsTheBellAndDoesNotMove)
{
    for (const auto& c : EDGE_CASES) {
        SCOPED_TRACE(c.name);
        tav_run t(page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        ASSERT_TRUE(t.go_to(c.row, c.column)) << t.s.dump();
        const std::vector<std::string> before = t.rows();
        const int bells = t.s.bells();

        t.s.send_key(c.arrow);
        ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == bells + 1; })) << t.s.dump();
        t.s.send_key(c.back);
        ASSERT_TRUE(t.cursor_at(digit_spot(c.back_row, c.back_column))) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells + 1);
        EXPECT_EQ(t.rows(), before) << t.s.dump();
    }
}

TEST(HexEditor, ArrowsMoveTheCursorAndRedrawNothing)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    const std::vector<std::string> before = t.rows();
    const int bells = t.s.bells();

    struct step {
        key arrow;
        int row, column;
    };
    const step steps[] = {
        {key::right, 0, 1}, {key::right, 0, 2}, {key::down, 1, 2}, {key::left, 1, 1},
        {key::up, 0, 1}, {key::down, 1, 1},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(testing::Message() << "to (" << st.row << ", " << st.column << ")");
        const std::size_t sent_before = t.s.raw_output().size();
        t.s.send_key(st.arrow);
        ASSERT_TRUE(t.cursor_at(digit_spot(st.row, st.column))) << t.s.dump();
        EXPECT_EQ(t.rows(), before) << t.s.dump();
        // A cursor move takes a few bytes; a redrawn row would take dozens.
        EXPECT_LE(t.s.raw_output().size() - sent_before, 12u);
    }
    EXPECT_EQ(t.s.bells(), bells);
}

struct short_case {
    const char* name;
    std::size_t file_size;
    const char* keys_before;  // at the prompt, before E
    unsigned position;
};

TEST(HexEditor, ShortPageTakesTypingPastItsEndButNeitherShowsNorWritesIt)
{
    const short_case cases[] = {
        {"the last 100 bytes of a file of 356", 356, "N", 0x100},
        {"a file of 100 bytes", 100, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tav_run t(page_file(c.file_size));
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        if (*c.keys_before != '\0') {
            t.s.send(c.keys_before);
            ASSERT_TRUE(t.s.wait_for_text(DUMP_TOP, 0, "00000100")) << t.s.dump();
            ASSERT_TRUE(t.prompt()) << t.s.dump();
        }
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + 5), dump_row_trimmed(c.position + 80, t.original, c.position + 80))
            << t.s.dump();
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + 6), dump_row_trimmed(c.position + 96, t.original, c.position + 96, 4))
            << t.s.dump();
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + 7), "");

        // The last byte of the page, cell (6, 3), is shown and written.
        ASSERT_TRUE(t.go_to(6, 3)) << t.s.dump();
        t.s.send("c3");
        ASSERT_TRUE(t.cursor_at(digit_spot(6, 4))) << t.s.dump();
        ASSERT_TRUE(t.shows(6, 3, 0xC3)) << t.s.dump();

        // From byte 100 on nothing typed shows, the first digit included.
        const std::vector<std::string> before = t.rows();
        t.s.send("9");
        ASSERT_TRUE(t.cursor_at(digit_spot(6, 4, 1))) << t.s.dump();
        t.s.send("9A");
        ASSERT_TRUE(t.cursor_at(digit_spot(6, 5, 1))) << t.s.dump();
        t.s.send(repeat(key::down, 9) + repeat(key::right, 10));
        ASSERT_TRUE(t.cursor_at(digit_spot(15, 15))) << t.s.dump();
        t.s.send("12");
        ASSERT_TRUE(t.cursor_at(digit_spot(0, 0))) << t.s.dump();
        EXPECT_EQ(t.rows(), before) << "a byte past the page's end showed\n" << t.s.dump();

        t.s.send_key(key::ctrl_e);
        ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
        t.s.send("W");
        ASSERT_TRUE(t.quit()) << t.s.dump();
        std::vector<unsigned char> expected = t.original;
        expected[c.position + 99] = 0xC3;
        EXPECT_EQ(screen::read_file(t.path), expected);
    }
}

TEST(HexEditor, PageWithNoBytesShowsNothingTheCursorStillGoesEverywhereAndWWritesNothing)
{
    tav_run t(page_file(100));
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.s.send("N");
    ASSERT_TRUE(t.s.wait_for_text(2, 55, "Rel. Position : 00000100")) << t.s.dump();
    ASSERT_TRUE(t.prompt()) << t.s.dump();

    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    EXPECT_EQ(t.s.row_trimmed(DUMP_TOP), "00000100") << t.s.dump();
    for (int r = DUMP_TOP + 1; r < t.s.rows(); ++r)
        EXPECT_EQ(t.s.row_trimmed(r), "") << "row " << r << "\n" << t.s.dump();
    const std::vector<std::string> before = t.rows();
    const int bells = t.s.bells();

    t.s.send("ab");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 1))) << t.s.dump();
    t.s.send(repeat(key::down, 15) + repeat(key::right, 14));
    ASSERT_TRUE(t.cursor_at(digit_spot(15, 15))) << t.s.dump();
    t.s.send_key(key::right);
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == bells + 1; })) << t.s.dump();
    t.s.send("cd");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 0))) << t.s.dump();
    t.s.send("e");
    ASSERT_TRUE(t.cursor_at(digit_spot(0, 0, 1))) << t.s.dump();
    EXPECT_EQ(t.rows(), before) << t.s.dump();

    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    t.s.send("W");
    ASSERT_TRUE(t.quit()) << t.s.dump();
    EXPECT_EQ(screen::read_file(t.path), t.original);
}

TEST(HexEditor, EachDigitSendsOnlyTheChangedCells)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    ASSERT_TRUE(t.go_to(5, 7)) << t.s.dump();

    std::size_t sent_before = t.s.raw_output().size();
    t.s.send("4");
    ASSERT_TRUE(t.s.wait_until([&] { return t.hex_cell(5, 7) == "40" && t.s.cursor() == digit_spot(5, 7, 1); }))
        << t.s.dump();
    // The changed cell and the cursor moves: well under a hundred bytes, where the
    // whole dump is over a thousand.
    EXPECT_LT(t.s.raw_output().size() - sent_before, 64u) << "after the first digit";

    sent_before = t.s.raw_output().size();
    t.s.send("1");
    ASSERT_TRUE(t.s.wait_until([&] { return t.char_cell(5, 7) == U'A' && t.s.cursor() == digit_spot(5, 8); }))
        << t.s.dump();
    EXPECT_LT(t.s.raw_output().size() - sent_before, 64u) << "after the second digit";
}

}  // namespace

// The ASCII editor (key e) on a real terminal: loading, typing, the cursor's moves,
// the keys it ignores, short and empty pages, and what reaches the file with W.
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

    // e at the prompt: the editor's prompt alone on its row, the cursor on cell (0, 0).
    bool start_editor()
    {
        s.send("e");
        return editing(char_spot(0, 0));
    }

    // Moves from cell (0, 0) to the cell with the arrows.
    bool go_to(int row, int column)
    {
        s.send(repeat(key::down, row) + repeat(key::right, column));
        return cursor_at(char_spot(row, column));
    }
};

std::vector<unsigned char> page_file(std::size_t n = 512)
{
    return screen::pattern_bytes(n);
}

TEST(AsciiEditor, FirstUseLoadsAndShowsThePageAtZero)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    ASSERT_EQ(t.s.row_trimmed(6), "") << "no page before the first load\n" << t.s.dump();

    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + r), dump_row_trimmed(16u * r, t.original, 16u * r)) << t.s.dump();
    EXPECT_EQ(t.s.row_trimmed(4).substr(0, 17), " ADDRESS    00 01");
    // The position status that the load wrote is gone with the rest of the row.
    EXPECT_FALSE(t.s.find("Rel. Position").has_value()) << t.s.dump();
}

TEST(AsciiEditor, LaterUseKeepsThePageAndItsChangesAndStartsAtTheFirstCell)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.s.send("D");
    ASSERT_TRUE(t.s.wait_for_text(2, 55, "Rel. Position : 00000000")) << t.s.dump();
    ASSERT_TRUE(t.s.wait_for_row(DUMP_TOP + 15, dump_row_trimmed(0xF0, t.original, 0xF0))) << t.s.dump();
    const std::vector<std::string> loaded = t.rows();

    // The file changes behind the program's back: a reload would show it.
    std::vector<unsigned char> other(512, 0x2A);
    screen::write_file(t.path, other);

    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    for (int r = DUMP_TOP; r < DUMP_TOP + 16; ++r)
        EXPECT_EQ(t.s.row(r), loaded[r]) << "the page was read again\n" << t.s.dump();

    t.s.send("A");
    ASSERT_TRUE(t.cursor_at(char_spot(0, 1))) << t.s.dump();
    t.s.send(repeat(key::down, 3) + repeat(key::right, 2));
    ASSERT_TRUE(t.cursor_at(char_spot(3, 3))) << t.s.dump();
    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();

    // The hex editor starts on the same page, at its first cell.
    t.s.send("E");
    ASSERT_TRUE(t.s.wait_until([&] {
        return t.s.row_trimmed(2) == EDIT_PROMPT && t.s.cursor() == std::pair(DUMP_TOP, HEX_LEFT);
    })) << t.s.dump();
    EXPECT_EQ(t.hex_cell(0, 0), "41");
    EXPECT_EQ(t.char_cell(0, 0), U'A');
    EXPECT_EQ(t.s.row(DUMP_TOP + 1), loaded[DUMP_TOP + 1]);
    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();

    // And so does e again, back at cell (0, 0).
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    EXPECT_EQ(t.hex_cell(0, 0), "41");
    EXPECT_EQ(t.char_cell(0, 1), loaded[DUMP_TOP][CHAR_LEFT + 1]);
}

TEST(AsciiEditor, TypedCharacterReplacesTheByteAndTheCursorMovesOn)
{
    struct typed_case {
        char typed;
        const char* hex;
    };
    const typed_case cases[] = {
        {'A', "41"}, {'a', "61"}, {'z', "7A"}, {'Z', "5A"}, {' ', "20"},
        {'~', "7E"}, {'0', "30"}, {'%', "25"}, {'!', "21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        tav_run t(page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        const std::vector<std::string> before = t.rows();
        const int bells = t.s.bells();

        t.s.send(std::string(1, c.typed));
        ASSERT_TRUE(t.s.wait_until([&] { return t.hex_cell(0, 0) == c.hex; })) << t.s.dump();
        ASSERT_TRUE(t.cursor_at(char_spot(0, 1))) << t.s.dump();
        EXPECT_EQ(t.char_cell(0, 0), static_cast<char32_t>(c.typed));
        // Nothing else of the screen changes.
        std::vector<std::string> expected = before;
        expected[DUMP_TOP].replace(HEX_LEFT, 2, c.hex);
        expected[DUMP_TOP][CHAR_LEFT] = c.typed;
        EXPECT_EQ(t.rows(), expected) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells);
    }
}

TEST(AsciiEditor, CtrlEEndsAtOnceAndOnlyWWritesTheTypedBytes)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    const std::string typed = "aA ~Zz%";
    t.s.send(typed);
    ASSERT_TRUE(t.cursor_at(char_spot(0, 7))) << t.s.dump();

    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    EXPECT_EQ(t.s.text(DUMP_TOP, CHAR_LEFT, 7), typed);
    EXPECT_EQ(t.s.text(DUMP_TOP, HEX_LEFT, 20), "61 41 20 7E 5A 7A 25");
    // Ctrl-E stored nothing in the cell under the cursor.
    EXPECT_EQ(t.hex_cell(0, 7), hex2(t.original[7]));
    EXPECT_EQ(screen::read_file(t.path), t.original) << "the file changed before W";

    t.s.send("W");
    ASSERT_TRUE(t.quit()) << t.s.dump();
    std::vector<unsigned char> expected = t.original;
    for (std::size_t i = 0; i < typed.size(); ++i)
        expected[i] = static_cast<unsigned char>(typed[i]);
    EXPECT_EQ(screen::read_file(t.path), expected);
}

TEST(AsciiEditor, QuitWithoutWLeavesTheFileAsItWas)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    t.s.send("XYZ");
    ASSERT_TRUE(t.cursor_at(char_spot(0, 3))) << t.s.dump();
    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    ASSERT_TRUE(t.quit()) << t.s.dump();
    EXPECT_EQ(screen::read_file(t.path), t.original);
}

TEST(AsciiEditor, TheCursorRunsOnToTheNextRowAndFromTheLastCellToTheFirst)
{
    struct advance_case {
        int row, column;          // where the character is typed
        int next_row, next_column;
    };
    const advance_case cases[] = {
        {0, 14, 0, 15}, {0, 15, 1, 0}, {7, 15, 8, 0}, {15, 14, 15, 15}, {15, 15, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "typed at (" << c.row << ", " << c.column << ")");
        tav_run t(page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        ASSERT_TRUE(t.go_to(c.row, c.column)) << t.s.dump();
        t.s.send("#");
        ASSERT_TRUE(t.cursor_at(char_spot(c.next_row, c.next_column))) << t.s.dump();
        EXPECT_EQ(t.char_cell(c.row, c.column), U'#');
        EXPECT_EQ(t.hex_cell(c.row, c.column), "23");
        // The page stays where it was.
        EXPECT_EQ(t.s.text(DUMP_TOP, 0, 8), "00000000");
        EXPECT_EQ(t.s.text(DUMP_TOP + 15, 0, 8), "000000F0");
        // And the next character lands in the next cell.
        t.s.send("$");
        ASSERT_TRUE(t.s.wait_until([&] { return t.char_cell(c.next_row, c.next_column) == U'$'; })) << t.s.dump();
    }
}

TEST(AsciiEditor, ArrowAtTheEdgeRingsTheBellAndDoesNotMove)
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
        ASSERT_TRUE(t.cursor_at(char_spot(c.back_row, c.back_column))) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells + 1);
        EXPECT_EQ(t.rows(), before) << t.s.dump();
    }
}

TEST(AsciiEditor, ArrowsMoveTheCursorAndRedrawNothing)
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
        {key::right, 0, 1}, {key::down, 1, 1}, {key::down, 2, 1}, {key::left, 2, 0},
        {key::up, 1, 0}, {key::right, 1, 1}, {key::right, 1, 2},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(testing::Message() << "to (" << st.row << ", " << st.column << ")");
        const std::size_t sent_before = t.s.raw_output().size();
        t.s.send_key(st.arrow);
        ASSERT_TRUE(t.cursor_at(char_spot(st.row, st.column))) << t.s.dump();
        EXPECT_EQ(t.rows(), before) << t.s.dump();
        // A cursor move takes a few bytes; a redrawn row would take dozens.
        EXPECT_LE(t.s.raw_output().size() - sent_before, 12u);
    }
    EXPECT_EQ(t.s.bells(), bells);
}

// Keys the editor ignores: nothing stored, no move, no bell. A Right arrow after the key
// shows that the editor is still waiting at cell (0, 0).
struct ignored_key {
    const char* name;
    std::string bytes;
};

const ignored_key IGNORED_KEYS[] = {
    {"DEL (Backspace)", key_bytes(key::backspace)},
    {"Ctrl-H (Backspace)", key_bytes(key::ctrl_h)},
    {"Enter", key_bytes(key::enter)},
    {"Ctrl-J", "\n"},
    {"Tab", key_bytes(key::tab)},
    {"Escape", key_bytes(key::escape)},
    {"NUL", std::string(1, '\0')},
    {"Ctrl-A", screen::ctrl('a')},
    {"byte E9", "\xE9"},
    {"byte 80", "\x80"},
    {"byte FF", "\xFF"},
    {"F1", key_bytes(key::f1)},
    {"F5", key_bytes(key::f5)},
    {"F12", key_bytes(key::f12)},
    {"Home", key_bytes(key::home)},
    {"End", key_bytes(key::end)},
    {"Page Up", key_bytes(key::page_up)},
    {"Page Down", key_bytes(key::page_down)},
    {"Insert", key_bytes(key::insert)},
    {"Delete", key_bytes(key::del)},
    {"Shift-Tab", key_bytes(key::shift_tab)},
};

TEST(AsciiEditor, OtherKeysChangeNothingAndRingNoBell)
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
        ASSERT_TRUE(t.cursor_at(char_spot(0, 1))) << t.s.dump();
        EXPECT_EQ(t.rows(), before) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells);

        // Still the editor: the next character goes into cell (0, 1).
        t.s.send("k");
        ASSERT_TRUE(t.cursor_at(char_spot(0, 2))) << t.s.dump();
        EXPECT_EQ(t.char_cell(0, 1), U'k');
        EXPECT_EQ(t.s.row_trimmed(2), EDIT_PROMPT);
    }
}

TEST(AsciiEditor, InterruptKeyStoresNothingMovesNothingEndsNothing)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    ASSERT_TRUE(t.go_to(2, 3)) << t.s.dump();
    const std::vector<std::string> before = t.rows();
    const int bells = t.s.bells();

    t.s.send_key(key::ctrl_c);
    t.s.send("q");
    ASSERT_TRUE(t.cursor_at(char_spot(2, 4))) << t.s.dump();
    std::vector<std::string> expected = before;
    expected[DUMP_TOP + 2].replace(HEX_LEFT + 9, 2, "71");
    expected[DUMP_TOP + 2][CHAR_LEFT + 3] = 'q';
    EXPECT_EQ(t.rows(), expected) << t.s.dump();

    // Characters typed ahead of the interrupt key, all in one go, are not lost.
    std::string typed_ahead = "r";
    typed_ahead += key_bytes(key::ctrl_c);
    typed_ahead += 's';
    t.s.send(typed_ahead);
    ASSERT_TRUE(t.cursor_at(char_spot(2, 6))) << t.s.dump();
    EXPECT_EQ(t.s.text(DUMP_TOP + 2, CHAR_LEFT + 3, 3), "qrs");
    EXPECT_EQ(t.s.bells(), bells);
    EXPECT_FALSE(t.s.exited());

    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    t.s.send("W");
    ASSERT_TRUE(t.quit()) << t.s.dump();
    std::vector<unsigned char> bytes = t.original;
    bytes[2 * 16 + 3] = 'q';
    bytes[2 * 16 + 4] = 'r';
    bytes[2 * 16 + 5] = 's';
    EXPECT_EQ(screen::read_file(t.path), bytes);
}

// Pages shorter than 256 bytes: the cursor goes everywhere, but what is typed from the
// page's end on is neither shown nor written.
struct short_case {
    const char* name;
    std::size_t file_size;
    const char* keys_before;  // at the prompt, before e
    unsigned position;
};

TEST(AsciiEditor, ShortPageTakesTypingPastItsEndButNeitherShowsNorWritesIt)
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
        // 100 bytes: six full rows and four bytes of the seventh.
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + 5), dump_row_trimmed(c.position + 80, t.original, c.position + 80))
            << t.s.dump();
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + 6), dump_row_trimmed(c.position + 96, t.original, c.position + 96, 4))
            << t.s.dump();
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + 7), "");

        t.s.send("Q");
        ASSERT_TRUE(t.cursor_at(char_spot(0, 1))) << t.s.dump();
        ASSERT_EQ(t.char_cell(0, 0), U'Q');
        t.s.send_key(key::left);
        ASSERT_TRUE(t.cursor_at(char_spot(0, 0))) << t.s.dump();

        ASSERT_TRUE(t.go_to(6, 4)) << t.s.dump();
        const std::vector<std::string> before = t.rows();
        t.s.send("ZZ");
        ASSERT_TRUE(t.cursor_at(char_spot(6, 6))) << t.s.dump();
        t.s.send(repeat(key::down, 9) + repeat(key::right, 9));
        ASSERT_TRUE(t.cursor_at(char_spot(15, 15))) << t.s.dump();
        t.s.send("Y");
        ASSERT_TRUE(t.cursor_at(char_spot(0, 0))) << t.s.dump();
        EXPECT_EQ(t.rows(), before) << "a byte past the page's end showed\n" << t.s.dump();

        t.s.send_key(key::ctrl_e);
        ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
        t.s.send("W");
        ASSERT_TRUE(t.quit()) << t.s.dump();
        std::vector<unsigned char> expected = t.original;
        expected[c.position] = 'Q';
        EXPECT_EQ(screen::read_file(t.path), expected);
    }
}

TEST(AsciiEditor, PageWithNoBytesShowsNothingTheCursorStillGoesEverywhereAndWWritesNothing)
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
    ASSERT_TRUE(t.cursor_at(char_spot(0, 2))) << t.s.dump();
    t.s.send(repeat(key::down, 15) + repeat(key::right, 13));
    ASSERT_TRUE(t.cursor_at(char_spot(15, 15))) << t.s.dump();
    t.s.send_key(key::down);
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == bells + 1; })) << t.s.dump();
    t.s.send("cd");
    ASSERT_TRUE(t.cursor_at(char_spot(0, 1))) << t.s.dump();
    EXPECT_EQ(t.rows(), before) << t.s.dump();

    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    t.s.send("W");
    ASSERT_TRUE(t.quit()) << t.s.dump();
    EXPECT_EQ(screen::read_file(t.path), t.original);
}

TEST(AsciiEditor, TypedByteSendsOnlyTheChangedCells)
{
    tav_run t(page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    ASSERT_TRUE(t.go_to(5, 7)) << t.s.dump();

    const std::size_t sent_before = t.s.raw_output().size();
    t.s.send("A");
    ASSERT_TRUE(t.s.wait_until([&] { return t.char_cell(5, 7) == U'A' && t.s.cursor() == char_spot(5, 8); }))
        << t.s.dump();
    const std::string sent = t.s.raw_output().substr(sent_before);
    // Two cursor moves, the two hex digits and the character, and the cursor put back:
    // well under a hundred bytes, where the whole dump is over a thousand.
    EXPECT_LT(sent.size(), 64u) << "sent " << sent.size() << " bytes";
}

}  // namespace

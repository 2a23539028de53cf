// What the two page editors share, run for each of them: the ASCII editor (key e) and
// the hex editor (key E) load the page alike, move over the cells alike, end alike on
// Ctrl-E and leave the file alone until W. They differ in the key that starts them,
// where the cursor stands on a cell and the keys that make a byte; a row of EDITORS
// holds those, and every test here runs once for each row.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;
using screen::key_bytes;

// A key that an editor takes as no byte and no move.
struct ignored_key {
    const char* name;
    std::string bytes;
};

struct editor {
    const char* name;
    char key;  // the command that starts it
    // The cursor on cell (row, column) once `typed` keys of the cell's byte are in.
    std::pair<int, int> (*spot)(int row, int column, int typed);
    // The keys that make byte b, a byte from space to tilde, in the cell under the cursor.
    std::string (*keys)(unsigned char b);
    // A run typed in one go from cell (0, 0), and the bytes it makes.
    std::string run;
    bytes run_bytes;
    // Keys that only this editor ignores; the other one takes them as bytes.
    std::vector<ignored_key> own_ignored;
};

std::pair<int, int> ascii_spot(int row, int column, int)
{
    return char_spot(row, column);
}

std::string ascii_keys(unsigned char b)
{
    return std::string(1, static_cast<char>(b));
}

std::string hex_keys(unsigned char b)
{
    return hex2(b);
}

const editor ASCII = {
    "Ascii", 'e', ascii_spot, ascii_keys, "aA ~Zz%", {0x61, 0x41, 0x20, 0x7E, 0x5A, 0x7A, 0x25}, {},
};

const editor HEX = {
    "Hex",
    'E',
    digit_spot,
    hex_keys,
    "DEADbeef",
    {0xDE, 0xAD, 0xBE, 0xEF},
    {
        {"space", " "},
        {"G", "G"},
        {"g", "g"},
        {"z", "z"},
        {"x", "x"},
        {"!", "!"},
    },
};

const editor* const EDITORS[] = {&ASCII, &HEX};

// A row by its name in failure messages.
void PrintTo(const editor* e, std::ostream* os)
{
    *os << e->name;
}

const editor& other_than(const editor& e)
{
    return &e == &ASCII ? HEX : ASCII;
}

// Keys both editors ignore: nothing stored, no move, no bell.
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
    {"byte C1", "\xC1"},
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

bytes page_file(std::size_t n = 512)
{
    return screen::pattern_bytes(n);
}

// One run of the program on a file of its own, with one of the editors to drive.
struct tav_run : fixture {
    const editor& which;

    tav_run(const editor& kind, bytes content)
        : fixture(std::move(content), {.name = "page.bin", .env = {"ESCDELAY=25"}}), which(kind)
    {
    }

    std::pair<int, int> spot(int row, int column, int typed = 0) const
    {
        return which.spot(row, column, typed);
    }

    // The editor's key at the prompt: its prompt alone on the row, the cursor on cell (0, 0).
    bool start_editor()
    {
        s.send(std::string(1, which.key));
        return editing(spot(0, 0));
    }

    // Starts the editor on a fresh run, whose first use loads and draws the whole page,
    // and returns the bytes that took: what this curses sends for a full repaint, the
    // measure for the editor's small updates.
    std::size_t start_editor_measuring_repaint()
    {
        if (!bare_prompt())
            return 0;
        const std::size_t before_load = s.raw_output().size();
        if (!start_editor() || !s.wait_for_row(DUMP_TOP + 15, dump_row_trimmed(0xF0, original, 0xF0)))
            return 0;
        return s.raw_output().size() - before_load;
    }

    // Moves from cell (0, 0) to the cell with the arrows.
    bool go_to(int row, int column)
    {
        s.send(repeat(key::down, row) + repeat(key::right, column));
        return cursor_at(spot(row, column));
    }

    // The keys that make the bytes of text, all in one string.
    std::string keys_of(const std::string& text) const
    {
        std::string keys;
        for (char c : text)
            keys += which.keys(static_cast<unsigned char>(c));
        return keys;
    }

    // Types b into cell (row, column) a key at a time, seeing the cursor stay on the cell
    // between the keys; true once it stands on the next cell, `next`.
    bool types(unsigned char b, int row, int column, std::pair<int, int> next)
    {
        const std::string keys = which.keys(b);
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            s.send(keys.substr(i, 1));
            if (!cursor_at(spot(row, column, static_cast<int>(i) + 1)))
                return false;
        }
        s.send(keys.substr(keys.size() - 1));
        return cursor_at(next);
    }

    // Sends every key of b but the last into cell (row, column): half a byte in the hex
    // editor, nothing in the ASCII one. True once the cursor stands where that leaves it.
    bool begins(unsigned char b, int row, int column)
    {
        const std::string keys = which.keys(b);
        s.send(keys.substr(0, keys.size() - 1));
        return cursor_at(spot(row, column, static_cast<int>(keys.size()) - 1));
    }


    // The header and the dump, rows 4 to the last dump row.
    std::vector<std::string> page_rows_now() const
    {
        return rows(4, DUMP_TOP + 15);
    }
};

class Editor : public testing::TestWithParam<const editor*> {
};

TEST_P(Editor, FirstUseLoadsAndShowsThePageAtZero)
{
    tav_run t(*GetParam(), page_file());
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    ASSERT_EQ(t.s.row_trimmed(DUMP_TOP), "") << "no page before the first load\n" << t.s.dump();

    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + r), dump_row_trimmed(16u * r, t.original, 16u * r)) << t.s.dump();
    EXPECT_EQ(t.s.row_trimmed(4).substr(0, 17), " ADDRESS    00 01");
    // The position status that the load wrote is gone with the rest of the row.
    EXPECT_FALSE(t.s.find("Rel. Position").has_value()) << t.s.dump();
}

// A page loaded by D or by the editor's own first use is not read again by a later use of
// either editor, and each use starts at the first cell.
TEST_P(Editor, LaterUseKeepsThePageAndItsChangesAndStartsAtTheFirstCell)
{
    const editor& other = other_than(*GetParam());
    for (const bool by_d : {true, false}) {
        SCOPED_TRACE(by_d ? "page loaded by D" : "page loaded by the editor's first use");
        tav_run t(*GetParam(), page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        if (by_d) {
            t.s.send("D");
            ASSERT_TRUE(t.page_at(0)) << t.s.dump();
            ASSERT_TRUE(t.s.wait_for_row(DUMP_TOP + 15, dump_row_trimmed(0xF0, t.original, 0xF0))) << t.s.dump();
        } else {
            ASSERT_TRUE(t.start_editor()) << t.s.dump();
        }
        const std::vector<std::string> loaded = t.rows();

        // The file changes behind the program's back: a reload would show it.
        screen::write_file(t.path, bytes(512, 0x2A));

        if (by_d) {
            ASSERT_TRUE(t.start_editor()) << t.s.dump();
            EXPECT_EQ(t.page_rows_now(), std::vector(loaded.begin() + 4, loaded.begin() + DUMP_TOP + 16))
                << "the page was read again\n" << t.s.dump();
        }
        ASSERT_TRUE(t.types('A', 0, 0, t.spot(0, 1))) << t.s.dump();
        t.s.send(repeat(key::down, 4));
        ASSERT_TRUE(t.cursor_at(t.spot(4, 1))) << t.s.dump();
        ASSERT_TRUE(t.types('p', 4, 1, t.spot(4, 2))) << t.s.dump();
        t.s.send_key(key::ctrl_e);
        ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
        const std::vector<std::string> changed_all = with_cell(with_cell(loaded, 0, 0, 'A'), 4, 1, 'p');
        const std::vector<std::string> changed(changed_all.begin() + 4, changed_all.begin() + DUMP_TOP + 16);
        EXPECT_EQ(t.page_rows_now(), changed) << t.s.dump();

        // The other editor starts on the same page, at its first cell.
        t.s.send(std::string(1, other.key));
        ASSERT_TRUE(t.editing(other.spot(0, 0, 0))) << t.s.dump();
        EXPECT_EQ(t.page_rows_now(), changed) << "the page was read again\n" << t.s.dump();
        t.s.send_key(key::ctrl_e);
        ASSERT_TRUE(t.bare_prompt()) << t.s.dump();

        // And so does this one again.
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        EXPECT_EQ(t.page_rows_now(), changed) << "the page was read again\n" << t.s.dump();
    }
}

TEST_P(Editor, CtrlEEndsAtOnceAndOnlyWWritesTheTypedBytes)
{
    const editor& e = *GetParam();
    tav_run t(e, page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    std::vector<std::string> expected = t.rows();
    const int n = static_cast<int>(e.run_bytes.size());
    t.s.send(e.run);
    ASSERT_TRUE(t.cursor_at(t.spot(0, n))) << t.s.dump();

    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    // The typed cells show their bytes, and nothing else changed: Ctrl-E stored nothing
    // in the cell under the cursor.
    for (int i = 0; i < n; ++i)
        expected = with_cell(expected, 0, i, e.run_bytes[i]);
    expected[PROMPT_ROW] = full_row("COMMAND :");
    EXPECT_EQ(t.rows(), expected) << t.s.dump();
    EXPECT_EQ(t.file(), t.original) << "the file changed before W";

    t.s.send("W");
    ASSERT_TRUE(t.quit()) << t.s.dump();
    bytes written = t.original;
    for (int i = 0; i < n; ++i)
        written[i] = e.run_bytes[i];
    EXPECT_EQ(t.file(), written);
}

TEST_P(Editor, QuitWithoutWLeavesTheFileAsItWas)
{
    tav_run t(*GetParam(), page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    t.s.send(t.keys_of("XYZ"));
    ASSERT_TRUE(t.cursor_at(t.spot(0, 3))) << t.s.dump();
    ASSERT_TRUE(t.shows(0, 2, 'Z')) << t.s.dump();
    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    ASSERT_TRUE(t.quit()) << t.s.dump();
    EXPECT_EQ(t.file(), t.original);
}

TEST_P(Editor, TheCursorRunsOnToTheNextRowAndFromTheLastCellToTheFirst)
{
    struct advance_case {
        int row, column;  // where the byte is typed
        int next_row, next_column;
    };
    const advance_case cases[] = {
        {0, 14, 0, 15}, {0, 15, 1, 0}, {7, 15, 8, 0}, {9, 15, 10, 0}, {15, 14, 15, 15}, {15, 15, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "typed at (" << c.row << ", " << c.column << ")");
        tav_run t(*GetParam(), page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        ASSERT_TRUE(t.go_to(c.row, c.column)) << t.s.dump();
        ASSERT_TRUE(t.types('#', c.row, c.column, t.spot(c.next_row, c.next_column))) << t.s.dump();
        ASSERT_TRUE(t.shows(c.row, c.column, '#')) << t.s.dump();
        // The page stays where it was.
        EXPECT_EQ(t.s.text(DUMP_TOP, 0, 8), "00000000");
        EXPECT_EQ(t.s.text(DUMP_TOP + 15, 0, 8), "000000F0");
        // And the next byte lands in the next cell.
        t.s.send(t.which.keys('$'));
        ASSERT_TRUE(t.shows(c.next_row, c.next_column, '$')) << t.s.dump();
    }
}

TEST_P(Editor, ArrowAtTheEdgeRingsTheBellAndDoesNotMove)
{
    for (const auto& c : EDGE_CASES) {
        SCOPED_TRACE(c.name);
        tav_run t(*GetParam(), page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        ASSERT_TRUE(t.go_to(c.row, c.column)) << t.s.dump();
        const std::vector<std::string> before = t.rows();
        const int bells = t.s.bells();

        t.s.send_key(c.arrow);
        ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == bells + 1; })) << t.s.dump();
        t.s.send_key(c.back);
        ASSERT_TRUE(t.cursor_at(t.spot(c.back_row, c.back_column))) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells + 1);
        EXPECT_EQ(t.rows(), before) << t.s.dump();
    }
}

TEST_P(Editor, ArrowsMoveTheCursorAndRedrawNothing)
{
    struct step {
        key arrow;
        int row, column;
    };
    const std::vector<step> paths[] = {
        {{key::right, 0, 1}, {key::down, 1, 1}, {key::down, 2, 1}, {key::left, 2, 0},
         {key::up, 1, 0}, {key::right, 1, 1}, {key::right, 1, 2}},
        {{key::right, 0, 1}, {key::right, 0, 2}, {key::down, 1, 2}, {key::left, 1, 1},
         {key::up, 0, 1}, {key::down, 1, 1}},
    };
    for (const auto& path : paths) {
        tav_run t(*GetParam(), page_file());
        const std::size_t repaint = t.start_editor_measuring_repaint();
        ASSERT_GT(repaint, 0u) << t.s.dump();
        const std::vector<std::string> before = t.rows();
        const int bells = t.s.bells();
        for (const auto& st : path) {
            SCOPED_TRACE(testing::Message() << "to (" << st.row << ", " << st.column << ")");
            const std::size_t sent_before = t.s.raw_output().size();
            t.s.send_key(st.arrow);
            ASSERT_TRUE(t.cursor_at(t.spot(st.row, st.column))) << t.s.dump();
            EXPECT_EQ(t.rows(), before) << t.s.dump();
            // A cursor move takes a few bytes; a redrawn row, about a sixteenth of the page,
            // would take several times more.
            const std::size_t sent = t.s.raw_output().size() - sent_before;
            EXPECT_LT(sent * 64, repaint) << "sent " << sent << " bytes, a whole page takes " << repaint;
        }
        EXPECT_EQ(t.s.bells(), bells);
    }
}

// A Right arrow after the key shows that the editor still waited at cell (0, 0); a byte
// after that shows that it is still the editor.
TEST_P(Editor, OtherKeysChangeNothingAndRingNoBell)
{
    std::vector<ignored_key> keys(std::begin(IGNORED_KEYS), std::end(IGNORED_KEYS));
    keys.insert(keys.end(), GetParam()->own_ignored.begin(), GetParam()->own_ignored.end());
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        tav_run t(*GetParam(), page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        const std::vector<std::string> before = t.rows();
        const int bells = t.s.bells();

        t.s.send(k.bytes);
        t.s.send_key(key::right);
        ASSERT_TRUE(t.cursor_at(t.spot(0, 1))) << t.s.dump();
        EXPECT_EQ(t.rows(), before) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells);

        t.s.send(t.which.keys('k'));
        ASSERT_TRUE(t.cursor_at(t.spot(0, 2))) << t.s.dump();
        EXPECT_EQ(t.rows(), with_cell(before, 0, 1, 'k')) << t.s.dump();
        EXPECT_EQ(t.s.row_trimmed(PROMPT_ROW), EDIT_PROMPT);
    }
}

// The interrupt key before every key of a byte, between two bytes typed in one go and
// right before Ctrl-E: nothing stored, no move, no bell, the editor goes on.
TEST_P(Editor, InterruptKeyStoresNothingMovesNothingEndsNothing)
{
    const editor& e = *GetParam();
    tav_run t(e, page_file());
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    const int bells = t.s.bells();
    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    const std::vector<std::string> before = t.rows();

    t.s.send_key(key::ctrl_c);
    t.s.send_key(key::right);
    ASSERT_TRUE(t.cursor_at(t.spot(0, 1))) << t.s.dump();
    EXPECT_EQ(t.rows(), before) << t.s.dump();

    t.s.send(repeat(key::down, 2) + repeat(key::right, 2));
    ASSERT_TRUE(t.cursor_at(t.spot(2, 3))) << t.s.dump();
    const std::string q = e.keys('q');
    for (std::size_t i = 0; i < q.size(); ++i) {
        t.s.send_key(key::ctrl_c);
        t.s.send(q.substr(i, 1));
        const bool last = i + 1 == q.size();
        ASSERT_TRUE(t.cursor_at(last ? t.spot(2, 4) : t.spot(2, 3, static_cast<int>(i) + 1))) << t.s.dump();
    }
    std::vector<std::string> expected = with_cell(before, 2, 3, 'q');
    EXPECT_EQ(t.rows(), expected) << t.s.dump();

    // Keys typed ahead of the interrupt key, all in one go, are not lost.
    std::string typed_ahead;
    for (char k : e.keys('r') + e.keys('s'))
        typed_ahead += std::string(1, k) + key_bytes(key::ctrl_c);
    t.s.send(typed_ahead);
    ASSERT_TRUE(t.cursor_at(t.spot(2, 6))) << t.s.dump();
    expected = with_cell(with_cell(expected, 2, 4, 'r'), 2, 5, 's');
    EXPECT_EQ(t.rows(), expected) << t.s.dump();
    EXPECT_EQ(t.s.bells(), bells);
    EXPECT_FALSE(t.s.exited());

    t.s.send_key(key::ctrl_c);
    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    t.s.send("W");
    ASSERT_TRUE(t.quit()) << t.s.dump();
    bytes written = t.original;
    written[2 * 16 + 3] = 'q';
    written[2 * 16 + 4] = 'r';
    written[2 * 16 + 5] = 's';
    EXPECT_EQ(t.file(), written);
    EXPECT_EQ(t.s.bells(), bells);
}

// Pages shorter than 256 bytes: the cursor goes everywhere, but what is typed from the
// page's end on is neither shown nor written, half a byte included.
TEST_P(Editor, ShortPageTakesTypingPastItsEndButNeitherShowsNorWritesIt)
{
    struct short_case {
        const char* name;
        std::size_t file_size;
        const char* keys_before;  // at the prompt, before the editor
        unsigned position;
    };
    const short_case cases[] = {
        {"the last 100 bytes of a file of 356", 356, "N", 0x100},
        {"a file of 100 bytes", 100, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tav_run t(*GetParam(), page_file(c.file_size));
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        if (*c.keys_before != '\0') {
            t.s.send(c.keys_before);
            ASSERT_TRUE(t.page_at(c.position)) << t.s.dump();
        }
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        // 100 bytes: six full rows and four bytes of the seventh.
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + 5), dump_row_trimmed(c.position + 80, t.original, c.position + 80))
            << t.s.dump();
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + 6), dump_row_trimmed(c.position + 96, t.original, c.position + 96, 4))
            << t.s.dump();
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP + 7), "");

        // The first and the last byte of the page are shown and written.
        ASSERT_TRUE(t.types('Q', 0, 0, t.spot(0, 1))) << t.s.dump();
        ASSERT_TRUE(t.shows(0, 0, 'Q')) << t.s.dump();
        t.s.send_key(key::left);
        ASSERT_TRUE(t.cursor_at(t.spot(0, 0))) << t.s.dump();
        ASSERT_TRUE(t.go_to(6, 3)) << t.s.dump();
        ASSERT_TRUE(t.types('c', 6, 3, t.spot(6, 4))) << t.s.dump();
        ASSERT_TRUE(t.shows(6, 3, 'c')) << t.s.dump();

        // From byte 100 on nothing typed shows.
        const std::vector<std::string> before = t.rows();
        ASSERT_TRUE(t.types('Z', 6, 4, t.spot(6, 5))) << t.s.dump();
        ASSERT_TRUE(t.types('Z', 6, 5, t.spot(6, 6))) << t.s.dump();
        ASSERT_TRUE(t.begins('Z', 6, 6)) << t.s.dump();
        EXPECT_EQ(t.rows(), before) << "half a byte past the page's end showed\n" << t.s.dump();
        t.s.send(repeat(key::down, 9) + repeat(key::right, 9));
        ASSERT_TRUE(t.cursor_at(t.spot(15, 15))) << t.s.dump();
        ASSERT_TRUE(t.types('Y', 15, 15, t.spot(0, 0))) << t.s.dump();
        EXPECT_EQ(t.rows(), before) << "a byte past the page's end showed\n" << t.s.dump();

        t.s.send_key(key::ctrl_e);
        ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
        t.s.send("W");
        ASSERT_TRUE(t.quit()) << t.s.dump();
        bytes expected = t.original;
        expected[c.position] = 'Q';
        expected[c.position + 99] = 'c';
        EXPECT_EQ(t.file(), expected);
    }
}

TEST_P(Editor, PageWithNoBytesShowsNothingTheCursorStillGoesEverywhereAndWWritesNothing)
{
    tav_run t(*GetParam(), page_file(100));
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.s.send("N");
    ASSERT_TRUE(t.page_at(0x100)) << t.s.dump();

    ASSERT_TRUE(t.start_editor()) << t.s.dump();
    EXPECT_EQ(t.s.row_trimmed(DUMP_TOP), "00000100") << t.s.dump();
    for (int r = DUMP_TOP + 1; r < t.s.rows(); ++r)
        EXPECT_EQ(t.s.row_trimmed(r), "") << "row " << r << "\n" << t.s.dump();
    const std::vector<std::string> before = t.rows();
    const int bells = t.s.bells();

    ASSERT_TRUE(t.types('a', 0, 0, t.spot(0, 1))) << t.s.dump();
    ASSERT_TRUE(t.types('b', 0, 1, t.spot(0, 2))) << t.s.dump();
    t.s.send(repeat(key::down, 15) + repeat(key::right, 13));
    ASSERT_TRUE(t.cursor_at(t.spot(15, 15))) << t.s.dump();
    t.s.send_key(key::down);
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == bells + 1; })) << t.s.dump();
    t.s.send_key(key::right);
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.bells() == bells + 2; })) << t.s.dump();
    ASSERT_TRUE(t.types('c', 15, 15, t.spot(0, 0))) << t.s.dump();
    ASSERT_TRUE(t.types('d', 0, 0, t.spot(0, 1))) << t.s.dump();
    ASSERT_TRUE(t.begins('e', 0, 1)) << t.s.dump();
    EXPECT_EQ(t.rows(), before) << t.s.dump();
    EXPECT_EQ(t.s.bells(), bells + 2);

    t.s.send_key(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    t.s.send("W");
    ASSERT_TRUE(t.quit()) << t.s.dump();
    EXPECT_EQ(t.file(), t.original);
}

// Each key of a typed byte sends the changed cell and the cursor's moves, a small part of
// what the editor's first use sends to draw the whole page onto an empty dump (about a
// thirtieth; a tenth still leaves out a redrawn page, and a redrawn row or two). Measured
// against that and not against a count of bytes, so that other escape sequences from
// another curses version change both sides alike.
TEST_P(Editor, TypedByteSendsOnlyTheChangedCells)
{
    tav_run t(*GetParam(), page_file());
    const std::size_t repaint = t.start_editor_measuring_repaint();
    ASSERT_GT(repaint, 0u) << t.s.dump();
    ASSERT_TRUE(t.go_to(5, 7)) << t.s.dump();

    const std::string keys = t.which.keys('A');
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i + 1 << " of " << keys.size());
        const std::size_t sent_before = t.s.raw_output().size();
        t.s.send(keys.substr(i, 1));
        const bool last = i + 1 == keys.size();
        if (last) {
            ASSERT_TRUE(t.shows(5, 7, 'A')) << t.s.dump();
        }
        ASSERT_TRUE(t.cursor_at(last ? t.spot(5, 8) : t.spot(5, 7, static_cast<int>(i) + 1))) << t.s.dump();
        const std::size_t sent = t.s.raw_output().size() - sent_before;
        EXPECT_LT(sent * 10, repaint) << "sent " << sent << " bytes, a whole page takes " << repaint;
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, Editor, testing::ValuesIn(EDITORS),
                         [](const testing::TestParamInfo<const editor*>& row) { return row.param->name; });

}  // namespace

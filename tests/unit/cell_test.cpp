// Cursor cells and key meanings of the ASCII and hex editors.
#include "edit/cell.h"
#include "page/editor_state.h"

#include <gtest/gtest.h>

#include <curses.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(AdvanceCell, RunsAlongTheRowsAndWrapsFromTheLastCellToTheFirst)
{
    struct advance_case {
        cell from;
        cell to;
    };
    const advance_case cases[] = {
        {{0, 0}, {0, 1}},
        {{0, 14}, {0, 15}},
        {{0, 15}, {1, 0}},
        {{7, 15}, {8, 0}},
        {{14, 15}, {15, 0}},
        {{15, 14}, {15, 15}},
        {{15, 15}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from (" << c.from.row << ", " << c.from.column << ")");
        cell next = advance_cell(c.from);
        EXPECT_EQ(next.row, c.to.row);
        EXPECT_EQ(next.column, c.to.column);
    }
}

TEST(AdvanceCell, VisitsEveryCellOnceBeforeComingBack)
{
    cell c{0, 0};
    for (int k = 1; k <= PAGE_SIZE; ++k) {
        c = advance_cell(c);
        int expected = k % PAGE_SIZE;
        ASSERT_EQ(c.row * ROW_BYTES + c.column, expected) << "step " << k;
    }
}

TEST(MoveCell, ArrowsMoveOneCellInsideAndStopAtTheEdge)
{
    struct move_case {
        const char* what;
        cell from;
        int key;
        bool moved;
        cell to;
    };
    const move_case cases[] = {
        {"down inside", {3, 4}, KEY_DOWN, true, {4, 4}},
        {"up inside", {3, 4}, KEY_UP, true, {2, 4}},
        {"left inside", {3, 4}, KEY_LEFT, true, {3, 3}},
        {"right inside", {3, 4}, KEY_RIGHT, true, {3, 5}},
        {"down into the last row", {14, 0}, KEY_DOWN, true, {15, 0}},
        {"up into the first row", {1, 15}, KEY_UP, true, {0, 15}},
        {"left into the first column", {9, 1}, KEY_LEFT, true, {9, 0}},
        {"right into the last column", {9, 14}, KEY_RIGHT, true, {9, 15}},
        {"down in the last row", {15, 7}, KEY_DOWN, false, {15, 7}},
        {"up in the first row", {0, 7}, KEY_UP, false, {0, 7}},
        {"left in the first column does not go to the row above", {3, 0}, KEY_LEFT, false, {3, 0}},
        {"right in the last column does not go to the row below", {3, 15}, KEY_RIGHT, false, {3, 15}},
        {"down in the last cell", {15, 15}, KEY_DOWN, false, {15, 15}},
        {"right in the last cell", {15, 15}, KEY_RIGHT, false, {15, 15}},
        {"up in the first cell", {0, 0}, KEY_UP, false, {0, 0}},
        {"left in the first cell", {0, 0}, KEY_LEFT, false, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cell at = c.from;
        bool at_edge = !c.moved;  // the opposite of what must come out
        EXPECT_EQ(move_cell(at, c.key, at_edge), c.moved);
        EXPECT_EQ(at_edge, !c.moved);
        EXPECT_EQ(at.row, c.to.row);
        EXPECT_EQ(at.column, c.to.column);
    }
}

TEST(MoveCell, OtherKeysNeitherMoveNorCountAsTheEdge)
{
    const int keys[] = {0, KEY_CTRL_E, 'A', 0x7F, KEY_HOME, KEY_END, KEY_NPAGE, KEY_PPAGE, KEY_F(1), ERR};
    for (int key : keys) {
        for (cell from : {cell{0, 0}, cell{15, 15}, cell{6, 4}}) {
            SCOPED_TRACE(testing::Message() << "key " << key << " at (" << from.row << ", " << from.column << ")");
            cell at = from;
            bool at_edge = true;
            EXPECT_FALSE(move_cell(at, key, at_edge));
            EXPECT_FALSE(at_edge);
            EXPECT_EQ(at.row, from.row);
            EXPECT_EQ(at.column, from.column);
        }
    }
}

TEST(IsPrintableKey, TakesTheSpaceToTheTildeOnly)
{
    struct key_case {
        int key;
        bool printable;
    };
    const key_case cases[] = {
        {0, false}, {5, false}, {'\t', false}, {'\n', false}, {0x1B, false}, {0x1F, false},
        {0x20, true}, {'A', true}, {'a', true}, {'0', true}, {0x7E, true},
        {0x7F, false}, {0x80, false}, {0xA0, false}, {0xFF, false}, {-1, false},
        {KEY_DOWN, false}, {KEY_UP, false}, {KEY_LEFT, false}, {KEY_RIGHT, false},
        {KEY_BACKSPACE, false}, {KEY_ENTER, false}, {KEY_F(1), false}, {KEY_RESIZE, false},
        {0x120, false}, {0x17E, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.key);
        EXPECT_EQ(is_printable_key(c.key), c.printable);
    }
}

TEST(HexDigitValue, TakesTheSixteenDigitsInEitherCase)
{
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(hex_digit_value('0' + k), k) << static_cast<char>('0' + k);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(hex_digit_value('A' + k), 10 + k) << static_cast<char>('A' + k);
        EXPECT_EQ(hex_digit_value('a' + k), 10 + k) << static_cast<char>('a' + k);
    }
    const int others[] = {'G', 'g', 'z', 'Z', ' ', '/', ':', '@', '`', 0, -1, 0x7F, 0x80, 0xFF,
                          'A' + 0x100, 0x141, KEY_DOWN, KEY_RIGHT, KEY_F(1)};
    for (int key : others)
        EXPECT_EQ(hex_digit_value(key), -1) << "key 0x" << std::hex << key;
}

TEST(NonDigitResult, FlagsCodesUpTo255AndPassesCursesCodes)
{
    struct result_case {
        int key;
        int result;
    };
    const result_case cases[] = {
        {0, 0x2000},
        {KEY_CTRL_E, 0x2005},
        {'G', 0x2000 + 'G'},
        {'g', 0x2000 + 'G'},
        {'z', 0x2000 + 'Z'},
        {'Z', 0x2000 + 'Z'},
        {' ', 0x2020},
        {'`', 0x2060},  // next to the lower-case letters, but none of them
        {'{', 0x207B},
        {0x7F, 0x207F},
        {0xE1, 0x20E1},  // no letter of the ASCII range: not folded
        {0xFF, 0x20FF},
        {256, 256},
        {KEY_DOWN, KEY_DOWN},
        {KEY_RIGHT, 0x105},
        {0x141, 0x141},
        {KEY_F(1), KEY_F(1)},
        {0x1FFF, 0x1FFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.key);
        EXPECT_EQ(non_digit_result(c.key), c.result);
    }
}

TEST(KeyOfResult, UndoesTheFlagAndLeavesCursesCodes)
{
    struct key_case {
        int result;
        int key;
    };
    const key_case cases[] = {
        {0x2005, KEY_CTRL_E}, {0x2000, 0}, {0x2047, 'G'}, {0x20FF, 0xFF},
        {0x102, 0x102}, {0x105, KEY_RIGHT}, {256, 256}, {0x1FFF, 0x1FFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "result 0x" << std::hex << c.result);
        EXPECT_EQ(key_of_result(c.result), c.key);
    }
}

// The sixteen digits by their own table, apart from the one the program uses: the value
// 0..15 of key, or -1.
int digit_by_table(int key)
{
    const char* upper = "0123456789ABCDEF";
    const char* lower = "0123456789abcdef";
    for (int k = 0; k < 16; ++k)
        if (key == upper[k] || key == lower[k])
            return k;
    return -1;
}

// The key a code means once it is no digit: a lower-case letter as its upper case.
int folded(int key)
{
    return key >= 'a' && key <= 'z' ? key - 0x20 : key;
}

TEST(KeyMeanings, EveryCodeIsADigitOrComesBackAsItsKey)
{
    // The ranges of the cell input never meet: a digit is 0..15, the other codes of
    // 0..255 come back flagged and (upper-cased) as their key, curses codes pass as they
    // are; a result that is no byte is never taken for one, nor for another key.
    std::map<int, int> key_by_result;
    for (int key = 0; key < NON_DIGIT_FLAG; ++key) {
        SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << key);
        int digit = hex_digit_value(key);
        ASSERT_EQ(digit, digit_by_table(key));
        if (digit >= 0)
            continue;
        int result = non_digit_result(key);
        ASSERT_GT(result, 255);
        if (key <= 255) {
            ASSERT_GE(result, NON_DIGIT_FLAG);
            ASSERT_LE(result, NON_DIGIT_FLAG + 0xFF);
        } else {
            ASSERT_EQ(result, key);
        }
        int acted = key_of_result(result);
        ASSERT_EQ(acted, folded(key));
        ASSERT_EQ(digit_by_table(acted), -1);
        auto [at, fresh] = key_by_result.emplace(result, folded(key));
        ASSERT_TRUE(fresh || at->second == folded(key)) << "result 0x" << result << " also comes from 0x" << at->second;
    }
}

// What the cell input did with a sequence of keys, through read_hex_cell.
struct cell_input {
    std::optional<int> stored;  // what the first digit put into the cell
    int result;                 // 0..255 a byte, else a key as non_digit_result gives it
    std::string steps;          // the keys asked for (digit 0 or 1) and the stores, in order
};

cell_input run_cell_input(const std::vector<int>& keys)
{
    cell_input out{std::nullopt, -1, ""};
    std::size_t next = 0;
    hex_cell_keys source{
        [&](int digit) {
            out.steps += "key" + std::to_string(digit) + " ";
            // Asked for more keys than the case has: the input read past its end.
            return next < keys.size() ? keys[next++] : ERR;
        },
        [&](int high) {
            out.steps += "put ";
            EXPECT_FALSE(out.stored.has_value()) << "a second store";
            out.stored = high;
        },
    };
    out.result = read_hex_cell(source);
    return out;
}

TEST(HexCellInput, KeySequencesGiveTheStoredHalfAndTheResult)
{
    struct input_case {
        std::vector<int> keys;
        std::optional<int> stored;
        int result;
        int acted_key;  // what the editor acts on when the result is no byte; -1 for a byte
    };
    const input_case cases[] = {
        {{'4', '1'}, 0x40, 0x41, -1},
        {{'a', 'f'}, 0xA0, 0xAF, -1},
        {{'A', 'F'}, 0xA0, 0xAF, -1},
        {{'F', 'f'}, 0xF0, 0xFF, -1},
        {{'0', '0'}, 0x00, 0x00, -1},  // a byte of 0 is no key
        {{'7', KEY_RIGHT}, 0x70, 0x105, KEY_RIGHT},
        {{'7', 'G'}, 0x70, 0x2047, 'G'},
        {{'7', 'g'}, 0x70, 0x2047, 'G'},
        {{'1', KEY_CTRL_E}, 0x10, 0x2005, KEY_CTRL_E},
        {{'c', ' '}, 0xC0, 0x2020, ' '},
        {{0}, std::nullopt, 0x2000, 0},
        {{KEY_CTRL_E}, std::nullopt, 0x2005, KEY_CTRL_E},
        {{KEY_UP}, std::nullopt, KEY_UP, KEY_UP},
        {{'g'}, std::nullopt, 0x2047, 'G'},
        {{0x141}, std::nullopt, 0x141, 0x141},
        {{'8', 0x141}, 0x80, 0x141, 0x141},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "first key 0x" << std::hex << c.keys.front()
                                        << (c.keys.size() > 1 ? " then 0x" : "")
                                        << (c.keys.size() > 1 ? c.keys[1] : 0));
        cell_input got = run_cell_input(c.keys);
        EXPECT_EQ(got.stored, c.stored);
        EXPECT_EQ(got.result, c.result);
        // One key a digit, each asked for with the cursor on its own digit, and the high
        // half stored before the second key is read: every key of the case, none after.
        EXPECT_EQ(got.steps, c.keys.size() == 1 ? "key0 " : "key0 put key1 ");
        if (c.acted_key < 0) {
            EXPECT_GE(got.result, 0);
            EXPECT_LE(got.result, 255);
        } else {
            EXPECT_GT(got.result, 255);
            EXPECT_EQ(key_of_result(got.result), c.acted_key);
        }
    }
}

}  // namespace

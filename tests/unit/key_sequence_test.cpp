// Where a sequence that the terminal sends comes to an end: a key that no terminal
// description names, a mouse report, an answer or a string.
#include "shell/key_sequence.h"

#include <gtest/gtest.h>

#include <curses.h>
#include <string>
#include <vector>

namespace {

// How many of the keys after the first belong to its sequence; -1 when the first key
// starts none.
int sequence_length(int first, const std::vector<int>& after, const char* mouse_start = "\x1b[<")
{
    escape_state state = sequence_start(first, mouse_start);
    if (state.form == escape_form::none)
        return -1;
    int taken = 0;
    for (int key : after) {
        escape_next next = escape_sequence_step(state, key);
        if (next.step == escape_step::not_part)
            return taken;
        ++taken;
        if (next.step == escape_step::ends)
            return taken;
        state = next.state;
    }
    return taken;
}

std::vector<int> keys(const std::string& bytes)
{
    std::vector<int> out;
    for (char c : bytes)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct sequence_case {
    const char* name;
    std::vector<int> after;  // the keys after the first
    int length;              // how many of them belong to it
    int first = KEY_ESCAPE;
    const char* mouse_start = "\x1b[<";  // what the terminal description says a mouse report starts with
};

TEST(EscapeSequence, EndsWhereTheTerminalsKeyOrReportEnds)
{
    const sequence_case cases[] = {
        {"a lone escape", {}, 0},
        {"escape, then nothing in time", {NO_KEY}, 0},
        {"escape twice: two keys", {KEY_ESCAPE}, 0},
        {"escape, then an arrow curses knows", {KEY_UP}, 0},
        {"escape, then Enter", keys("\r"), 0},
        {"Alt-q", keys("q"), 1},
        {"Alt-q, then q", keys("qq"), 1},
        {"Alt-W", keys("W"), 1},
        {"Alt-space", keys(" "), 1},
        {"Alt-[ with nothing after it", keys("[\x01"), 1},
        {"Alt-O with nothing after it", keys("O\r"), 1},
        {"F2 of an xterm", keys("OQ"), 2},
        {"F2 of an xterm, then a key", keys("OQq"), 2},
        {"Home of a Linux console", keys("[1~"), 3},
        {"Ctrl-F1 of an xterm", keys("[1;5P"), 5},
        {"PageUp, then PageDown", keys("[5~[6~"), 3},
        {"an intermediate byte", keys("[ q"), 3},
        {"a private parameter", keys("[?1;2c"), 6},
        {"the first final byte, @: rxvt's Ctrl-Shift-F11", keys("[23@AB"), 4},
        {"the last final byte, the tilde", keys("[23~AB"), 4},
        {"the last parameter byte, ?, goes on", keys("[?q"), 3},
        {"a second escape starts a key of its own", keys("[") + std::vector<int>{KEY_ESCAPE}, 1},
        {"parameters cut short", keys("[12") + std::vector<int>{NO_KEY}, 3},
        {"a split key whose rest came in time", keys("[1;2Q"), 5},
        {"DEL is no part", keys("[\x7f"), 1},
        {"a byte past the tilde is no part", {'[', 0xE9}, 1},
        {"SS3 with a modifier", keys("O5Dq"), 3},
        {"SS3 with a modifier before F1", keys("O2P"), 3},
        {"SS3 with two parameters", keys("O1;5Cq"), 5},
        {"SS3 whose parameters were cut short", keys("O1;") + std::vector<int>{NO_KEY}, 3},
        {"an old mouse report", keys("[M Wqq"), 5},
        {"an old mouse report's raw bytes, whatever their values", keys("[M") + std::vector<int>{KEY_ESCAPE, 0x7F, 0xFF, 'q'}, 5},
        {"an old mouse report cut short", keys("[M ") + std::vector<int>{NO_KEY}, 3},
        {"an M after parameters is a final byte", keys("[1M Wq"), 3},
        {"an SGR mouse press", keys("[<0;10;10Mq"), 10},
        {"an SGR mouse release", keys("[<0;10;10mq"), 10},
        {"OSC: a colour answer ending in BEL", keys("]11;rgb:0000/0000/0000\aq"), 23},
        {"OSC ending in ST", keys("]11;rgb:ffff/ffff/ffff\x1b\\q"), 24},
        {"OSC ending in the 8-bit ST", keys("]0;title\x9cq"), 9},
        {"DCS", keys("P1$r0m\x1b\\q"), 8},
        {"APC", keys("_Gi=1;OK\x1b\\q"), 10},
        {"PM", keys("^note\x1b\\q"), 7},
        {"SOS", keys("Xnote\x9cq"), 6},
        {"a string takes control codes, escapes and curses keys",
         keys("]a\x01\x1bq") + std::vector<int>{KEY_ESCAPE, KEY_UP, 0xFF, KEY_ESCAPE, '\\', 'q'}, 10},
        {"a string that stops coming", keys("]11;rgb:00") + std::vector<int>{NO_KEY, 'q'}, 10},
        {"8-bit CSI", keys("1;5Nq"), 4, KEY_CSI_8BIT},
        {"8-bit CSI, then nothing in time", {NO_KEY}, 0, KEY_CSI_8BIT},
        {"8-bit CSI before a control code", keys("\r"), 0, KEY_CSI_8BIT},
        {"8-bit CSI with a final byte at once", keys("qq"), 1, KEY_CSI_8BIT},
        {"an old mouse report after 8-bit CSI", keys("M Wqq"), 4, KEY_CSI_8BIT},
        {"8-bit SS3 with a modifier", keys("5Dq"), 2, KEY_SS3_8BIT},
        {"8-bit SS3", keys("Qq"), 1, KEY_SS3_8BIT},
        {"the rest of an SGR report after curses's mouse key", keys("0;10;10Mq"), 8, KEY_MOUSE},
        {"the rest of an SGR release after curses's mouse key", keys("0;10;10mq"), 8, KEY_MOUSE},
        {"the raw bytes after curses's mouse key", keys(" Wqq"), 3, KEY_MOUSE, "\x1b[M"},
        {"the raw bytes after curses's mouse key, cut short", keys(" ") + std::vector<int>{NO_KEY}, 1, KEY_MOUSE, "\x1b[M"},
        {"curses's mouse key without a description of it", keys("0;1;1Mq"), 6, KEY_MOUSE, nullptr},
        {"a key that starts nothing", keys("q"), -1, 'q'},
        {"the 8-bit ST alone starts nothing", keys("q"), -1, KEY_ST_8BIT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sequence_length(c.first, c.after, c.mouse_start), c.length) << c.name;
}

TEST(EscapeSequence, AStringThatNeverEndsIsCutAtTheBound)
{
    const std::vector<int> endless = keys("]") + std::vector<int>(2 * MAX_SEQUENCE_LENGTH, 'a');
    EXPECT_EQ(sequence_length(KEY_ESCAPE, endless), MAX_SEQUENCE_LENGTH - 1) << "the escape is the first of the keys";
    const std::vector<int> just_fits = keys("]") + std::vector<int>(MAX_SEQUENCE_LENGTH - 3, 'a') + keys("\a");
    EXPECT_EQ(sequence_length(KEY_ESCAPE, just_fits), MAX_SEQUENCE_LENGTH - 1);
}

TEST(EscapeSequence, TheKeyForASequenceIsNoCharacterAndNoCursesKey)
{
    EXPECT_GT(KEY_UNKNOWN_SEQUENCE, KEY_MAX);
    EXPECT_LT(KEY_UNKNOWN_SEQUENCE, 0x2000) << "the hex editor's mark for a key that is no digit";
}

}  // namespace

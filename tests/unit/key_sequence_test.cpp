// Where an escape sequence that no terminal description names comes to an end.
#include "shell/key_sequence.h"

#include <gtest/gtest.h>

#include <curses.h>
#include <string>
#include <vector>

namespace {

// How many of the keys after an escape byte belong to its sequence.
int sequence_length(const std::vector<int>& after_escape)
{
    escape_state state = escape_state::start;
    int taken = 0;
    for (int key : after_escape) {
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
    return {bytes.begin(), bytes.end()};
}

TEST(EscapeSequence, EndsWhereTheTerminalsKeyEnds)
{
    struct sequence_case {
        const char* name;
        std::vector<int> after_escape;
        int length;
    };
    std::vector<int> csi_then_escape = keys("[");
    csi_then_escape.push_back(KEY_ESCAPE);
    std::vector<int> csi_cut_short = keys("[12");
    csi_cut_short.push_back(NO_KEY);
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
        {"a second escape starts a key of its own", csi_then_escape, 1},
        {"parameters cut short", csi_cut_short, 3},
        {"DEL is no part", keys("[\x7f"), 1},
        {"a byte past the tilde is no part", {'[', 0xE9}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sequence_length(c.after_escape), c.length) << c.name;
}

TEST(EscapeSequence, TheKeyForASequenceIsNoCharacterAndNoCursesKey)
{
    EXPECT_GT(KEY_UNKNOWN_SEQUENCE, KEY_MAX);
    EXPECT_LT(KEY_UNKNOWN_SEQUENCE, 0x2000) << "the hex editor's mark for a key that is no digit";
}

}  // namespace

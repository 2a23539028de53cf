// Where a sequence that the terminal sends comes to an end: a key that no terminal
// description names, a mouse report, an answer or a string.
#include "terminal/key_sequence.h"

#include <gtest/gtest.h>

#include <curses.h>
#include <ostream>
#include <string>
#include <vector>

// Found by the test's printer beside the kind, which lives outside any namespace.
static void PrintTo(sequence_kind kind, std::ostream* os)
{
    // Indexed by the number of the kind, so the names must stand in the order of the enumerators,
    // with one for each; a kind without a name would read past the end.
    static const char* const names[] = {"key", "report", "paste_start", "paste_end"};
    *os << names[static_cast<int>(kind)];
}

namespace {

// A sequence run through the steps as the key reader runs it: how many of the keys after
// the first belong to it (-1 when the first starts none), what is kept of it and what it is.
struct sequence_read {
    // Leaves out the first key: for escape, O, Q it is 2, although three keys are offered to
    // keep_key. A value of 0 means that the first key may start a sequence but nothing after it
    // belonged.
    int taken = -1;
    sequence_keys kept;
    sequence_kind kind = sequence_kind::key;
};

// Carries one sequence from start to verdict: sequence_start picks the form from the first key,
// escape_sequence_step judges the keys after it one by one, keep_key collects those that belong,
// and classify_sequence names the result. A pause in the input is given as NO_KEY among the keys.
sequence_read read_sequence(int first, const std::vector<int>& after, const char* mouse_start = "\x1b[<",
                            bool utf8 = false)
{
    sequence_read out;
    escape_state state = sequence_start(first, mouse_start, utf8);
    // The defaults of out are the answer here: taken -1, nothing kept, kind key.
    if (state.form == escape_form::none)
        return out;
    out.taken = 0;
    keep_key(out.kept, first);
    for (int key : after) {
        escape_next next = escape_sequence_step(state, key);
        // The key that breaks a sequence off is neither counted nor kept; it is left for the next
        // read. In "[M" followed by an escape, taken stays 2 and stopped_short tells the
        // classifier that the three raw bytes never came. Merely running out of keys in the list
        // does not set the flag.
        if (next.step == escape_step::not_part) {
            out.kept.stopped_short = true;
            break;
        }
        // Counting comes before the test for the end because the closing key belongs to the
        // sequence: in "OQq" the Q is counted, the loop stops, and the q is left.
        ++out.taken;
        keep_key(out.kept, key);
        if (next.step == escape_step::ends)
            break;
        // Each step judges its key by the state that the step before it returned, so the new state
        // has to be stored before the next key is looked at.
        state = next.state;
    }
    // Runs for broken-off sequences too, so an unfinished report gets a verdict as well, and it
    // has to be key.
    out.kind = classify_sequence(out.kept);
    return out;
}

// How many of the keys after the first belong to its sequence; -1 when the first key
// starts none.
int sequence_length(int first, const std::vector<int>& after, const char* mouse_start = "\x1b[<",
                    bool utf8 = false)
{
    return read_sequence(first, after, mouse_start, utf8).taken;
}

std::vector<int> keys(const std::string& bytes)
{
    std::vector<int> out;
    // Where char is signed, the byte 0x9C would turn into -100 and match no key code; through
    // unsigned char it becomes 156.
    for (char c : bytes)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

// Lets the tables join text with keys that no string can hold, such as KEY_UP or NO_KEY. The left
// side is taken by value, so the append works on a copy and a shared operand such as body or
// inside stays as it was.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Rows fill the members by position, so one that sets utf8 has to name first and mouse_start as
// well. The defaults are a sequence that starts with escape, a terminal with SGR mouse reports and
// a locale that is not UTF-8.
struct sequence_case {
    const char* name;
    std::vector<int> after;  // the keys after the first
    int length;              // how many of them belong to it
    int first = KEY_ESCAPE;
    const char* mouse_start = "\x1b[<";  // what the terminal description says a mouse report starts with
    bool utf8 = false;                   // the locale's characters are UTF-8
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
        {"an old mouse report's raw bytes, whatever their values from the space on", keys("[M") + std::vector<int>{0x20, 0x7F, 0xFF, 'q'}, 5},
        {"an escape ends an old mouse report", keys("[M") + std::vector<int>{KEY_ESCAPE, '[', '2'}, 2},
        {"an escape after a space ends an old mouse report", keys("[M ") + std::vector<int>{KEY_ESCAPE, '['}, 3},
        {"a control code ends an old mouse report", keys("[M !") + std::vector<int>{'\r', 'q'}, 4},
        {"a curses key ends an old mouse report", keys("[M") + std::vector<int>{KEY_UP, 'q'}, 2},
        {"an escape ends the raw bytes after curses's mouse key", std::vector<int>{' ', KEY_ESCAPE, '['}, 1, KEY_MOUSE, "\x1b[M"},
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
        {"an escape right after an escape in a string: ESC \\ still ends it", keys("]0;a\x1b\x1b\\q"), 7},
        {"escapes in a row in a string", keys("]\x1b\x1b\x1b\\q"), 5},
        {"SS3 with the last parameter byte, ?", keys("O?5Dq"), 4},
        // Where the locale is UTF-8, one character is one sequence, counted by its lead.
        {"UTF-8: two bytes", {0x9B, 'q'}, 1, 0xC3, nullptr, true},
        {"UTF-8: the first lead of two bytes", {0x80, 'q'}, 1, 0xC2, nullptr, true},
        {"UTF-8: three bytes", {0x82, 0xAC, 'q'}, 2, 0xE2, nullptr, true},
        {"UTF-8: three bytes, the first lead of three", {0xA4, 0x84, 'q'}, 2, 0xE0, nullptr, true},
        {"UTF-8: two bytes, the last lead of two", {0xBF, 0x80}, 1, 0xDF, nullptr, true},
        {"UTF-8: four bytes", {0x9F, 0x98, 0x80, 'q'}, 3, 0xF0, nullptr, true},
        {"UTF-8: the last lead", {0x8F, 0xBF, 0xBF, 0x80}, 3, 0xF4, nullptr, true},
        {"UTF-8: a lead whose continuation does not come", {NO_KEY, 'q'}, 0, 0xC3, nullptr, true},
        {"UTF-8: a lead, then a key", keys("q"), 0, 0xC3, nullptr, true},
        {"UTF-8: a lead, then an escape", {KEY_ESCAPE}, 0, 0xE2, nullptr, true},
        {"UTF-8: a lead, then another lead", {0xC3, 0x9B}, 0, 0xC3, nullptr, true},
        {"UTF-8: cut short after its second byte", {0x82, NO_KEY, 0xAC}, 1, 0xE2, nullptr, true},
        {"UTF-8: cut short by a key", {0x82, 'q'}, 1, 0xE2, nullptr, true},
        {"UTF-8: a stray continuation starts nothing", {0x9B, 'q'}, -1, 0x9B, nullptr, true},
        {"UTF-8: C1 leads nothing", {0x81}, -1, 0xC1, nullptr, true},
        {"UTF-8: F5 leads nothing", {0x80, 0x80, 0x80}, -1, 0xF5, nullptr, true},
        {"UTF-8: the 8-bit CSI is a stray byte", keys("1;5N"), -1, KEY_CSI_8BIT, nullptr, true},
        {"UTF-8: the 8-bit SS3 is a stray byte", keys("5D"), -1, KEY_SS3_8BIT, nullptr, true},
        {"UTF-8: the 8-bit OSC is a stray byte", keys("0;t\a"), -1, KEY_OSC_8BIT, nullptr, true},
        {"UTF-8: a character's 9C in a string does not end it", keys("]0;") + std::vector<int>{0xC3, 0x9C, KEY_BEL, 'q'}, 6,
         KEY_ESCAPE, nullptr, true},
        {"outside UTF-8 a lead byte starts nothing", {0x9B, 'q'}, -1, 0xC3},
        {"outside UTF-8 the 8-bit ST in a string ends it", keys("]0;") + std::vector<int>{0xC3, 0x9C, 'q'}, 5},
        {"an escape in a UTF-8 character's place ends nothing of a string", keys("]a") + std::vector<int>{0xE2, KEY_BEL}, 4,
         KEY_ESCAPE, nullptr, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sequence_length(c.first, c.after, c.mouse_start, c.utf8), c.length) << c.name;
}

// Each 8-bit start of a string, outside UTF-8, takes the keys up to each of the ends a
// string has, as its ESC form does.
TEST(EscapeSequence, An8BitStringRunsToBelOrSt)
{
    struct string_end {
        const char* name;
        std::vector<int> end;
    };
    const string_end ends[] = {
        {"BEL", {KEY_BEL}},
        {"the 8-bit ST", {KEY_ST_8BIT}},
        {"ESC \\", {KEY_ESCAPE, '\\'}},
    };
    // Five keys, among them a control code and letters that would be final bytes after a CSI;
    // inside a string none of them may end it.
    const std::vector<int> inside = keys("eAB\x05W");
    for (int start : {KEY_DCS_8BIT, KEY_SOS_8BIT, KEY_OSC_8BIT, KEY_PM_8BIT, KEY_APC_8BIT}) {
        for (const string_end& e : ends) {
            const int length = static_cast<int>(inside.size() + e.end.size());
            EXPECT_EQ(sequence_length(start, inside + e.end + keys("q")), length) << std::hex << start << " " << e.name;
            // In UTF-8 the same byte can only continue a character, so it may not open a string
            // and swallow the keys after it.
            EXPECT_EQ(sequence_length(start, inside + e.end, nullptr, true), -1)
                << std::hex << start << " is a stray byte in UTF-8";
        }
    }
}

// Past the cut a string stays a string: its keys are taken up to its end, or up to a
// pause, and only the first of them are kept.
TEST(EscapeSequence, AStringPastTheCutRunsOnToItsEnd)
{
    // Twice the limit puts the end of the string well past the point where keeping stops.
    const int length = 2 * MAX_SEQUENCE_LENGTH;
    struct cut_case {
        const char* name;
        std::vector<int> after;
        // Keys after the escape, like taken in sequence_read, and not bounded by the limit.
        int taken;
    };
    const std::vector<int> body = keys("]") + std::vector<int>(length, 'a');
    const cut_case cases[] = {
        {"ended by BEL", body + keys("\aq"), length + 2},
        {"ended by ST", body + keys("\x1b\\q"), length + 3},
        {"ended by the 8-bit ST", body + std::vector<int>{KEY_ST_8BIT, 'q'}, length + 2},
        {"unended: a pause ends it", body + std::vector<int>{NO_KEY, 'q'}, length + 1},
        {"keys that would be commands stay in it", keys("]") + std::vector<int>(MAX_SEQUENCE_LENGTH, 'a') + keys("eZZ\x05W") +
                                                       std::vector<int>{NO_KEY},
         MAX_SEQUENCE_LENGTH + 6},
    };
    for (const cut_case& c : cases) {
        const sequence_read r = read_sequence(KEY_ESCAPE, c.after);
        EXPECT_EQ(r.taken, c.taken) << c.name;
        // taken and kept part ways here: the count of kept keys stands still at the limit while
        // the string is still being consumed. If taking stopped there too, the rest of the string
        // would be read as keys typed by the user.
        EXPECT_EQ(r.kept.count, MAX_SEQUENCE_LENGTH) << c.name;
        EXPECT_TRUE(r.kept.cut) << c.name;
        EXPECT_EQ(r.kind, sequence_kind::key) << c.name;
    }
    // The escape, the bracket, the body and BEL: the whole string is kept, one more key is cut.
    const std::vector<int> just_fits = keys("]") + std::vector<int>(MAX_SEQUENCE_LENGTH - 3, 'a') + keys("\a");
    // The sum is 1 for the escape, 1 for the bracket, MAX_SEQUENCE_LENGTH - 3 letters and 1 for
    // BEL, which is the limit exactly. Filling it must not count as a cut.
    const sequence_read fits = read_sequence(KEY_ESCAPE, just_fits);
    EXPECT_EQ(fits.kept.count, MAX_SEQUENCE_LENGTH);
    EXPECT_FALSE(fits.kept.cut);
    const sequence_read one_more = read_sequence(KEY_ESCAPE, keys("]a") + std::vector<int>(MAX_SEQUENCE_LENGTH - 3, 'a') + keys("\a"));
    // One letter more makes MAX_SEQUENCE_LENGTH + 1 keys with the escape. taken leaves the escape
    // out, so it equals the limit although a key was dropped.
    EXPECT_EQ(one_more.taken, MAX_SEQUENCE_LENGTH);
    EXPECT_TRUE(one_more.kept.cut);
}

// What a finished sequence is: the reports a terminal sends on its own and the marks
// around a paste, against keys that look like them.
TEST(SequenceKind, ReportsAndPasteMarksAgainstKeysThatLookLikeThem)
{
    // Like sequence_case, but it asks for the verdict and not the length, and has no locale: these
    // rows run outside UTF-8, where the 8-bit CSI is a start.
    struct kind_case {
        const char* name;
        std::vector<int> after;  // the keys after the first, up to the sequence's end
        sequence_kind kind;
        int first = KEY_ESCAPE;
        const char* mouse_start = "\x1b[<";
    };
    using enum sequence_kind;
    const kind_case cases[] = {
        {"an X10 mouse report", keys("[M !!"), report},
        {"an X10 report whose place bytes are W and q", keys("[M Wq"), report},
        {"an X10 report with bytes past the tilde", keys("[M") + std::vector<int>{0xFF, 0x80, 0x7F}, report},
        {"an X10 report after the 8-bit CSI", keys("M !!"), report, KEY_CSI_8BIT},
        {"an X10 report cut short", keys("[M !") + std::vector<int>{NO_KEY}, key},
        {"an SGR press", keys("[<0;10;10M"), report},
        {"an SGR release", keys("[<0;10;10m"), report},
        {"an SGR motion", keys("[<35;120;40M"), report},
        {"an SGR report after the 8-bit CSI", keys("<35;1;1M"), report, KEY_CSI_8BIT},
        {"an SGR report after curses' mouse key", keys("35;1;1M"), report, KEY_MOUSE},
        {"X10 raw bytes after curses' mouse key", keys(" !!"), report, KEY_MOUSE, "\x1b[M"},
        {"X10 bytes stopped short by an escape: a key", keys("[M") + std::vector<int>{KEY_ESCAPE}, key},
        {"X10 bytes stopped short after a space: a key", keys("[M ") + std::vector<int>{KEY_ESCAPE}, key},
        {"curses' mouse key stopped short by an escape: a key", std::vector<int>{KEY_ESCAPE}, key, KEY_MOUSE, "\x1b[M"},
        {"curses' mouse key and a space, then an escape: a key", std::vector<int>{' ', KEY_ESCAPE}, key, KEY_MOUSE,
         "\x1b[M"},
        {"curses' mouse key, then nothing: a key", std::vector<int>{NO_KEY}, key, KEY_MOUSE, "\x1b[M"},
        {"a urxvt report", keys("[32;10;5M"), report},
        {"a urxvt report after the 8-bit CSI", keys("35;200;50M"), report, KEY_CSI_8BIT},
        {"focus in", keys("[I"), report},
        {"focus out", keys("[O"), report},
        {"focus in after the 8-bit CSI", keys("I"), report, KEY_CSI_8BIT},
        {"the start of a paste", keys("[200~"), paste_start},
        {"the end of a paste", keys("[201~"), paste_end},
        {"the start of a paste after the 8-bit CSI", keys("200~"), paste_start, KEY_CSI_8BIT},
        {"the end of a paste after the 8-bit CSI", keys("201~"), paste_end, KEY_CSI_8BIT},
        // Keys, and sequences cut short.
        {"M after two parameters: a key", keys("[1;5M"), key},
        {"M after one parameter: a key", keys("[1M"), key},
        {"SGR with two numbers", keys("[<0;10M"), key},
        {"SGR with four numbers", keys("[<0;10;10;1M"), key},
        {"SGR with an empty number", keys("[<0;;10M"), key},
        {"SGR with another final byte", keys("[<0;10;10q"), key},
        {"SGR cut short", keys("[<0;10;1") + std::vector<int>{NO_KEY}, key},
        {"urxvt with m", keys("[32;10;5m"), key},
        {"urxvt with a private marker", keys("[?32;10;5M"), key},
        {"three numbers with a leading semicolon", keys("[;10;5M"), key},
        {"I with a parameter", keys("[2I"), key},
        {"I with a modifier", keys("[1;5I"), key},
        {"SS3 I", keys("OI"), key},
        {"SS3 O", keys("OO"), key},
        {"Alt-[ alone", keys("[") + std::vector<int>{NO_KEY}, key},
        {"F9 of an xterm", keys("[20~"), key},
        {"a paste mark with another number", keys("[202~"), key},
        {"a paste mark with a modifier", keys("[200;2~"), key},
        {"a paste mark cut short", keys("[200") + std::vector<int>{NO_KEY}, key},
        {"a string that holds a report", keys("]\x1b[I\a"), key},
        {"Alt-M", keys("M"), key},
        {"a lone escape", {NO_KEY}, key},
    };
    // A sequence that is no report and no paste mark, or that was broken off, must come out as
    // key.
    for (const kind_case& c : cases)
        EXPECT_EQ(read_sequence(c.first, c.after, c.mouse_start).kind, c.kind) << c.name;
}

// The key reader's shortcut for the keys of a paste may only pass over keys that start
// nothing, in either locale and whatever the description says of the mouse.
TEST(EscapeSequence, AKeyThatStartsNoSequenceStartsNoneInAnyLocale)
{
    // The range takes in plain bytes, curses keys and the code for an unknown sequence. The cast
    // on the null pointer gives the braced list a single element type; a bare nullptr would not
    // let it be deduced.
    for (int key = 0; key <= KEY_UNKNOWN_SEQUENCE; ++key)
        for (const char* mouse_start : {"\x1b[M", "\x1b[<", static_cast<const char*>(nullptr)})
            for (bool utf8 : {false, true})
                if (starts_no_sequence(key)) {
                    // Checked in one direction only: a key the shortcut passes over must start
                    // nothing. The shortcut may still answer false for a harmless key, which costs
                    // no more than the full look.
                    EXPECT_EQ(sequence_start(key, mouse_start, utf8).form, escape_form::none)
                        << "key " << key << (utf8 ? " in UTF-8" : "");
                }
    // These four must not be passed over. Two of them depend on the locale: 0xC3 leads a character
    // in UTF-8 alone, and the 8-bit CSI starts a sequence outside UTF-8 alone. The shortcut is not
    // told the locale, so it has to answer false for both.
    for (int key : {KEY_ESCAPE, KEY_MOUSE, KEY_CSI_8BIT, 0xC3})
        EXPECT_FALSE(starts_no_sequence(key)) << "key " << key;
}

TEST(EscapeSequence, TheKeyForASequenceIsNoCharacterAndNoCursesKey)
{
    // KEY_MAX is the largest code curses gives to a key, so a value above it can be mistaken
    // neither for a curses key nor for a byte.
    EXPECT_GT(KEY_UNKNOWN_SEQUENCE, KEY_MAX);
    // The upper bound keeps the code clear of that mark; a change to either number has to leave
    // KEY_UNKNOWN_SEQUENCE between the two.
    EXPECT_LT(KEY_UNKNOWN_SEQUENCE, 0x2000) << "the hex editor's mark for a key that is no digit";
}

}  // namespace

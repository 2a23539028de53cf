// Screen tests that the text search (F, f and /) and the hex search (H and h) share: the
// same steps and the same answers, with the search's own key, the needle as typed at its
// prompt and the bytes that needle stands for. What only one of them does is tested in
// search_text_test.cpp and search_hex_test.cpp.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;

// A needle for one search: the key that opens it, what is typed at its prompt and the
// bytes the search then looks for.
struct needle {
    const char* name;  // for the test's name
    std::string key;
    std::string typed;
    bytes want;
};

const needle TEXT_X{"Text", "F", "x", {'x'}};
const needle HEX_11{"Hex", "H", "11", {0x11}};

using tav = search_run;

// A file offset or a base in upper-case hex without leading zeros, as the banner shows it.
std::string hex_of(std::int64_t value)
{
    char text[24];
    (void)std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

// A signed offset as typed at S: a minus sign before the digits of a negative one.
std::string signed_hex(std::int64_t value)
{
    return value < 0 ? "-" + hex_of(-value) : hex_of(value);
}

// "base" when the title row ends in the banner, the blank after it and a blank before it;
// the row otherwise, for the failure's message.
std::string banner(const screen::session& s, const std::string& text)
{
    const int from = 79 - static_cast<int>(text.size());
    const bool there = s.text(0, from, static_cast<int>(text.size()) + 1) == text + " " && s.text(0, from - 1, 1) == " ";
    return there ? "base" : s.row_trimmed(0);
}

// Test names from the rows' own names.
template <class T>
std::string row_name(const ::testing::TestParamInfo<T>& p)
{
    return p.param.name;
}

// A row is printed by its name, so that the test's listed name stays the same from build
// to build.
template <class T>
    requires requires(const T& row) { row.name; }
void PrintTo(const T& row, std::ostream* os)
{
    *os << row.name;
}

// ---------------------------------------------------------------------------
// Each key of the searches, with a match further on: the page moves to it.

struct key_case {
    const char* name;
    needle what;
    std::size_t at;     // where the bytes are planted
    std::string first;  // the keys that load the page the search starts from (none: no load)
};

class SearchKeys : public ::testing::TestWithParam<key_case> { };

TEST_P(SearchKeys, PromptEchoesAndAMatchMovesThePageToIt)
{
    const key_case& c = GetParam();
    auto content = filler(0x3000);
    plant(content, c.at, c.what.want);
    tav t(c.what.key, content);
    if (!c.first.empty())
        t.move_to(c.first, 0);
    t.open_prompt();  // the status at column 55 is gone with the rest of the row
    t.type(c.what.typed.substr(0, 1), c.what.typed.substr(0, 1));
    t.type(c.what.typed.substr(1), c.what.typed);
    t.s.send_key(key::enter);
    const auto at = static_cast<std::uint32_t>(c.at);
    t.wait_command(at);
    // The first dump row starts with the occurrence; the labels follow the position.
    for (std::size_t j = 0; j < c.what.want.size(); ++j) {
        EXPECT_EQ(t.hex_cell(0, static_cast<int>(j)), hex2(c.what.want[j])) << t.s.dump();
        EXPECT_EQ(t.char_cell(0, static_cast<int>(j)), static_cast<char32_t>(shown_char(c.what.want[j])));
    }
    EXPECT_EQ(t.s.row_trimmed(4), header_row(at));
    t.expect_file_page(at);
    // The prompt row holds nothing of the search: only the prompt and the status.
    EXPECT_EQ(t.s.row_trimmed(PROMPT_ROW), command_row(at));
    EXPECT_EQ(t.s.row_trimmed(PROMPT_ROW + 1), "");
    EXPECT_EQ(t.s.bells(), 0);
}

const bytes HELLO{'H', 'E', 'L', 'L', 'O'};

// The text search from before any load, the hex search from page 0.
INSTANTIATE_TEST_SUITE_P(Keys, SearchKeys,
                         ::testing::Values(key_case{"F", {"Text", "F", "HELLO", HELLO}, 0x1234, ""},
                                           key_case{"f", {"Text", "f", "HELLO", HELLO}, 0x1234, ""},
                                           key_case{"slash", {"Text", "/", "HELLO", HELLO}, 0x1234, ""},
                                           key_case{"H", {"Hex", "H", "41", {0x41}}, 0x50, "D"},
                                           key_case{"h", {"Hex", "h", "41", {0x41}}, 0x50, "D"}),
                         row_name<key_case>);

// ---------------------------------------------------------------------------
// An empty input with nothing remembered: the bell, and the position stays. The page is
// still read again, as after every search, so a change not written is gone.

class SearchEmptyInput : public ::testing::TestWithParam<needle> { };

TEST_P(SearchEmptyInput, WithNothingRememberedRingsKeepsThePositionAndReadsThePageAgain)
{
    tav t(GetParam().key, filler(0x600));
    t.move_to("N", 0x100);
    int bells = t.s.bells();
    // Still nothing remembered the second time: the same again.
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE("empty input " + std::to_string(k));
        // The file holds no Z.
        t.need(t.edits('e', "ZZ"), "an unwritten change");
        t.open_prompt();
        t.s.send_key(key::enter);
        t.wait_command(0x100);
        EXPECT_EQ(t.s.bells(), bells + k);
        t.expect_file_page(0x100);
    }
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchEmptyInput, ::testing::Values(TEXT_X, HEX_11), row_name<needle>);

// ---------------------------------------------------------------------------
// The longest line: one character more rings and is not taken.

struct longest_case {
    const char* name;
    needle what;
    std::string extra;  // typed after the line is full
    std::size_t at;     // where the bytes are planted
    std::size_t size;   // of the file
};

class SearchLongestLine : public ::testing::TestWithParam<longest_case> { };

TEST_P(SearchLongestLine, IsFoundAndOneCharacterMoreIsRefused)
{
    const longest_case& c = GetParam();
    auto content = filler(c.size);
    plant(content, c.at, c.what.want);
    tav t(c.what.key, content);
    t.move_to("D", 0);
    t.open_prompt();
    t.type(c.what.typed, c.what.typed);
    EXPECT_EQ(t.s.bells(), 0);
    t.s.send(c.extra);
    t.need(t.s.wait_until([&] { return t.s.bells() == 1; }), "the bell for the character past the room");
    t.echoes(c.what.typed);
    t.s.send_key(key::enter);
    const auto at = static_cast<std::uint32_t>(c.at);
    t.wait_command(at);
    EXPECT_FALSE(t.s.exited());
    t.expect_file_page(at);
    EXPECT_EQ(t.s.row_trimmed(PROMPT_ROW + 1), "");
    EXPECT_EQ(t.s.bells(), 1);
}

needle longest_text()
{
    const std::string text = "The quick brown fox jumps over the lazy dog at 0123456789!?";
    return {"Text", "F", text, bytes(text.begin(), text.end())};
}

needle longest_hex()
{
    needle n{"Hex", "H", "", {}};
    for (unsigned b = 0x80; b < 0x80 + 29; ++b) {
        n.want.push_back(static_cast<unsigned char>(b));
        n.typed += hex2(b);
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(
    Searches, SearchLongestLine,
    ::testing::Values(
        // 59 characters; a Q past the room would quit if it reached the command loop.
        longest_case{"Text59Characters", longest_text(), "Q", 0x777, 0x1000},
        // 58 digits give 29 bytes, running across the end of the first page; the line runs
        // on into row 3.
        longest_case{"Hex58Digits", longest_hex(), "7", 0x1F0, 0x800}),
    row_name<longest_case>);

// ---------------------------------------------------------------------------
// No occurrence: the page ends past the end of the file, empty, with no message.

struct no_case {
    const char* name;
    needle what;
    std::size_t size;
    std::string keys;  // where the search starts
    std::uint32_t start;
};

class SearchNoOccurrence : public ::testing::TestWithParam<no_case> { };

TEST_P(SearchNoOccurrence, EndsPastTheEndWithAnEmptyPageAndNoMessage)
{
    const no_case& c = GetParam();
    tav t(c.what.key, filler(c.size));
    t.move_to(c.keys, c.start);
    int bells = t.s.bells();
    t.open_prompt();
    t.type(c.what.typed, c.what.typed);
    t.s.send_key(key::enter);
    t.wait_command_anywhere();
    t.expect_past_end(c.what.want.size(), bells, c.start);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchNoOccurrence,
    ::testing::Values(no_case{"Text", {"Text", "F", "zzz", {'z', 'z', 'z'}}, 1000, "D", 0},
                      // from the middle of the file
                      no_case{"TextFromTheMiddle", {"Text", "F", "q", {'q'}}, 1000, "NN", 0x200},
                      // steps of 198
                      no_case{"Text59Characters", {"Text", "F", std::string(59, 'x'), bytes(59, 'x')}, 515, "D", 0},
                      // one page, exactly
                      no_case{"TextOnePage", {"Text", "F", "y", {'y'}}, 256, "D", 0},
                      no_case{"Hex", {"Hex", "H", "99", {0x99}}, 700, "D", 0},
                      no_case{"HexFromTheMiddle", {"Hex", "H", "DEADBEEF", {0xDE, 0xAD, 0xBE, 0xEF}}, 700, "NN", 0x200},
                      // steps of 228
                      no_case{"Hex29Bytes", {"Hex", "H", std::string(58, 'e'), bytes(29, 0xEE)}, 515, "D", 0},
                      no_case{"HexOnePage", {"Hex", "H", "41", {0x41}}, 256, "D", 0}),
    row_name<no_case>);

// ---------------------------------------------------------------------------
// The bytes past the count of a short page are not searched.

class SearchShortPage : public ::testing::TestWithParam<needle> { };

TEST_P(SearchShortPage, BytesPastTheEndOfAShortPageAreNotSearched)
{
    // Page 0 puts the needle into the buffer at 100; the page at 256 holds 20 bytes, so the
    // buffer past them still holds what page 0 left there.
    auto content = filler(256 + 20);
    plant(content, 100, GetParam().want);
    tav t(GetParam().key, content);
    t.move_to("D", 0);
    t.move_to("N", 0x100);
    int bells = t.s.bells();
    t.open_prompt();
    t.type(GetParam().typed, GetParam().typed);
    t.s.send_key(key::enter);
    t.wait_command_anywhere();
    EXPECT_NE(t.shown_pos(), 356u) << t.s.dump();
    t.expect_past_end(GetParam().want.size(), bells, 0x100);
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchShortPage,
                         ::testing::Values(needle{"Text", "F", "XYZZY", {'X', 'Y', 'Z', 'Z', 'Y'}},
                                           needle{"Hex", "H", "58595A5A59", {0x58, 0x59, 0x5A, 0x5A, 0x59}}),
                         row_name<needle>);

// ---------------------------------------------------------------------------
// Repeated empty inputs step through every occurrence, then past the end.

struct repeat_case {
    const char* name;
    needle what;
    std::size_t size;
    // Far apart, across page ends, overlapping, and the last one at the very end.
    std::vector<std::uint32_t> places;
};

class SearchRepeated : public ::testing::TestWithParam<repeat_case> { };

TEST_P(SearchRepeated, EmptyInputsStepThroughEveryOccurrenceInFileOrder)
{
    const repeat_case& c = GetParam();
    auto content = filler(c.size);
    for (auto p : c.places)
        plant(content, p, c.what.want);
    tav t(c.what.key, content);
    t.move_to("D", 0);
    t.search(c.what.typed, c.places[0]);
    for (std::size_t k = 1; k < c.places.size(); ++k) {
        t.search("", c.places[k]);
        t.expect_file_page(c.places[k]);
    }
    int bells = t.s.bells();
    t.open_prompt();
    t.s.send_key(key::enter);
    t.wait_command_anywhere();
    t.expect_past_end(c.what.want.size(), bells, c.places.back());
}

INSTANTIATE_TEST_SUITE_P(
    Searches, SearchRepeated,
    ::testing::Values(
        // 0x5000 and 0x5001 overlap: the bytes there read KKKK.
        repeat_case{"Text",
                    {"Text", "F", "KKK", {'K', 'K', 'K'}},
                    0x10000,
                    {0x10, 0xFE, 0x1FF, 0x5000, 0x5001, 0xA5A5, 0xFFFD}},
        // 0x500 and 0x501 overlap: 5A 5A 5A holds two; the digits in either case.
        repeat_case{"Hex", {"Hex", "H", "5a5A", {0x5A, 0x5A}}, 0x8000, {0x10, 0xFF, 0x500, 0x501, 0x4321, 0x7FFE}}),
    row_name<repeat_case>);

// ---------------------------------------------------------------------------
// The interrupt key in the line of a search: no character, no end of the line, no end
// of the program.

struct interrupt_case {
    const char* name;
    needle what;
    std::size_t split;  // the interrupt key comes after this many typed characters
    bytes cut;          // what the characters before it stand for
    std::string first;  // the keys that load the page the search starts from (none: no load)
};

class SearchInterrupt : public ::testing::TestWithParam<interrupt_case> { };

TEST_P(SearchInterrupt, KeyInTheLineStoresNothingAndEndsNothing)
{
    const interrupt_case& c = GetParam();
    // The characters before the key at 10 hex and the whole needle at 150 hex: a line cut
    // short by the interrupt would find the first, one that took it as a character would
    // find neither.
    auto content = filler(0x400);
    plant(content, 0x10, c.cut);
    plant(content, 0x150, c.what.want);
    tav t(c.what.key, content);
    if (!c.first.empty())
        t.move_to(c.first, 0);
    t.open_prompt();
    const std::string before = c.what.typed.substr(0, c.split);
    t.type(before, before);
    t.s.send_key(key::ctrl_c);
    t.type(c.what.typed.substr(c.split), c.what.typed);
    t.s.send_key(key::ctrl_c);
    t.s.send_key(key::enter);
    t.wait_command(0x150);
    EXPECT_FALSE(t.s.exited());
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Searches, SearchInterrupt,
    ::testing::Values(interrupt_case{"Text", {"Text", "F", "abc", {'a', 'b', 'c'}}, 2, {'a', 'b'}, "D"},
                      interrupt_case{"TextBeforeAnyLoad", {"Text", "F", "abc", {'a', 'b', 'c'}}, 2, {'a', 'b'}, ""},
                      // One digit stands for the byte 04.
                      interrupt_case{"Hex", {"Hex", "H", "41", {0x41}}, 1, {0x04}, "D"},
                      interrupt_case{"HexBeforeAnyLoad", {"Hex", "H", "41", {0x41}}, 1, {0x04}, ""}),
    row_name<interrupt_case>);

// ---------------------------------------------------------------------------
// The erase keys take back the last character of the line.

struct erase_case {
    const char* name;
    needle what;        // as typed at last
    std::string typed;  // typed first
    int erased;         // characters then taken back
    bytes first_bytes;  // what the first line stands for
};

// An erase key and its name.
struct erase_key {
    const char* name;
    key k;
};

class SearchErase : public ::testing::TestWithParam<std::tuple<erase_case, erase_key>> { };

TEST_P(SearchErase, EraseKeyTakesBackTheLastCharacter)
{
    const auto& [c, erase] = GetParam();
    // The first line's bytes at 80 hex, the last one's at 180 hex.
    auto content = filler(0x400);
    plant(content, 0x80, c.first_bytes);
    plant(content, 0x180, c.what.want);
    tav t(c.what.key, content);
    t.move_to("D", 0);
    t.open_prompt();
    t.type(c.typed, c.typed);
    for (int k = 1; k <= c.erased; ++k) {
        t.s.send_key(erase.k);
        t.echoes(c.typed.substr(0, c.typed.size() - static_cast<std::size_t>(k)));
    }
    const std::size_t kept = c.typed.size() - static_cast<std::size_t>(c.erased);
    t.type(c.what.typed.substr(kept), c.what.typed);
    t.s.send_key(key::enter);
    t.wait_command(0x180);
    EXPECT_EQ(t.s.bells(), 0);
}

std::string erase_name(const ::testing::TestParamInfo<std::tuple<erase_case, erase_key>>& p)
{
    return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SearchErase,
    ::testing::Combine(
        ::testing::Values(erase_case{"Text", {"Text", "F", "abc", {'a', 'b', 'c'}}, "abx", 1, {'a', 'b', 'x'}},
                          // 0AB is 00 AB; two digits taken back leave 0, and 0A is one byte.
                          erase_case{"Hex", {"Hex", "H", "0A", {0x0A}}, "0AB", 2, {0x00, 0xAB}}),
        ::testing::Values(erase_key{"Backspace", key::backspace}, erase_key{"CtrlH", key::ctrl_h})),
    erase_name);

// ---------------------------------------------------------------------------
// Where no page can be read at the position, the search ends at once, with no message:
// before the start of the file and past its end. A match that starts at the largest
// position itself (a file of 2 GiB, holes but for its first bytes) is taken.

struct unreadable_case {
    const char* name;
    std::string typed_pos;
    std::uint32_t pos;
    std::size_t size;
    std::int64_t needle_at;  // where the needle's bytes are written (-1: nowhere)
    std::uint32_t ends_at;   // the position the search leaves
};

const unreadable_case UNREADABLE[] = {
    {"BeforeTheStart", "-100", 0xFFFFFF00u, 0, -1, 0xFFFFFF00u},
    {"PastTheEnd", "10000", 0x10000u, 0, -1, 0x10000u},
    {"MatchAtTheLargestPosition", "7FFFFF00", 0x7FFFFF00u, 0x80000100u, 0x7FFFFFFF, 0x7FFFFFFFu},
};

class SearchUnreadable : public ::testing::TestWithParam<std::tuple<needle, unreadable_case>> { };

TEST_P(SearchUnreadable, SearchWhereNoFurtherPageCanBeReadEndsAtOnce)
{
    const auto& [what, place] = GetParam();
    tav t(what.key, filler(0x400), place.size);
    if (place.needle_at >= 0)
        t.plant_far(place.needle_at, what.want);
    t.set_position(place.typed_pos, place.pos);
    t.search(what.typed, place.ends_at);
    if (place.ends_at != place.pos) {
        EXPECT_EQ(t.hex_cell(0, 0), hex2(what.want[0])) << t.s.dump();
    }
    EXPECT_EQ(t.s.bells(), 0);
    EXPECT_EQ(t.s.raw_output().find("Not found"), std::string::npos) << t.s.dump();
}

std::string unreadable_name(const ::testing::TestParamInfo<std::tuple<needle, unreadable_case>>& p)
{
    return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
}

INSTANTIATE_TEST_SUITE_P(Places, SearchUnreadable,
                         ::testing::Combine(::testing::Values(TEXT_X, HEX_11), ::testing::ValuesIn(UNREADABLE)),
                         unreadable_name);

// ---------------------------------------------------------------------------
// A search that passes everything up to the largest position of its window without a
// match, in a file that goes on, moves the page to position 0 of the next window: the
// banner shows the new base, the message row says so with the bell for the usual pause,
// and the prompt row keeps the search's line beside the status. An empty line then
// searches that window, from its first byte, for the hex search too. Nothing past the
// largest position is taken in the window the search started in, not even a match on the
// page it starts from: it is found from the next one.

struct window_end_case {
    const char* name;
    needle what;
    std::size_t size;                  // a sparse file, holes but for its first bytes and the needle
    std::vector<std::string> options;
    std::int64_t from;                 // the file offset set before the search
    std::int64_t needle_at;            // file offset of the needle (-1: nowhere)
    std::int64_t next_base;            // the window the search moves to
    std::uint32_t repeat_ends;         // where the repeat from there leaves the position
};

constexpr std::size_t GiB = std::size_t{1} << 30;
const needle HEX_3{"Hex", "H", "112233", {0x11, 0x22, 0x33}};  // steps of 254

const window_end_case WINDOW_ENDS[] = {
    // The needle is the next window's first byte: only a search from there finds it.
    {"Text3GiB", TEXT_X, 3 * GiB, {"-r"}, 0x7FFF0010, 0x80000000, 0x80000000, 0},
    {"Hex3GiB", HEX_3, 3 * GiB, {}, 0x7FFF0010, 0x80000000, 0x80000000, 0},
    // The window from 2 GiB on, in a file of 6 GiB: the needle at 4 GiB is past it.
    {"TextWithABase", TEXT_X, 6 * GiB, {"-b", "80000000"}, 0xFFFF0010, 0x100000000, 0x100000000, 0},
    {"HexWithABase", HEX_3, 6 * GiB, {"-b", "80000000"}, 0xFFFF0010, 0x100000000, 0x100000000, 0},
    // The page the search starts from is the last one: no page is read at all. The next
    // window holds a page of zeros, after which the file ends.
    {"TextOnTheLastPage", TEXT_X, 0x80000100u, {}, 0x7FFFFF00, -1, 0x80000000, 0x100},
    {"HexOnTheLastPage", HEX_11, 0x80000100u, {}, 0x7FFFFF00, -1, 0x80000000, 0x100},
    // That page holds the needle, but past 7FFFFFFF.
    {"TextMatchPastTheLargestPosition", TEXT_X, 0x80000100u, {}, 0x7FFFFFF0, 0x80000010, 0x80000000, 0x10},
    {"HexMatchPastTheLargestPosition", HEX_11, 0x80000100u, {}, 0x7FFFFFF0, 0x80000010, 0x80000000, 0x10},
};

// The message of a search that moved on to the window at base.
std::string moved_on(std::int64_t base)
{
    return "Not found before base " + hex_of(base) + ": F or H with an empty line searches on";
}

class SearchToTheWindowsEnd : public ::testing::TestWithParam<window_end_case> { };

TEST_P(SearchToTheWindowsEnd, MovesToTheNextWindowSaysSoAndTheRepeatSearchesThere)
{
    const window_end_case& c = GetParam();
    tav t(c.what.key, filler(0x400), c.size, c.options);
    const std::int64_t start = c.options.size() == 2 ? std::stoll(c.options[1], nullptr, 16) : 0;
    const std::string flag = c.options.empty() || c.options[0] != "-r" ? "" : "read-only, ";
    if (c.needle_at >= 0)
        t.plant_far(c.needle_at, c.what.want);
    const int bells = t.s.bells();
    int attempts = 0;
    std::int64_t base = start;  // the window shown: a try again starts from the one moved to
    const message_case m{
        .prepare =
            [&] {
                t.set_position(signed_hex(c.from - base), static_cast<std::uint32_t>(c.from - start));
                t.open_prompt();
                t.type(c.what.typed, c.what.typed);
            },
        .key = "\r",
        .shown = [&] { return t.s.row_trimmed(MESSAGE_ROW) == moved_on(c.next_base); },
        .pause = 2,
        .while_shown =
            [&] {
                EXPECT_EQ(t.s.bells(), bells + attempts) << "one bell with each message";
                EXPECT_EQ(banner(t.s, flag + "base " + hex_of(c.next_base)), "base") << t.s.dump();
                EXPECT_EQ(t.s.text(PROMPT_ROW, 55, 24), status_text(0)) << t.s.dump();
                const std::string line = "Searching for '" + c.what.typed + "'";
                EXPECT_EQ(t.s.text(PROMPT_ROW, 0, static_cast<int>(line.size()) + 1), line + " ") << t.s.dump();
                EXPECT_EQ(t.s.text(DUMP_TOP, 0, 8), hex8(0)) << t.s.dump();
                base = c.next_base;
            },
    };
    // Set from the window the first search started in; a try again starts from there too.
    EXPECT_TRUE(stays_for_the_pause(t.s, m, &attempts));
    t.wait_command(0);
    EXPECT_EQ(t.s.bells(), bells + attempts);
    // The next window's first page, read at its base.
    const std::int64_t needle_off = c.needle_at - c.next_base;
    for (int k = 0; k < 256; ++k) {
        const bool needle_here = c.needle_at >= 0 && k >= needle_off &&
                                 k < needle_off + static_cast<std::int64_t>(c.what.want.size());
        const unsigned char b = needle_here ? c.what.want[static_cast<std::size_t>(k - needle_off)] : 0;
        ASSERT_EQ(t.hex_cell(k / 16, k % 16), hex2(b)) << "byte " << k << "\n" << t.s.dump();
    }

    // The repeat searches the window it moved to, its first byte included.
    t.search("", c.repeat_ends);
    EXPECT_EQ(banner(t.s, flag + "base " + hex_of(c.next_base)), "base") << t.s.dump();
    if (c.needle_at >= 0) {
        EXPECT_EQ(t.hex_cell(0, 0), hex2(c.what.want[0])) << t.s.dump();
    } else {
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP), hex8(c.repeat_ends)) << "an empty page past the end\n" << t.s.dump();
    }
    EXPECT_EQ(t.s.bells(), bells + attempts) << "no message at the end of the file";
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchToTheWindowsEnd, ::testing::ValuesIn(WINDOW_ENDS),
                         row_name<window_end_case>);

// Where the window ends with the file, a search that finds nothing ends as every search
// at the end of the file does: on the empty page past the end, which is position 0 of the
// window after, with no bell and no message.
class SearchToTheFilesEnd : public ::testing::TestWithParam<needle> { };

TEST_P(SearchToTheFilesEnd, WhereTheWindowEndsWithTheFileSaysNothing)
{
    const needle& what = GetParam();
    tav t(what.key, filler(0x400), 2 * GiB);
    t.set_position("7FFF0010", 0x7FFF0010);
    t.search(what.typed, 0);
    EXPECT_EQ(banner(t.s, "base 80000000"), "base") << t.s.dump();
    EXPECT_EQ(t.s.row_trimmed(DUMP_TOP), hex8(0)) << t.s.dump();
    for (int r = DUMP_TOP + 1; r <= MESSAGE_ROW; ++r)
        EXPECT_EQ(t.s.row_trimmed(r), "") << "row " << r << "\n" << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
    EXPECT_EQ(t.s.raw_output().find("Not found"), std::string::npos) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchToTheFilesEnd, ::testing::Values(TEXT_X, HEX_3),
                         [](const ::testing::TestParamInfo<needle>& p) { return std::string(p.param.name); });

// Through a sparse file of 6 GiB from its start: the needle straddles the edge at 4 GiB
// (3 bytes before it, 2 after) and lies again past it. Each search stops at its window's
// end and says where it moved, the repeats find both needles, and the last one ends on the
// empty page past the end, with no message, where the last window ends with the file.
const needle EDGE_TEXT{"Text", "F", "edge!", {'e', 'd', 'g', 'e', '!'}};
const needle EDGE_HEX{"Hex", "H", "6564676521", {'e', 'd', 'g', 'e', '!'}};

class SearchAcrossTheWindows : public ::testing::TestWithParam<needle> { };

TEST_P(SearchAcrossTheWindows, StopsAtEveryWindowsEndAndTheRepeatsFindEveryNeedle)
{
    const needle& what = GetParam();
    constexpr std::int64_t STRADDLING = 0xFFFFFFFD;  // position 7FFFFFFD of the window at 80000000
    constexpr std::int64_t PAST_4GIB = 0x140000000;  // position 40000000 of the window at 100000000
    tav t(what.key, filler(0x400), 6 * GiB);
    t.plant_far(STRADDLING, what.want);
    t.plant_far(PAST_4GIB, what.want);

    struct stop {
        std::int64_t base;
        std::uint32_t pos;
        bool message;  // the search stopped at its window's end and moved on
    };
    const stop stops[] = {
        {0x80000000, 0, true},
        {0x80000000, 0x7FFFFFFD, false},
        {0x100000000, 0, true},
        {0x100000000, 0x40000000, false},
        {0x180000000, 0, false},
    };
    int bells = 0;
    bool first = true;
    for (const stop& st : stops) {
        SCOPED_TRACE("window " + hex_of(st.base) + " position " + hex8(st.pos));
        t.open_prompt();
        if (first)
            t.type(what.typed, what.typed);
        first = false;
        t.s.send_key(key::enter);
        bool seen = false;
        t.need(t.s.wait_until(
                   [&] {
                       seen = seen || t.s.row_trimmed(MESSAGE_ROW) == moved_on(st.base);
                       return t.at_prompt() && t.s.row_trimmed(PROMPT_ROW) == command_row(st.pos) &&
                              t.s.text(DUMP_TOP, 0, 8) == hex8(st.pos) &&
                              banner(t.s, "base " + hex_of(st.base)) == "base";
                   },
                   LONG_WAIT),
               "the page at " + hex8(st.pos) + " of the window at " + hex_of(st.base));
        if (st.message)
            ++bells;
        EXPECT_EQ(seen, st.message) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells) << t.s.dump();
        // The page is the file's, at the window's base plus the position.
        const std::int64_t at = st.base + st.pos;
        for (std::int64_t needle_at : {STRADDLING, PAST_4GIB}) {
            for (std::size_t k = 0; k < what.want.size(); ++k) {
                const std::int64_t cell = needle_at + static_cast<std::int64_t>(k) - at;
                if (cell >= 0 && cell < 256) {
                    EXPECT_EQ(t.hex_cell(static_cast<int>(cell / 16), static_cast<int>(cell % 16)),
                              hex2(what.want[k]))
                        << t.s.dump();
                }
            }
        }
        if (st.base == 0x180000000) {
            EXPECT_EQ(t.s.row_trimmed(DUMP_TOP), hex8(0)) << "the empty page past the end\n" << t.s.dump();
        }
    }
    EXPECT_EQ(t.s.raw_output().find(moved_on(0x180000000)), std::string::npos) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchAcrossTheWindows, ::testing::Values(EDGE_TEXT, EDGE_HEX),
                         [](const ::testing::TestParamInfo<needle>& p) { return std::string(p.param.name); });

}  // namespace

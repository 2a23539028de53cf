// Screen tests that the text search (F, f and /) and the hex search (H and h) share: the
// same steps and the same answers, with the search's own key, the needle as typed at its
// prompt and the bytes that needle stands for. What only one of them does is tested in
// search_text_test.cpp and search_hex_test.cpp.
#include "tav_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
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
// One command searches the whole file, window after window, in sparse files of 6 GiB and
// more (a few KiB on the disk, whose holes the search passes over): the needle past
// 4 GiB, across a window's edge, on a window's first byte, in the file's last bytes, with
// -b, and past the largest position of the page the search starts from. The page moves
// to it, the banner shows its window, and there is no bell and no message. One that finds
// nothing ends on the empty page past the end without a word: position 0 of the window
// after where the last window ends with the file.

constexpr std::int64_t GiB = std::int64_t{1} << 30;
constexpr std::int64_t TiB = GiB << 10;
const needle HEX_3{"Hex", "H", "112233", {0x11, 0x22, 0x33}};
const needle EDGE_TEXT{"Text", "F", "edge!", {'e', 'd', 'g', 'e', '!'}};
const needle EDGE_HEX{"Hex", "H", "6564676521", {'e', 'd', 'g', 'e', '!'}};

// The first page start at or past `end` in a window that a search entered at position 0,
// for a needle of n bytes: where one that found nothing there ends.
std::uint32_t first_page_past(std::int64_t end, std::size_t n)
{
    const auto step = static_cast<std::int64_t>(257 - n);
    return static_cast<std::uint32_t>((end + step - 1) / step * step);
}

struct whole_case {
    const char* name;
    needle what;
    std::int64_t size;                 // a sparse file, holes but for its first bytes and the needle
    std::vector<std::string> options;
    std::int64_t from;                 // the file offset set before the search, in the first window
    std::int64_t needle_at;            // file offset of the needle (-1: nowhere)
    std::int64_t base;                 // the window where the search ends
    std::uint32_t pos;                 // and the position there
};

const whole_case WHOLE_FILE[] = {
    {"TextPast4GiB", EDGE_TEXT, 6 * GiB, {}, 0x400, 0x140000000, 0x100000000, 0x40000000},
    {"HexPast4GiB", EDGE_HEX, 6 * GiB, {}, 0x400, 0x140000000, 0x100000000, 0x40000000},
    {"TextAcrossTheEdgeAt4GiB", EDGE_TEXT, 6 * GiB, {}, 0x400, 0xFFFFFFFD, 0x80000000, 0x7FFFFFFD},
    {"HexAcrossTheEdgeAt4GiB", EDGE_HEX, 6 * GiB, {}, 0x400, 0xFFFFFFFE, 0x80000000, 0x7FFFFFFE},
    {"TextOnAWindowsFirstByte", EDGE_TEXT, 6 * GiB, {"-r"}, 0x7FFF0010, 0x100000000, 0x100000000, 0},
    {"HexOnAWindowsFirstByte", EDGE_HEX, 6 * GiB, {}, 0x7FFF0010, 0x100000000, 0x100000000, 0},
    {"TextInTheLastBytes", EDGE_TEXT, 6 * GiB, {}, 0x400, 6 * GiB - 5, 0x100000000, 0x7FFFFFFB},
    {"HexInTheLastBytes", EDGE_HEX, 6 * GiB, {}, 0x400, 6 * GiB - 5, 0x100000000, 0x7FFFFFFB},
    {"TextWithABase", EDGE_TEXT, 6 * GiB, {"-b", "80000000"}, 0x80000400, 0x140000000, 0x100000000, 0x40000000},
    {"HexWithABase", EDGE_HEX, 6 * GiB, {"-b", "80000000"}, 0x80000400, 0xFFFFFFFE, 0x80000000, 0x7FFFFFFE},
    {"TextNearTheEndOf1TiB", EDGE_TEXT, TiB, {"-r"}, 0x400, TiB - 4096, TiB - 0x80000000, 0x7FFFF000},
    // The page the search starts from holds the needle past 7FFFFFFF: it is found from
    // the next window, where the file ends a page later.
    {"TextPastTheLargestPositionOfTheFirstPage", TEXT_X, 0x80000100, {}, 0x7FFFFFF0, 0x80000010, 0x80000000, 0x10},
    {"HexPastTheLargestPositionOfTheFirstPage", HEX_11, 0x80000100, {}, 0x7FFFFFF0, 0x80000010, 0x80000000, 0x10},
    // Nothing found: the window ends with the file, or the file ends in the window.
    {"TextNotFound", EDGE_TEXT, 6 * GiB, {}, 0x400, -1, 0x180000000, 0},
    {"HexNotFound", EDGE_HEX, 5 * GiB, {}, 0x400, -1, 0x100000000, first_page_past(0x40000000, 5)},
    {"TextNotFoundOnTheLastPage", TEXT_X, 0x80000100, {}, 0x7FFFFF00, -1, 0x80000000, 0x100},
    {"HexNotFoundOnTheLastPage", HEX_3, 0x80000100, {}, 0x7FFFFF00, -1, 0x80000000, first_page_past(0x100, 3)},
};

// The banner of a run with these options at the window of base.
std::string banner_text(const std::vector<std::string>& options, std::int64_t base)
{
    const bool read_only = std::find(options.begin(), options.end(), "-r") != options.end();
    if (base == 0)
        return read_only ? "read-only" : "by the TAV developers";
    return std::string(read_only ? "read-only, " : "") + "base " + hex_of(base);
}

std::int64_t start_of(const std::vector<std::string>& options)
{
    const auto b = std::find(options.begin(), options.end(), "-b");
    return b == options.end() ? 0 : std::stoll(*(b + 1), nullptr, 16);
}

// The command loop waits with the page at pos of the window at base, after a search.
bool searched_to(tav& t, const std::vector<std::string>& options, std::int64_t base, std::uint32_t pos)
{
    return t.s.wait_until(
        [&] {
            return t.at_prompt() && t.s.row_trimmed(PROMPT_ROW) == command_row(pos) &&
                   t.s.text(DUMP_TOP, 0, 8) == hex8(pos) && banner(t.s, banner_text(options, base)) == "base";
        },
        LONG_WAIT);
}

class SearchWholeFile : public ::testing::TestWithParam<whole_case> { };

TEST_P(SearchWholeFile, OneCommandFindsTheNeedleInWhicheverWindowHoldsIt)
{
    const whole_case& c = GetParam();
    tav t(c.what.key, filler(0x400), static_cast<std::size_t>(c.size), c.options);
    if (c.needle_at >= 0)
        t.plant_far(c.needle_at, c.what.want);
    const std::int64_t start = start_of(c.options);
    t.set_position(hex_of(c.from - start), static_cast<std::uint32_t>(c.from - start));
    t.open_prompt();
    t.type(c.what.typed, c.what.typed);
    t.s.send_key(key::enter);
    t.need(searched_to(t, c.options, c.base, c.pos), "the page at " + hex8(c.pos) + " of the window at " + hex_of(c.base));
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
    EXPECT_EQ(t.s.raw_output().find("Not found"), std::string::npos) << t.s.dump();
    EXPECT_EQ(t.s.raw_output().find("Search stopped"), std::string::npos) << t.s.dump();
    if (c.needle_at < 0) {
        EXPECT_EQ(t.s.row_trimmed(DUMP_TOP), hex8(c.pos)) << "an empty page past the end\n" << t.s.dump();
        for (int r = DUMP_TOP + 1; r <= MESSAGE_ROW; ++r)
            EXPECT_EQ(t.s.row_trimmed(r), "") << "row " << r << "\n" << t.s.dump();
        return;
    }
    // The page is the file's at the window's base plus the position: the needle, then
    // the zeros of the hole or nothing past the end.
    const std::int64_t at = c.base + c.pos;
    for (int k = 0; k < 256 && at + k < c.size; ++k) {
        const std::int64_t in_needle = at + k - c.needle_at;
        const unsigned char b =
            in_needle >= 0 && in_needle < static_cast<std::int64_t>(c.what.want.size()) ? c.what.want[in_needle] : 0;
        ASSERT_EQ(t.hex_cell(k / 16, k % 16), hex2(b)) << "byte " << k << "\n" << t.s.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchWholeFile, ::testing::ValuesIn(WHOLE_FILE), row_name<whole_case>);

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
// (3 bytes before it, 2 after) and lies again past it. The first search finds the first,
// the repeat the second, and the last repeat ends on the empty page past the end, one
// command each, without a message.
class SearchAcrossTheWindows : public ::testing::TestWithParam<needle> { };

TEST_P(SearchAcrossTheWindows, EachRepeatGoesOnToTheNextNeedleWhereverItLies)
{
    const needle& what = GetParam();
    tav t(what.key, filler(0x400), 6 * GiB);
    t.plant_far(0xFFFFFFFD, what.want);
    t.plant_far(0x140000000, what.want);
    const std::pair<std::int64_t, std::uint32_t> stops[] = {
        {0x80000000, 0x7FFFFFFD}, {0x100000000, 0x40000000}, {0x180000000, 0}};
    bool first = true;
    for (const auto& [base, pos] : stops) {
        SCOPED_TRACE("window " + hex_of(base) + " position " + hex8(pos));
        t.open_prompt();
        if (first)
            t.type(what.typed, what.typed);
        first = false;
        t.s.send_key(key::enter);
        t.need(searched_to(t, {}, base, pos), "the page at " + hex8(pos) + " of the window at " + hex_of(base));
        EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
    }
    EXPECT_EQ(t.s.row_trimmed(DUMP_TOP), hex8(0)) << "the empty page past the end\n" << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchAcrossTheWindows, ::testing::Values(EDGE_TEXT, EDGE_HEX),
                         [](const ::testing::TestParamInfo<needle>& p) { return std::string(p.param.name); });

// Lets the program's reads through the gate one at a time, each once it waits there,
// until cond holds; cond is looked at before a read is let through.
bool reads_through_until(tav& t, read_gate& gate, const std::function<bool()>& cond)
{
    return t.s.wait_until(
        [&] {
            if (cond())
                return true;
            if (gate.drained() && read_gate::holds(t.s.pid()))
                gate.let_one_through();
            return false;
        },
        LONG_WAIT);
}

// While the search reads a window, the banner shows its base: with every read held at a
// gate, the first read of the next window waits with the banner already moved on, the
// search's line and the position 0 beside it on the prompt row.
class SearchBanner : public ::testing::TestWithParam<needle> { };

TEST_P(SearchBanner, ShowsTheBaseOfTheWindowBeingRead)
{
    const needle& what = GetParam();
    read_gate gate;
    tav t(what.key, filler(0x400), 3 * GiB, {}, gate.env());
    t.s.send("S7FFF0010\r");
    t.need(reads_through_until(
               t, gate, [&] { return t.at_prompt() && t.s.text(PROMPT_ROW, 55, 24) == status_text(0x7FFF0010); }),
           "the page at 7FFF0010");
    t.open_prompt();
    t.type(what.typed, what.typed);
    t.s.send_key(key::enter);
    const std::string line = "Searching for '" + what.typed + "'";
    t.need(reads_through_until(t, gate,
                               [&] {
                                   return banner(t.s, "base 80000000") == "base" && read_gate::holds(t.s.pid());
                               }),
           "the first read of the window at 80000000");
    EXPECT_EQ(t.s.text(PROMPT_ROW, 0, static_cast<int>(line.size()) + 1), line + " ") << t.s.dump();
    EXPECT_EQ(t.s.text(PROMPT_ROW, 55, 24), status_text(0)) << t.s.dump();
    gate.open_wide();
    t.need(searched_to(t, {}, 0x80000000, first_page_past(0x40000000, what.want.size())), "the end of the file");
    EXPECT_EQ(t.s.bells(), 0) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchBanner, ::testing::Values(TEXT_X, HEX_3),
                         [](const ::testing::TestParamInfo<needle>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The interrupt key stops a search: the page it reached stays, with the bell and the
// message of its own key; the repeat goes on from there. SIGQUIT does nothing.

// How the interrupt reaches the program: the terminal's key, or the signal from outside.
struct interrupt_way {
    const char* name;
    void (*send)(screen::session& s);
};

const interrupt_way INTERRUPT_WAYS[] = {
    {"InterruptKey", [](screen::session& s) { s.send_key(key::ctrl_c); }},
    {"SIGINT", [](screen::session& s) { kill(s.pid(), SIGINT); }},
};

std::string stopped_message(const needle& what)
{
    return "Search stopped: " + what.key + " with an empty line searches on from here";
}

// Up to n bytes of the file at offset at.
bytes file_bytes(const std::string& path, std::int64_t at, std::size_t n)
{
    bytes got(n);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t k = fd < 0 ? 0 : pread(fd, got.data(), n, at);
    if (fd >= 0)
        close(fd);
    got.resize(k > 0 ? static_cast<std::size_t>(k) : 0);
    return got;
}

// The base the banner shows, 0 for none.
std::int64_t banner_base(const screen::session& s)
{
    const std::string title = s.row_trimmed(0);
    const std::size_t at = title.rfind("base ");
    return at == std::string::npos ? 0 : std::stoll(title.substr(at + 5), nullptr, 16);
}

using stop_param = std::tuple<needle, interrupt_way>;

std::string stop_name(const ::testing::TestParamInfo<stop_param>& p)
{
    return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
}

// A device without an end (/dev/zero), where a search for a byte it never holds would go on
// through window after window: the interrupt key stops it where it is. A key typed during
// the search acts after it.
class SearchStopOnADevice : public ::testing::TestWithParam<stop_param> { };

TEST_P(SearchStopOnADevice, StopsWhereItIsAndTheRepeatGoesOnFromThere)
{
    const needle& what = std::get<0>(GetParam());
    const interrupt_way& way = std::get<1>(GetParam());
    screen::temp_dir dir;
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0) << std::strerror(errno);
    screen::session s({TAV_BINARY, "zero"}, {}, dir.path);
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    const std::string line = "Searching for '" + what.typed + "'";
    auto searching_past = [&](std::int64_t base) {
        return s.row_trimmed(PROMPT_ROW).rfind(line, 0) == 0 && banner_base(s) > base;
    };
    s.send(what.key + what.typed + "\r");
    ASSERT_TRUE(s.wait_until([&] { return searching_past(0); }, LONG_WAIT)) << s.dump();
    // The quit key does nothing: the search goes on a window and more.
    kill(s.pid(), SIGQUIT);
    const std::int64_t quit_at = banner_base(s);
    ASSERT_TRUE(s.wait_until([&] { return searching_past(quit_at + 0x80000000); }, LONG_WAIT)) << s.dump();
    s.send("N");
    way.send(s);
    ASSERT_TRUE(s.wait_for_row(MESSAGE_ROW, stopped_message(what), LONG_WAIT)) << s.dump();
    EXPECT_EQ(s.bells(), 1) << s.dump();
    // The page where it stopped, as the status and the banner tell, while the message
    // stands; the prompt row still shows what was searched for.
    const std::int64_t base = banner_base(s);
    const std::string shown = s.text(PROMPT_ROW, 71, 8);
    EXPECT_GT(base, quit_at) << s.dump();
    EXPECT_EQ(s.text(PROMPT_ROW, 0, static_cast<int>(line.size())), line) << s.dump();
    EXPECT_EQ(s.text(DUMP_TOP, 0, 8), shown) << s.dump();
    EXPECT_EQ(s.text(DUMP_TOP, HEX_LEFT, 2), "00") << s.dump();
    // The N typed during the search comes after it: the next page of the same window.
    const std::uint32_t stopped_at = static_cast<std::uint32_t>(std::stoul(shown, nullptr, 16));
    ASSERT_TRUE(s.wait_until([&] {
        return at_prompt(s) && s.text(DUMP_TOP, 0, 8) == hex8(stopped_at + 0x100) && banner_base(s) == base &&
               s.row_trimmed(MESSAGE_ROW).empty();
    })) << s.dump();
    // The repeat goes on from there, and is stopped again further on.
    s.send(what.key + "\r");
    ASSERT_TRUE(s.wait_until([&] { return searching_past(base); }, LONG_WAIT)) << s.dump();
    way.send(s);
    ASSERT_TRUE(s.wait_for_row(MESSAGE_ROW, stopped_message(what), LONG_WAIT)) << s.dump();
    EXPECT_EQ(s.bells(), 2) << s.dump();
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.row_trimmed(MESSAGE_ROW).empty(); })) << s.dump();
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchStopOnADevice,
                         ::testing::Combine(::testing::Values(TEXT_X, HEX_11), ::testing::ValuesIn(INTERRUPT_WAYS)),
                         stop_name);

// A read of a slow disk that no signal cuts short (every signal blocked while it waits):
// the search stops once that read is done, before the next block, and the repeat finds
// the needle the rest of the file holds. The signal is sent from outside, so that it is
// there once kill returns: the key would reach the program a moment later.
class SearchStopInAHeldRead : public ::testing::TestWithParam<needle> { };

TEST_P(SearchStopInAHeldRead, ComesAfterTheReadUnderWayAndNoMore)
{
    const needle& what = GetParam();
    screen::temp_dir logs;
    const std::string log = logs.file("holds");
    read_gate gate(TAV_HELD_GATE, {"TAV_TEST_HOLD_MS=40", "TAV_TEST_HOLD_LOG=" + log});
    constexpr std::size_t SIZE = 0x400000;  // 16 blocks of the search's reads
    auto content = filler(SIZE);
    const std::size_t at = SIZE - 0x100;
    plant(content, at, what.want);
    tav t(what.key, content, 0, {}, gate.env());
    auto holds = [&] {
        struct stat st {};
        return stat(log.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    };
    t.open_prompt();
    t.type(what.typed, what.typed);
    t.s.send_key(key::enter);
    t.need(t.s.wait_until([&] { return holds() >= 3; }, LONG_WAIT), "the search's third read");
    ASSERT_EQ(kill(t.s.pid(), SIGINT), 0);
    const std::size_t before = holds();
    t.need(t.s.wait_for_row(MESSAGE_ROW, stopped_message(what), LONG_WAIT), "the message of the stop");
    t.wait_command_anywhere();
    // Read since: the block under way when the signal came, at most, and the two loads
    // of the page shown, with the message and after it.
    EXPECT_GE(holds(), before + 2);
    EXPECT_LE(holds(), before + 3) << "the search read on after the signal";
    EXPECT_LT(t.shown_pos(), at) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1) << t.s.dump();
    t.search("", static_cast<std::uint32_t>(at));
    EXPECT_EQ(t.s.bells(), 1) << t.s.dump();
    EXPECT_TRUE(t.quit()) << t.s.dump();
    EXPECT_EQ(screen::read_file(t.path), content) << "nothing is written";
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchStopInAHeldRead, ::testing::Values(TEXT_X, HEX_11),
                         [](const ::testing::TestParamInfo<needle>& p) { return std::string(p.param.name); });

// The interrupt cuts short the first read of the next window, which the search waits in,
// before it compared a byte there: the page shown is that window's position 0, and the
// repeat tests its first byte, for the hex search too, and for the text search also where
// its last match was that very byte. Any later search goes by its own rule: the repeat
// after a match there goes on past it, and so does a repeat from another page, and a line
// typed anew.
struct resume_case {
    const char* name;
    needle what;
    std::string keys;   // after the stop: N, or a line typed anew (empty: the repeat)
    std::vector<std::uint32_t> finds;  // where each following search stops, positions of the window at 80000000
};

const needle ATZERO_TEXT{"Text", "F", "ATZERO", {'A', 'T', 'Z', 'E', 'R', 'O'}};
const needle ATZERO_HEX{"Hex", "H", "41545A45524F", {'A', 'T', 'Z', 'E', 'R', 'O'}};

const resume_case RESUMES[] = {
    {"TextRepeatTestsTheFirstByteOnceThenGoesOn", ATZERO_TEXT, "", {0, 0x100, 0x1000}},
    {"HexRepeatTestsTheFirstByteOnceThenGoesOn", ATZERO_HEX, "", {0, 0x100, 0x1000}},
    {"TextRepeatFromTheNextPageKeepsItsRule", ATZERO_TEXT, "N", {0x100, 0x1000}},
    {"HexRepeatFromTheNextPageKeepsItsRule", ATZERO_HEX, "N", {0x1000}},
    {"TextTypedAnewKeepsItsRule", ATZERO_TEXT, "ATZERO", {0x100, 0x1000}},
    {"HexTypedAnewKeepsItsRule", ATZERO_HEX, "41545A45524F", {0x100, 0x1000}},
};

class SearchStopAtAWindowsFirstRead : public ::testing::TestWithParam<std::tuple<resume_case, interrupt_way>> { };

TEST_P(SearchStopAtAWindowsFirstRead, TheRepeatTestsThatFirstByteAndAnyLaterSearchItsOwnRule)
{
    const resume_case& c = std::get<0>(GetParam());
    const interrupt_way& way = std::get<1>(GetParam());
    read_gate gate;
    tav t(c.what.key, filler(0x400), 3 * GiB, {}, gate.env());
    for (std::int64_t at : {0x80000000LL, 0x80000100LL, 0x80001000LL})
        t.plant_far(at, c.what.want);
    auto page_at = [&](std::int64_t base, std::uint32_t pos) {
        return [&t, base, pos] {
            return t.at_prompt() && t.s.text(PROMPT_ROW, 55, 24) == status_text(pos) &&
                   t.s.text(DUMP_TOP, 0, 8) == hex8(pos) && banner_base(t.s) == base &&
                   t.s.row_trimmed(MESSAGE_ROW).empty();
        };
    };
    auto search = [&](const std::string& typed, std::int64_t base, std::uint32_t pos) {
        t.open_prompt();
        if (!typed.empty())
            t.type(typed, typed);
        t.s.send_key(key::enter);
        t.need(reads_through_until(t, gate, page_at(base, pos)), "the page at " + hex8(pos) + " of " + hex_of(base));
    };
    if (c.what.key == "F") {
        // The text search's last match on the byte where the next search will stop.
        t.s.send("S80000000\r");
        t.need(reads_through_until(t, gate, page_at(0x80000000, 0)), "the page at 80000000");
        search("ATZ", 0x80000000, 0);
    }
    t.s.send("S7FFF0010\r");
    t.need(reads_through_until(t, gate, page_at(0, 0x7FFF0010)), "the page at 7FFF0010");
    t.open_prompt();
    t.type(c.what.typed, c.what.typed);
    t.s.send_key(key::enter);
    t.need(reads_through_until(
               t, gate, [&] { return banner_base(t.s) == 0x80000000 && read_gate::holds(t.s.pid()); }),
           "the first read of the window at 80000000");
    const int bells = t.s.bells();
    const std::size_t sent = t.s.raw_output().size();
    way.send(t.s);
    // The key reaches the program on its own time: no read is let through before the
    // stop is seen, the whole screen sent again before the page is read once more.
    t.need(t.s.wait_until([&] { return t.s.raw_output().find("\x1b[2J", sent) != std::string::npos; }),
           "the screen drawn anew at the stop");
    t.need(reads_through_until(t, gate, [&] { return t.s.row_trimmed(MESSAGE_ROW) == stopped_message(c.what); }),
           "the message of the stop");
    EXPECT_EQ(t.s.bells(), bells + 1) << t.s.dump();
    EXPECT_EQ(t.s.text(DUMP_TOP, CHAR_LEFT, 6), "ATZERO") << "the page at the window's first byte\n" << t.s.dump();
    t.need(reads_through_until(t, gate, page_at(0x80000000, 0)), "the command prompt after the stop");
    std::string typed;
    if (c.keys == "N") {
        t.s.send("N");
        t.need(reads_through_until(t, gate, page_at(0x80000000, 0x100)), "the next page");
    } else {
        typed = c.keys;
    }
    for (std::uint32_t pos : c.finds) {
        search(typed, 0x80000000, pos);
        typed.clear();
        EXPECT_EQ(t.s.text(DUMP_TOP, CHAR_LEFT, 6), "ATZERO") << t.s.dump();
    }
    EXPECT_EQ(t.s.bells(), bells + 1) << t.s.dump();
    gate.open_wide();
    EXPECT_TRUE(t.quit()) << t.s.dump();
    // Nothing is written: the bytes planted and the filler are as they were, the size too.
    for (std::int64_t at : {0x80000000LL, 0x80000100LL, 0x80001000LL})
        EXPECT_EQ(file_bytes(t.path, at, c.what.want.size()), c.what.want);
    EXPECT_EQ(file_bytes(t.path, 0, 0x400), filler(0x400));
    EXPECT_EQ(file_bytes(t.path, 3 * GiB - 1, 2), bytes(1, 0));
}

std::string resume_name(const ::testing::TestParamInfo<std::tuple<resume_case, interrupt_way>>& p)
{
    return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchStopAtAWindowsFirstRead,
                         ::testing::Combine(::testing::ValuesIn(RESUMES), ::testing::ValuesIn(INTERRUPT_WAYS)),
                         resume_name);

}  // namespace

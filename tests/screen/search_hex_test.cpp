// Screen tests of the hex search (H and h): the prompt and its line of hex digits, how
// the digits become bytes, the message for an invalid text, where the page stands after
// a match, stepping from match to match, and the end of the file.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;

constexpr const char* HEX_PROMPT = "HEX string to search for: ";
constexpr int HEX_PROMPT_LEN = 26;
constexpr const char* TEXT_PROMPT = "String to search : ";
constexpr int TEXT_PROMPT_LEN = 19;

void plant(std::vector<unsigned char>& bytes, std::size_t at, const std::vector<unsigned char>& seq)
{
    std::copy(seq.begin(), seq.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Where the cursor stands after k characters typed after a prompt of len columns: a long
// line runs on into the row below.
std::pair<int, int> after(int len, std::size_t k)
{
    int col = len + static_cast<int>(k);
    return {PROMPT_ROW + col / 80, col % 80};
}

// One run of tav on its own file, with the steps a test takes at the prompts.
struct tav : search_fixture {
    using search_fixture::search_fixture;

    // Presses the key of a search and waits for its prompt on a cleared row.
    void open_prompt(const std::string& k = "H", const std::string& prompt = HEX_PROMPT) { open_line(k, prompt); }

    // Types characters and waits until the line after the hex prompt shows line.
    void type(const std::string& keys, const std::string& line)
    {
        s.send(keys);
        echoes(line);
    }

    void echoes(const std::string& line, int prompt_len = HEX_PROMPT_LEN)
    {
        need(s.wait_until([&] {
            std::string shown
                = s.row(PROMPT_ROW).substr(static_cast<std::size_t>(prompt_len)) + s.row(PROMPT_ROW + 1);
            return shown.substr(0, line.size()) == line
                && shown.find_first_not_of(' ', line.size()) == std::string::npos
                && s.cursor() == after(prompt_len, line.size());
        }),
            "the echo of '" + line + "'");
    }

    // A whole hex search: text (empty for the remembered one), Enter, and the page at pos.
    void search(const std::string& text, std::uint32_t pos, const std::string& k = "H")
    {
        open_prompt(k);
        if (!text.empty())
            type(text, text);
        s.send_key(key::enter);
        wait_command(pos);
    }

    // The same with the text search.
    void search_text(const std::string& text, std::uint32_t pos)
    {
        open_prompt("F", TEXT_PROMPT);
        if (!text.empty()) {
            s.send(text);
            echoes(text, TEXT_PROMPT_LEN);
        }
        s.send_key(key::enter);
        wait_command(pos);
    }
};

// The bytes the digits of the tests stand for, planted in a file of filler.
const std::vector<std::pair<std::size_t, std::vector<unsigned char>>> PLANTED = {
    {0x050, {0x41}},
    {0x120, {0x0A}},
    {0x230, {0x0A, 0xBC}},
    {0x310, {0xFF}},
    {0x400, {0x00}},
    {0x4F0, {0x12, 0x34}},
};

std::vector<unsigned char> planted_file()
{
    auto bytes = filler(0x600);
    for (const auto& [at, seq] : PLANTED)
        plant(bytes, at, seq);
    return bytes;
}

// ---------------------------------------------------------------------------

class HexSearchKeys : public ::testing::TestWithParam<const char*> { };

TEST_P(HexSearchKeys, PromptEchoesAndAMatchMovesThePage)
{
    tav t(planted_file());
    t.move_to("D", 0);
    t.open_prompt(GetParam()); // the status at column 55 is gone with the rest of the row
    t.type("4", "4");
    t.type("1", "41");
    t.s.send_key(key::enter);
    t.wait_command(0x50);
    EXPECT_EQ(t.s.text(DUMP_TOP, 12, 2), "41");
    EXPECT_EQ(t.s.text(DUMP_TOP, 63, 1), "A");
    t.expect_file_page(0x50);
    EXPECT_EQ(t.s.row_trimmed(3), "");
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hh, HexSearchKeys, ::testing::Values("H", "h"));

struct digits_case {
    std::string typed;
    std::uint32_t at;
};

class HexSearchDigits : public ::testing::TestWithParam<digits_case> { };

TEST_P(HexSearchDigits, DigitsBecomeTheBytesSearchedFor)
{
    tav t(planted_file());
    t.move_to("D", 0);
    t.search(GetParam().typed, GetParam().at);
    t.expect_file_page(GetParam().at);
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, HexSearchDigits,
    ::testing::Values(digits_case {"41", 0x50},
        // One digit is completed with a leading 0; the first 0A is on its own.
        digits_case {"A", 0x120}, digits_case {"a", 0x120}, digits_case {"0A", 0x120},
        // Three digits: 0A BC, not the lone 0A before it.
        digits_case {"abc", 0x230}, digits_case {"0ABC", 0x230},
        // A letter has one value in either case.
        digits_case {"ff", 0x310}, digits_case {"FF", 0x310}, digits_case {"fF", 0x310},
        // Any byte value, zero included.
        digits_case {"00", 0x400}, digits_case {"0", 0x400}, digits_case {"1234", 0x4F0}));

struct shown_case {
    std::string typed;
    std::string shown;
    std::vector<unsigned char> bytes;
};

class HexSearchShown : public ::testing::TestWithParam<shown_case> { };

TEST_P(HexSearchShown, NormalisedTextIsShownWithTheMovingPositionWhileTheSearchRuns)
{
    // Holes from the start to the bytes near the largest position.
    tav t(std::vector<unsigned char>(0x100), FAR_POS + 0x100);
    t.plant_far(FAR_POS, GetParam().bytes);
    t.move_to("D", 0);
    t.open_prompt();
    t.type(GetParam().typed, GetParam().typed);
    t.s.send_key(key::enter);
    // The status beside the text moves on through page starts 257 - n bytes apart.
    const std::uint32_t step = 257 - static_cast<std::uint32_t>(GetParam().bytes.size());
    auto seen = t.watch_progress("Searching for '" + GetParam().shown + "'", 0, FAR_POS);
    for (auto pos : seen)
        EXPECT_EQ(pos % step, 0u) << hex8(pos);
    EXPECT_LT(seen[0], seen[1]);
    t.wait_command(FAR_POS, LONG_WAIT);
    std::vector<unsigned char> page(256);
    std::copy(GetParam().bytes.begin(), GetParam().bytes.end(), page.begin());
    EXPECT_EQ(t.rows(4), page_rows(FAR_POS, page, 256)) << t.s.dump();
}

INSTANTIATE_TEST_SUITE_P(Texts, HexSearchShown,
    ::testing::Values(shown_case {"A", "0A", {0x0A}}, shown_case {"ff", "ff", {0xFF}},
        shown_case {"abc", "0abc", {0x0A, 0xBC}}));

std::size_t count_of(const std::string& haystack, const std::string& needle)
{
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

TEST(HexSearch, InvalidTextIsShownForAMomentAndRepeatedByAnEmptyInput)
{
    tav t(planted_file());
    t.move_to("N", 0x100);
    const std::string message = "Invalid Hex string: 012 34";
    // Typed once, then given again by an empty input; each time the message stands until
    // the next change of the clock's seconds, and the page stays.
    for (const std::string typed : {"12 34", ""}) {
        SCOPED_TRACE("typed '" + typed + "'");
        const std::size_t written = count_of(t.s.raw_output(), message);
        int attempts = 0;
        const message_case m{
            .prepare =
                [&] {
                    t.open_prompt();
                    if (!typed.empty())
                        t.type(typed, typed);
                },
            .key = screen::key_bytes(key::enter),
            .shown = [&] { return t.s.row_trimmed(PROMPT_ROW) == message; },
            .pause = 1,
        };
        EXPECT_TRUE(stays_for_the_pause(t.s, m, &attempts));
        t.wait_command(0x100);
        EXPECT_EQ(count_of(t.s.raw_output(), message), written + static_cast<std::size_t>(attempts))
            << "the message once for each Enter";
        EXPECT_EQ(t.s.bells(), 0);
        t.expect_file_page(0x100);
    }
    // A valid text typed after it replaces it.
    t.search("1234", 0x4F0);
}

TEST(HexSearch, SequenceAtThePositionIsPassedOver)
{
    auto bytes = filler(0x400);
    plant(bytes, 0x200, {0x77, 0x88});
    plant(bytes, 0x280, {0x77, 0x88});
    tav t(bytes);
    t.move_to("NN", 0x200);
    t.search("7788", 0x280);
}

class HexSearchStart : public ::testing::TestWithParam<const char*> { };

TEST_P(HexSearchStart, SequenceAtTheStartOfTheFileIsNeverFound)
{
    auto bytes = filler(0x200);
    plant(bytes, 0, {0x77});
    plant(bytes, 0x90, {0x77});
    tav t(bytes);
    if (std::string(GetParam()) == "D")
        t.move_to("D", 0);
    t.search("77", 0x90);
}

// Before any page is loaded, and with page 0 on the screen.
INSTANTIATE_TEST_SUITE_P(Loads, HexSearchStart, ::testing::Values("", "D"));

TEST(HexSearch, RepeatedEmptyInputsStepThroughEveryOccurrenceInFileOrder)
{
    auto bytes = filler(0x8000);
    // Far apart, across a page end, overlapping (5A 5A 5A holds two), and at the very end.
    const std::vector<std::uint32_t> places = {0x10, 0xFF, 0x500, 0x501, 0x4321, 0x7FFE};
    plant(bytes, 0x10, {0x5A, 0x5A});
    plant(bytes, 0xFF, {0x5A, 0x5A});
    plant(bytes, 0x500, {0x5A, 0x5A, 0x5A});
    plant(bytes, 0x4321, {0x5A, 0x5A});
    plant(bytes, 0x7FFE, {0x5A, 0x5A});
    tav t(bytes);
    t.move_to("D", 0);
    t.search("5a5A", places[0]);
    for (std::size_t k = 1; k < places.size(); ++k) {
        t.search("", places[k]);
        t.expect_file_page(places[k]);
    }
    int bells = t.s.bells();
    t.open_prompt();
    t.s.send_key(key::enter);
    t.wait_command_anywhere();
    t.expect_past_end(2, bells, places.back());
}

TEST(HexSearch, FiftyEightDigitsGiveTwentyNineBytesAndTheFiftyNinthIsRefused)
{
    std::vector<unsigned char> seq;
    std::string digits;
    for (unsigned char b = 0x80; b < 0x80 + 29; ++b) {
        seq.push_back(b);
        digits += hex2(b);
    }
    ASSERT_EQ(digits.size(), 58u);
    auto bytes = filler(0x800);
    plant(bytes, 0x1F0, seq); // runs across the end of the first page
    tav t(bytes);
    t.move_to("D", 0);
    t.open_prompt();
    t.type(digits, digits); // the line runs on into row 3
    EXPECT_EQ(t.s.cursor(), std::make_pair(3, 4));
    EXPECT_EQ(t.s.bells(), 0);
    t.s.send("7");
    t.need(t.s.wait_until([&] { return t.s.bells() == 1; }), "the bell for the 59th digit");
    t.echoes(digits);
    t.s.send_key(key::enter);
    t.wait_command(0x1F0);
    t.expect_file_page(0x1F0);
    EXPECT_EQ(t.s.row_trimmed(3), "");
    EXPECT_EQ(t.s.bells(), 1);
}

TEST(HexSearch, EmptyInputWithNothingRememberedRingsAndKeepsThePosition)
{
    tav t(planted_file());
    t.move_to("N", 0x100);
    for (int k = 1; k <= 2; ++k) {
        t.open_prompt();
        t.s.send_key(key::enter);
        t.wait_command(0x100);
        EXPECT_EQ(t.s.bells(), k);
        t.expect_file_page(0x100);
    }
}

TEST(HexSearch, NoOccurrenceEndsPastTheEndWithAnEmptyPageAndNoMessage)
{
    struct no_case {
        std::size_t size;
        std::string keys; // where the search starts
        std::uint32_t start;
        std::string typed;
        std::size_t n;
    };
    const std::vector<no_case> cases = {
        {700, "D", 0, "99", 1}, {700, "NN", 0x200, "DEADBEEF", 4},
        {515, "D", 0, std::string(58, 'e'), 29}, // steps of 228
        {256, "D", 0, "41", 1}, // one page, exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys + " " + c.typed);
        tav t(filler(c.size));
        t.move_to(c.keys, c.start);
        int bells = t.s.bells();
        t.open_prompt();
        t.type(c.typed, c.typed);
        t.s.send_key(key::enter);
        t.wait_command_anywhere();
        t.expect_past_end(c.n, bells, c.start);
    }
}

TEST(HexSearch, BytesPastTheEndOfAShortPageAreNotSearched)
{
    // Page 0 puts 58 59 5A 5A 59 into the buffer at 100; the page at 256 holds 20 bytes,
    // so the buffer past them still holds what page 0 left there.
    auto bytes = filler(256 + 20);
    plant(bytes, 100, {0x58, 0x59, 0x5A, 0x5A, 0x59});
    tav t(bytes);
    t.move_to("D", 0);
    t.move_to("N", 0x100);
    int bells = t.s.bells();
    t.open_prompt();
    t.type("58595A5A59", "58595A5A59");
    t.s.send_key(key::enter);
    t.wait_command_anywhere();
    EXPECT_NE(t.shown_pos(), 356u) << t.s.dump();
    t.expect_past_end(5, bells, 0x100);
}

TEST(HexSearch, TextAndHexSearchesRememberTheirOwnTexts)
{
    auto bytes = filler(0x400);
    plant(bytes, 0x100, {'a', 'b', 'c'});
    plant(bytes, 0x180, {0x7E});
    plant(bytes, 0x200, {'a', 'b', 'c'});
    plant(bytes, 0x280, {0x7E});
    tav t(bytes);
    t.move_to("D", 0);
    t.search_text("abc", 0x100);
    // Nothing typed at the hex prompt yet: its bell, whatever the text search holds.
    t.open_prompt();
    t.s.send_key(key::enter);
    t.wait_command(0x100);
    EXPECT_EQ(t.s.bells(), 1);
    t.search("7E", 0x180);
    t.search_text("", 0x200); // abc again, not 7E
    t.search("", 0x280); // 7E again, not abc
    EXPECT_EQ(t.s.bells(), 1);
}

TEST(HexSearch, InterruptKeyInTheLineStoresNothingAndEndsNothing)
{
    tav t(planted_file());
    t.move_to("D", 0);
    t.open_prompt();
    t.type("4", "4");
    t.s.send_key(key::ctrl_c);
    t.type("1", "41");
    t.s.send_key(key::ctrl_c);
    t.s.send_key(key::enter);
    t.wait_command(0x50);
    EXPECT_FALSE(t.s.exited());
    EXPECT_EQ(t.s.bells(), 0);
}

class HexSearchErase : public ::testing::TestWithParam<key> { };

TEST_P(HexSearchErase, EraseKeyTakesBackTheLastDigit)
{
    tav t(planted_file());
    t.move_to("D", 0);
    t.open_prompt();
    t.type("0AB", "0AB");
    t.s.send_key(GetParam());
    t.echoes("0A");
    t.s.send_key(GetParam());
    t.echoes("0");
    t.type("A", "0A");
    t.s.send_key(key::enter);
    t.wait_command(0x120); // 0A alone, not 0A BC
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, HexSearchErase, ::testing::Values(key::backspace, key::ctrl_h));

// Where no page can be read after the position, the search ends at once and the position
// stays: before the start of the file, past its end, and where the next page would start
// beyond the largest position (a file of 2 GiB, holes but for its first bytes).
struct unreadable_case {
    std::string typed_pos;
    std::uint32_t pos;
    std::size_t size;
};

class HexSearchUnreadable : public ::testing::TestWithParam<unreadable_case> { };

TEST_P(HexSearchUnreadable, SearchWhereNoFurtherPageCanBeReadEndsAtOnce)
{
    tav t(filler(0x400), GetParam().size);
    t.s.send("S");
    t.need(t.s.wait_for_text(PROMPT_ROW, 0, "New File Position : "), "the prompt of set position");
    t.s.send(GetParam().typed_pos);
    t.s.send_key(key::enter);
    t.wait_command(GetParam().pos);
    t.search("11", GetParam().pos);
    EXPECT_EQ(t.s.bells(), 0);
    EXPECT_EQ(t.s.row_trimmed(MESSAGE_ROW), "");
    // Below the largest position the page is a whole one: only the step beyond ends it.
    if (GetParam().size > 0) {
        EXPECT_EQ(t.s.text(DUMP_TOP + 15, 57, 2), "00") << t.s.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Places, HexSearchUnreadable,
    ::testing::Values(unreadable_case {"-100", 0xFFFFFF00u, 0}, unreadable_case {"10000", 0x10000u, 0},
        unreadable_case {"7FFFFF00", 0x7FFFFF00u, 0x80000100u}));

} // namespace

// Screen tests of what only the hex search (H and h) does: how the digits become bytes,
// the normalised text it shows, the message for an invalid text, the sequence at the
// position and at the start of the file, and its own remembered text. What it shares
// with the text search is in search_test.cpp.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;

// A run of the hex search.
struct tav : search_run {
    explicit tav(bytes content, std::size_t size = 0, std::vector<std::string> env = {})
        : search_run("H", std::move(content), size, {}, std::move(env))
    {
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
    // Filler from the start to the bytes near the end, on a slow disk.
    auto content = filler(SLOW_SIZE);
    plant(content, SLOW_FAR, GetParam().bytes);
    read_gate slow_disk = slow_reads();
    tav t(content, 0, slow_disk.env());
    t.move_to("D", 0);
    t.open_prompt();
    t.type(GetParam().typed, GetParam().typed);
    t.s.send_key(key::enter);
    // The status beside the text moves on through page starts 257 - n bytes apart.
    const std::uint32_t step = 257 - static_cast<std::uint32_t>(GetParam().bytes.size());
    auto seen = t.watch_progress("Searching for '" + GetParam().shown + "'", 0, SLOW_FAR);
    for (auto pos : seen)
        EXPECT_EQ(pos % step, 0u) << hex8(pos);
    EXPECT_LT(seen[0], seen[1]);
    t.wait_command(SLOW_FAR, LONG_WAIT);
    EXPECT_EQ(t.rows(4), page_rows(SLOW_FAR, page_of(content, SLOW_FAR), 256)) << t.s.dump();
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

TEST(HexSearch, TextAndHexSearchesRememberTheirOwnTexts)
{
    auto bytes = filler(0x400);
    plant(bytes, 0x100, {'a', 'b', 'c'});
    plant(bytes, 0x180, {0x7E});
    plant(bytes, 0x200, {'a', 'b', 'c'});
    plant(bytes, 0x280, {0x7E});
    tav t(bytes);
    t.move_to("D", 0);
    t.search_by("F", "abc", 0x100);
    // Nothing typed at the hex prompt yet: its bell, whatever the text search holds.
    t.open_prompt();
    t.s.send_key(key::enter);
    t.wait_command(0x100);
    EXPECT_EQ(t.s.bells(), 1);
    t.search("7E", 0x180);
    t.search_by("F", "", 0x200); // abc again, not 7E
    t.search("", 0x280); // 7E again, not abc
    EXPECT_EQ(t.s.bells(), 1);
}

} // namespace

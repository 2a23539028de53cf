// Screen tests of what only the text search (F, f and /) does: its prompt and its line
// input, the text at the position, case, occurrences across a page end, an unwritten
// change in the buffer and a long search. What it shares with the hex search is in
// search_test.cpp.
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

// A run of the text search.
struct tav : search_run {
    explicit tav(bytes content, std::size_t size = 0, std::vector<std::string> env = {})
        : search_run("F", std::move(content), size, {}, std::move(env))
    {
    }
};

// ---------------------------------------------------------------------------

TEST(TextSearch, PromptClearsTheRowAndEchoesWhatIsTyped)
{
    tav t(filler(600));
    t.move_to("N", 0x100);
    t.open_prompt(); // the status at column 55 is gone with the rest of the row
    t.type("a", "a");
    t.type("bc d", "abc d");
    EXPECT_EQ(t.s.bells(), 0);
}

TEST(TextSearch, SearchBeforeAnyLoadFindsTheTextAtPositionZero)
{
    auto bytes = filler(0x200);
    plant_text(bytes, 0, "START");
    plant_text(bytes, 0x150, "START");
    tav t(bytes);
    t.search("START", 0);
    t.expect_file_page(0);
    // From its own match the next search goes on to the next occurrence.
    t.search("", 0x150);
}

TEST(TextSearch, TextAtThePositionIsFoundThereUnlessItIsTheLastMatch)
{
    auto bytes = filler(0x500);
    plant_text(bytes, 0x200, "abc");
    plant_text(bytes, 0x2C0, "abc");
    plant_text(bytes, 0x3A0, "ab");
    tav t(bytes);
    t.move_to("NN", 0x200);
    t.search("abc", 0x200); // offset 0 of the page: the position stays
    t.search("", 0x2C0); // from the match on: the next one
    // A new text typed at the last match also starts one byte after it.
    t.search("ab", 0x3A0);
    // Away from the last match the text at the position is found there again.
    t.s.send("S");
    t.need(t.s.wait_for_text(2, 0, "New File Position : "), "the prompt of set position");
    t.s.send("2C0");
    t.s.send_key(key::enter);
    t.wait_command(0x2C0);
    t.search("abc", 0x2C0);
}

// An occurrence that runs across the end of the page being compared is found in the next.
struct across_case {
    std::uint32_t at;
    std::string text;
};

class TextSearchAcross : public ::testing::TestWithParam<across_case> { };

TEST_P(TextSearchAcross, OccurrenceRunningOverThePageEndIsFound)
{
    auto bytes = filler(0x800);
    plant_text(bytes, GetParam().at, GetParam().text);
    tav t(bytes);
    t.move_to("D", 0);
    t.search(GetParam().text, GetParam().at);
    t.expect_file_page(GetParam().at);
}

INSTANTIATE_TEST_SUITE_P(Places, TextSearchAcross,
    ::testing::Values(
        // 3 bytes before the end of the first page, 6 characters.
        across_case {253, "ABCDEF"},
        // The second page compared starts at 251 for 6 characters: 3 before its end.
        across_case {504, "ABCDEF"},
        // One character: pages 256 apart, the last byte of a page and the first of the next.
        across_case {255, "Z"}, across_case {256, "Z"},
        // 59 characters: pages 198 apart.
        across_case {230, std::string(29, 'M') + "<the middle>" + std::string(18, 'W')}));

struct case_case {
    std::string text;
    std::int64_t at; // -1: not found
};

class TextSearchCase : public ::testing::TestWithParam<case_case> { };

TEST_P(TextSearchCase, CaseIsSignificant)
{
    auto bytes = filler(0x400);
    plant_text(bytes, 0x40, "ABC");
    plant_text(bytes, 0x90, "abc");
    plant_text(bytes, 0x120, "Abc");
    tav t(bytes);
    t.move_to("D", 0);
    int bells = t.s.bells();
    t.open_prompt();
    t.type(GetParam().text, GetParam().text);
    t.s.send_key(key::enter);
    if (GetParam().at >= 0) {
        t.wait_command(static_cast<std::uint32_t>(GetParam().at));
        return;
    }
    t.wait_command_anywhere();
    t.expect_past_end(GetParam().text.size(), bells, 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextSearchCase,
    ::testing::Values(case_case {"abc", 0x90}, case_case {"ABC", 0x40}, case_case {"Abc", 0x120},
        case_case {"aBc", -1}, case_case {"ABc", -1}));

TEST(TextSearch, UnwrittenChangeIsSearchedAndTheFilesPageIsShownAfter)
{
    auto bytes = screen::pattern_bytes(0x400);
    tav t(bytes);
    t.move_to("D", 0);
    t.s.send("e");
    t.need(t.s.wait_until([&] { return t.s.cursor() == std::make_pair(DUMP_TOP, 63); }), "the ASCII editor");
    t.s.send_key(key::down);
    t.s.send("MARK");
    t.need(t.s.wait_for_text(DUMP_TOP + 1, 63, "MARK"), "the change on the page");
    t.s.send_key(key::ctrl_e);
    t.need(t.s.wait_until(
               [&] { return t.s.row_trimmed(2) == "COMMAND :" && t.s.cursor() == std::make_pair(2, 10); }),
        "the end of the editor");
    // The file holds no MARK: only the changed buffer can give this match.
    t.search("MARK", 0x10);
    t.expect_file_page(0x10);
    EXPECT_NE(t.s.text(DUMP_TOP, 63, 4), "MARK");
    EXPECT_EQ(screen::read_file(t.path), bytes);
}

TEST(TextSearch, ALongSearchShowsItsTextAndItsMovingPositionThenTheMatch)
{
    // From a match near the start to one near the end, on a slow disk.
    auto bytes = filler(SLOW_SIZE);
    plant_text(bytes, 0x40, "NEEDLE");
    plant_text(bytes, SLOW_FAR, "NEEDLE");
    read_gate slow_disk = slow_reads();
    tav t(bytes, 0, slow_disk.env());
    t.move_to("D", 0);
    t.search("NEEDLE", 0x40);
    // The remembered text, from its last match on.
    t.open_prompt();
    t.s.send_key(key::enter);
    // The status beside the text moves on through page starts 251 bytes apart.
    auto seen = t.watch_progress("Searching for 'NEEDLE'", 0x40, SLOW_FAR);
    for (auto pos : seen)
        EXPECT_EQ((pos - 0x40) % 251, 0u) << hex8(pos);
    EXPECT_LT(seen[0], seen[1]);
    t.wait_command(SLOW_FAR, LONG_WAIT);
    EXPECT_EQ(t.rows(4), page_rows(SLOW_FAR, page_of(bytes, SLOW_FAR), 256)) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0);
}

} // namespace

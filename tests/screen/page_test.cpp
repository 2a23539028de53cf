// The page on the screen: the dump of full, short and empty pages at any position, what
// a new page leaves of the one before, and writing the page back, short or failing.
#include "tav_fixture.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;

// tav on a file in its own folder, started from that folder.
struct tav_run : fixture {
    explicit tav_run(bytes content, std::string file_name = "data.bin")
        : fixture(std::move(content), {.name = std::move(file_name), .in_folder = true})
    {
    }

    // On a file made by the caller (a device, a named pipe); path is absolute.
    explicit tav_run(const existing& e) : fixture(e) {}

    // The prompt row and rows 4 to 24 read exactly as a page of count bytes at pos.
    void expect_page(std::uint32_t pos, const bytes& page, int count) const
    {
        EXPECT_EQ(s.row(2), full_row(command_row(pos))) << s.dump();
        EXPECT_EQ(s.row_trimmed(3), "") << s.dump();
        EXPECT_EQ(rows(4, 24), page_rows(pos, page, static_cast<std::size_t>(count))) << s.dump();
    }
};

// ---------------------------------------------------------------------------
// Full pages

TEST(FullPage, AtZeroShowsEveryByteAsItIs)
{
    bytes content = screen::pattern_bytes(512);
    const bytes odd_bytes = {0x1F, 0x7F, 0x80, 0xFF, 0x20, 0x7E, 0x25, 0x41, 0x00};
    std::copy(odd_bytes.begin(), odd_bytes.end(), content.begin());
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    t.expect_page(0, page_of(content, 0), 256);

    auto& s = t.s;
    EXPECT_EQ(s.text(4, 11, 48),
              " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    EXPECT_EQ(s.text(6, 12, 26), "1F 7F 80 FF 20 7E 25 41 00");
    EXPECT_EQ(s.text(6, 63, 9), ".... ~%A.");
    EXPECT_EQ(s.text(21, 0, 8), "000000F0");
    // The title row stays as the start drew it.
    EXPECT_EQ(s.text(0, 0, 15), "TAV Version 1.3");
    EXPECT_EQ(s.text(0, 36, 8), "data.bin");
    EXPECT_EQ(s.bells(), 0);
}

TEST(FullPage, AtAnUnalignedPositionLabelsTheColumnsByTheirLastDigit)
{
    const bytes content = screen::pattern_bytes(0x300);
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("S103\r");
    ASSERT_TRUE(t.page_at(0x103)) << t.s.dump();
    t.expect_page(0x103, page_of(content, 0x103), 256);
    EXPECT_EQ(t.s.text(4, 11, 48),
              " 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 00 01 02");
    EXPECT_EQ(t.s.text(7, 0, 8), "00000113");
    EXPECT_EQ(t.s.text(21, 0, 8), "000001F3");
}

// ---------------------------------------------------------------------------
// Short pages

struct short_case {
    int count;
    bool second_page;  // the file is 256 bytes longer and the page is shown at 100 hex
};

void PrintTo(const short_case& c, std::ostream* os)
{
    *os << c.count << (c.second_page ? " at 100" : " at 0");
}

class ShortPage : public ::testing::TestWithParam<short_case> {};

TEST_P(ShortPage, ShowsItsBytesAndNothingBeyond)
{
    const short_case& c = GetParam();
    const std::uint32_t pos = c.second_page ? 0x100 : 0;
    const bytes content = screen::pattern_bytes(pos + static_cast<std::size_t>(c.count));
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press(c.second_page ? "N" : "D");
    ASSERT_TRUE(t.page_at(pos)) << t.s.dump();
    t.expect_page(pos, page_of(content, pos), c.count);
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ShortPage,
    ::testing::Values(short_case{44, false}, short_case{32, false}, short_case{16, false},
                      short_case{1, false}, short_case{15, false}, short_case{255, false},
                      short_case{0, false}, short_case{17, false}, short_case{256, false},
                      short_case{44, true}, short_case{32, true}, short_case{16, true},
                      short_case{1, true}, short_case{15, true}, short_case{255, true},
                      short_case{0, true}, short_case{17, true}, short_case{256, true}),
    [](const ::testing::TestParamInfo<short_case>& p) {
        return "count_" + std::to_string(p.param.count) + (p.param.second_page ? "_at_100" : "_at_0");
    });

// The same page checked cell by cell, as a second opinion on the expected rows above.
TEST(ShortPage, FortyFourBytesByHand)
{
    tav_run t(screen::pattern_bytes(44));
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    auto& s = t.s;
    EXPECT_EQ(s.text(7, 0, 8), "00000010");
    EXPECT_EQ(s.text(7, 57, 2), "DC");  // byte 1F hex: 1F * 7 + 3
    EXPECT_EQ(s.text(8, 0, 12), "00000020    ");
    EXPECT_EQ(s.text(8, 12, 35), "E3 EA F1 F8 FF 06 0D 14 1B 22 29 30");
    EXPECT_EQ(s.text(8, 47, 16), std::string(16, ' '));
    EXPECT_EQ(s.text(8, 63, 12), ".........\")0");
    EXPECT_EQ(s.text(8, 75, 5), std::string(5, ' '));
    for (int r = 9; r < 25; ++r)
        EXPECT_EQ(s.row_trimmed(r), "") << "row " << r << "\n" << s.dump();
}

struct failed_read_case {
    const char* name;
    const char* reason;  // what the message gives as the reason
};

// Files that open for reading and writing but cannot be read where the page stands: the
// program's own memory has nothing mapped at address 0. (A named pipe, which has no
// offsets at all, is refused at start.)
const failed_read_case FAILED_READS[] = {
    {"own_memory", "Input/output error"},
};

class FailedRead : public ::testing::TestWithParam<failed_read_case> {};

TEST_P(FailedRead, ShowsNoBytesAndSaysWhy)
{
    tav_run t(tav_run::existing{"/proc/self/mem"});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    const std::string message = std::string("Read failed: ") + GetParam().reason;
    for (std::uint32_t pos : {0u, 0x20u}) {
        SCOPED_TRACE(hex8(pos));
        const int bells = t.s.bells();
        t.press(pos == 0 ? "D" : "+");
        ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, message)) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells + 1);
        // The page shows no bytes, as past the end of a file.
        auto want = page_rows(pos, {}, 0);
        want.back() = full_row(message);
        EXPECT_EQ(t.rows(4, 24), want) << t.s.dump();
        EXPECT_EQ(t.s.row(2), full_row(command_row(pos))) << t.s.dump();
        // The message goes after its pause, and the prompt waits with the status.
        ASSERT_TRUE(t.s.wait_until([&] { return t.s.row_trimmed(MESSAGE_ROW).empty() && t.page_at(pos); }))
            << t.s.dump();
        t.expect_page(pos, {}, 0);
        // With no count there is nothing to write back, and nothing is said.
        t.press("W");
    }
    t.press("?");
    ASSERT_TRUE(t.s.wait_for_screen_text("Valid Commands are :")) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 2) << t.s.dump();
}

std::string failed_read_name(const ::testing::TestParamInfo<failed_read_case>& info)
{
    return info.param.name;
}

void PrintTo(const failed_read_case& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Files, FailedRead, ::testing::ValuesIn(FAILED_READS), failed_read_name);

TEST(FailedRead, ASearchThatMeetsOneEndsThereAndSaysWhyOnce)
{
    tav_run t(tav_run::existing{"/proc/self/mem"});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    for (const char* keys : {"Fneedle\r", "H41\r"}) {
        SCOPED_TRACE(keys);
        const int bells = t.s.bells();
        t.press(keys);
        ASSERT_TRUE(t.s.wait_for_row(MESSAGE_ROW, "Read failed: Input/output error")) << t.s.dump();
        ASSERT_TRUE(t.s.wait_until([&] { return t.s.row_trimmed(MESSAGE_ROW).empty() && t.page_at(0); }))
            << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells + 1) << "one message for one failed search\n" << t.s.dump();
    }
}

// A read that waits (a slow device or file system): the user sees where the page goes
// while the read is under way.
TEST(SlowRead, ShowsTheNewPositionWhileTheReadWaits)
{
    read_gate gate;
    const bytes content = screen::pattern_bytes(0x300);
    fixture t(content, {.env = gate.env()});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    gate.let_one_through();
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    t.press("N");
    ASSERT_TRUE(t.s.wait_for_text(PROMPT_ROW, 55, status_text(0x100))) << t.s.dump();
    // The page is still the one before: its read has not come back.
    EXPECT_EQ(t.s.text(DUMP_TOP, 0, 8), "00000000") << t.s.dump();
    gate.let_one_through();
    ASSERT_TRUE(t.page_at(0x100)) << t.s.dump();
    EXPECT_EQ(t.rows(4, 24), page_rows(0x100, page_of(content, 0x100), 256)) << t.s.dump();
}

// ---------------------------------------------------------------------------
// One page after another

struct shown {
    std::string keys;
    std::uint32_t pos;
};

TEST(PageAfterPage, LeavesNothingOfTheEarlierPage)
{
    const bytes content = screen::pattern_bytes(300);
    const shown steps[] = {
        {"D", 0},             // 256
        {"N", 0x100},         // 44 after 256
        {"P", 0},             // 256 after 44
        {"S12c\r", 0x12C},    // none after 256
        {"-", 0x10C},         // 32 after none
        {"+", 0x12C},         // none after 32
        {"Sff\r", 0xFF},      // 45
        {"S110\r", 0x110},    // 28 after 45
        {"Sfe\r", 0xFE},      // 46 after 28
        {"S3e8\r", 0x3E8},    // none, far past the end
        {"S2b\r", 0x2B},      // 256 after none
        {"S12b\r", 0x12B},    // 1 after 256
        {"Sfffffff0\r", 0xFFFFFFF0},
        {"S0\r", 0},
    };
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    for (const shown& st : steps) {
        SCOPED_TRACE("after \"" + st.keys + "\" at " + hex8(st.pos));
        t.press(st.keys);
        ASSERT_TRUE(t.page_at(st.pos)) << t.s.dump();
        t.expect_page(st.pos, page_of(content, st.pos), static_cast<int>(load_count(content.size(), st.pos)));
    }
    EXPECT_EQ(t.s.bells(), 0);
}

// ---------------------------------------------------------------------------
// Negative positions

class NegativePosition : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(NegativePosition, LoadsNothing)
{
    const std::uint32_t pos = GetParam();
    const bytes content = screen::pattern_bytes(0x400);
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    char typed[32];
    std::snprintf(typed, sizeof typed, "S%x\r", static_cast<unsigned>(pos));
    t.press(typed);
    ASSERT_TRUE(t.page_at(pos)) << t.s.dump();
    t.expect_page(pos, {}, 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, NegativePosition,
                         ::testing::Values(0xFFFFFFF0u, 0xFFFFFFF3u, 0xFFFFFF00u, 0x80000000u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& p) { return "at_" + hex8(p.param); });

TEST(NegativePosition, WritesNothing)
{
    const bytes content = screen::pattern_bytes(0x200);
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("Sfffffff0\r");
    ASSERT_TRUE(t.page_at(0xFFFFFFF0)) << t.s.dump();
    t.press("e");
    ASSERT_TRUE(t.editing({6, 63})) << t.s.dump();
    t.press("ZZ");
    ASSERT_TRUE(t.editing({6, 65})) << t.s.dump();
    t.press(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    t.press("W");
    // Taken after the W: the page at 0 shows what the file holds.
    t.press("S0\r");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    t.expect_page(0, page_of(content, 0), 256);
    EXPECT_EQ(t.file(), content);
    EXPECT_EQ(t.s.bells(), 0);
    EXPECT_EQ(t.s.row_trimmed(24), "");
}

// ---------------------------------------------------------------------------
// Writing back

TEST(WriteBack, ShortPageWritesOnlyItsOwnBytes)
{
    const bytes content = screen::pattern_bytes(300);
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("N");
    ASSERT_TRUE(t.page_at(0x100)) << t.s.dump();
    t.press("e");
    ASSERT_TRUE(t.editing({6, 63})) << t.s.dump();
    t.press("A");  // byte 0 of the page
    for (int i = 0; i < 2; ++i)
        t.press(key::down);
    for (int i = 0; i < 10; ++i)
        t.press(key::right);
    ASSERT_TRUE(t.editing({8, 63 + 11})) << t.s.dump();
    t.press("L");  // byte 43, the last the load read
    t.press("M");  // byte 44, past the page
    t.press(key::down);
    t.press("N");  // byte 61
    ASSERT_TRUE(t.editing({9, 63 + 14})) << t.s.dump();
    // The bytes past the page are not shown.
    EXPECT_EQ(t.s.text(8, 63, 13), t.s.text(8, 63, 11) + "L ");
    EXPECT_EQ(t.s.row_trimmed(9), "");
    t.press(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();

    t.press("W");
    bytes expected = content;
    expected[256] = 'A';
    expected[256 + 43] = 'L';
    ASSERT_TRUE(t.s.wait_until([&] { return t.file() == expected; }))
        << "file size " << t.file().size() << "\n" << t.s.dump();
    // Shown again from the file, the page has the written bytes and no more.
    t.press("D");
    ASSERT_TRUE(t.s.wait_until([&] { return t.s.text(2, 55, 24) == status_text(0x100) && t.at_prompt(); }))
        << t.s.dump();
    t.expect_page(0x100, page_of(expected, 0x100), 44);
    EXPECT_EQ(t.file(), expected);
    EXPECT_EQ(t.s.bells(), 0);
}

TEST(WriteBack, FailureRingsShowsTheReasonAndKeepsThePage)
{
    tav_run t(tav_run::existing{"/dev/full"});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    EXPECT_EQ(t.s.text(0, 36, 9), "/dev/full");
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    t.expect_page(0, bytes(256, 0), 256);
    t.press("e");
    ASSERT_TRUE(t.editing({6, 63})) << t.s.dump();
    t.press("AB");
    t.press(key::ctrl_e);
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    ASSERT_EQ(t.s.text(6, 12, 5), "41 42");
    const auto before = t.rows(0, 23);

    // Twice, with either key: each W is reported, and the page is still there for the next.
    const std::string message = "Write failed: No space left on device";
    for (const char* w : {"W", "w"}) {
        SCOPED_TRACE(std::string("key ") + w);
        const int bells = t.s.bells();
        int attempts = 0;
        const message_case m{
            .key = w,
            .shown = [&] { return t.s.row_trimmed(MESSAGE_ROW) == message; },
            .pause = 2,
            .while_shown =
                [&] {
                    EXPECT_EQ(t.s.bells(), bells + attempts) << "one bell with each message";
                    EXPECT_EQ(t.rows(0, 23), before) << "the changed page stays while the message stands\n"
                                                     << t.s.dump();
                },
        };
        EXPECT_TRUE(stays_for_the_pause(t.s, m, &attempts));
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        // The page stays for another try, and W loads nothing: no position status.
        EXPECT_EQ(t.rows(0, 23), before) << t.s.dump();
        EXPECT_EQ(t.s.row_trimmed(MESSAGE_ROW), "");
        EXPECT_EQ(t.s.bells(), bells + attempts);
    }
    t.press("Q");
    ASSERT_TRUE(t.s.wait_exit()) << t.s.dump();
    EXPECT_EQ(t.s.exit_status(), 0);
}

}  // namespace

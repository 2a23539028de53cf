// Where the file's name stands on the title row, between "TAV Version 1.3" (15 columns)
// and the banner (21 columns, ending in column 78).
#include "shell/title.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr int TITLE_LEN = 15;
constexpr int BANNER_LEN = 21;

TEST(PlaceName, FitsAsBeforeMovesIntoTheRoomOrShowsItsEnd)
{
    struct place_case {
        int len;
        name_place want;
    };
    // The room is columns 16 to 56: a blank after the title (15) and before the banner (57).
    const place_case cases[] = {
        {0, {40, 0, false}},
        {1, {40, 0, false}},
        {7, {37, 0, false}},    // an odd length: 40 - 3
        {8, {36, 0, false}},
        {34, {23, 0, false}},   // the longest name in its usual place: columns 23 to 56
        {35, {22, 0, false}},   // one more would touch the banner: moved left by one
        {36, {21, 0, false}},
        {41, {16, 0, false}},   // the whole room
        {42, {16, 4, true}},    // "..." and the last 38 characters
        {59, {16, 21, true}},
        {200, {16, 162, true}},
    };
    for (const auto& c : cases) {
        name_place got = place_name(c.len, TITLE_LEN, BANNER_LEN);
        EXPECT_EQ(got.column, c.want.column) << "length " << c.len;
        EXPECT_EQ(got.first, c.want.first) << "length " << c.len;
        EXPECT_EQ(got.cut, c.want.cut) << "length " << c.len;
        const int shown = (got.cut ? ELLIPSIS_LEN : 0) + c.len - got.first;
        if (c.len > 0) {
            EXPECT_GE(got.column, TITLE_LEN + 1) << "length " << c.len;
            EXPECT_LE(got.column + shown - 1, TITLE_WIDTH - BANNER_LEN - 2) << "length " << c.len;
        }
    }
}

TEST(OptionsBanner, SaysReadOnlyAndTheBaseInUpperCaseHexWithoutLeadingZeros)
{
    struct banner_case {
        bool read_only;
        std::int64_t base;
        std::string want;
    };
    const banner_case cases[] = {
        {false, 0, ""},
        {true, 0, "read-only"},
        {false, 0x1A0000000, "base 1A0000000"},
        {false, 0x10, "base 10"},
        {true, 0x1A0000000, "read-only, base 1A0000000"},
        {true, 0x7FFFFFFF00000000, "read-only, base 7FFFFFFF00000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(options_banner(c.read_only, c.base), c.want) << c.want;
}

TEST(PlaceName, KeepsClearOfTheLongestOptionsBanner)
{
    // "read-only, base 7FFFFFFF00000000" fills columns 47 to 78: the room is columns 16 to 45.
    const int banner_len = static_cast<int>(options_banner(true, 0x7FFFFFFF00000000).size());
    ASSERT_EQ(banner_len, 32);
    const name_place fits = place_name(30, TITLE_LEN, banner_len);
    EXPECT_EQ(fits.column, 16);
    EXPECT_FALSE(fits.cut);
    const name_place cut = place_name(31, TITLE_LEN, banner_len);
    EXPECT_EQ(cut.column, 16);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.first, 4);  // "..." and the last 27 characters fill the 30 columns
}

}  // namespace

// A page drawn while the terminal is narrower than the layout wraps into the rows below;
// once the terminal is wide again the whole screen must be drawn afresh, with nothing of
// the wrapped text left.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tav_test;

// Row r of the dump of bytes at position pos (a full row), right-trimmed.
std::string expected_dump_row(const std::vector<unsigned char>& bytes, int pos, int r)
{
    const auto at = static_cast<std::size_t>(pos + 16 * r);
    return dump_row_trimmed(static_cast<std::uint32_t>(at), bytes, at);
}

bool screen_shows_page(const screen::session& s, const std::vector<unsigned char>& bytes, int pos)
{
    for (int r = 0; r < 16; ++r)
        if (s.row_trimmed(6 + r) != expected_dump_row(bytes, pos, r))
            return false;
    return s.row_trimmed(1).empty() && s.row_trimmed(3).empty() && s.row_trimmed(22).empty()
           && s.row_trimmed(5) == std::string(79, '=');
}

struct narrow_case {
    int rows;
    int cols;
};

class RedrawAfterNarrow : public ::testing::TestWithParam<narrow_case> {};

TEST_P(RedrawAfterNarrow, LeavesNothingOfTheWrappedText)
{
    screen::temp_dir dir;
    auto bytes = screen::pattern_bytes(1024);
    screen::write_file(dir.file("f.bin"), bytes);
    screen::session s({TAV_BINARY, dir.file("f.bin")});
    ASSERT_TRUE(s.wait_for_text(2, 0, "COMMAND : ")) << s.dump();
    s.send("D");
    ASSERT_TRUE(s.wait_until([&] { return screen_shows_page(s, bytes, 0); })) << s.dump();

    s.resize(GetParam().rows, GetParam().cols);
    s.send("N");  // drawn at the narrow size
    ASSERT_TRUE(s.wait_for_screen_text("00000100")) << s.dump();
    s.resize(25, 80);
    ASSERT_TRUE(s.wait_until([&] {
        return screen_shows_page(s, bytes, 256) && s.text(2, 55, 24) == "Rel. Position : 00000100"
               && s.text(0, 0, 15) == "TAV Version 1.3" && s.cursor() == std::make_pair(2, 10);
    })) << s.dump();
    EXPECT_EQ(s.bells(), 0) << s.dump();
    EXPECT_EQ(screen::read_file(dir.file("f.bin")), bytes);
    s.send("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RedrawAfterNarrow,
                         ::testing::Values(narrow_case{25, 60}, narrow_case{20, 40}, narrow_case{12, 79}),
                         [](const ::testing::TestParamInfo<narrow_case>& p) {
                             return std::to_string(p.param.rows) + "x" + std::to_string(p.param.cols);
                         });

}  // namespace

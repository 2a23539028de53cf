// The ASCII editor (key e) on a real terminal: what a typed character makes. What it
// shares with the hex editor (loading, the cursor's moves, the keys it ignores, short and
// empty pages, what W writes) runs for both in edit_test.cpp.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;

// One run of the program on a file of its own.
struct tav_run : fixture {
    explicit tav_run(std::vector<unsigned char> content)
        : fixture(std::move(content), {.name = "page.bin", .env = {"ESCDELAY=25"}})
    {
    }

    // e at the prompt: the editor's prompt alone on its row, the cursor on cell (0, 0).
    bool start_editor()
    {
        s.send("e");
        return editing(char_spot(0, 0));
    }
};

std::vector<unsigned char> page_file(std::size_t n = 512)
{
    return screen::pattern_bytes(n);
}

TEST(AsciiEditor, TypedCharacterReplacesTheByteAndTheCursorMovesOn)
{
    struct typed_case {
        char typed;
        const char* hex;
    };
    const typed_case cases[] = {
        {'A', "41"}, {'a', "61"}, {'z', "7A"}, {'Z', "5A"}, {' ', "20"},
        {'~', "7E"}, {'0', "30"}, {'%', "25"}, {'!', "21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        tav_run t(page_file());
        ASSERT_TRUE(t.prompt()) << t.s.dump();
        ASSERT_TRUE(t.start_editor()) << t.s.dump();
        const std::vector<std::string> before = t.rows();
        const int bells = t.s.bells();

        t.s.send(std::string(1, c.typed));
        ASSERT_TRUE(t.s.wait_until([&] { return t.hex_cell(0, 0) == c.hex; })) << t.s.dump();
        ASSERT_TRUE(t.cursor_at(char_spot(0, 1))) << t.s.dump();
        EXPECT_EQ(t.char_cell(0, 0), static_cast<char32_t>(c.typed));
        // Nothing else of the screen changes.
        std::vector<std::string> expected = before;
        expected[DUMP_TOP].replace(HEX_LEFT, 2, c.hex);
        expected[DUMP_TOP][CHAR_LEFT] = c.typed;
        EXPECT_EQ(t.rows(), expected) << t.s.dump();
        EXPECT_EQ(t.s.bells(), bells);
    }
}

}  // namespace

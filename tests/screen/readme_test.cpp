// The picture of the screen in README.md is what the program really shows: this test
// opens a copy of the bundled sample as run.sh does, in a folder of its own under /tmp
// given by its whole path, dumps the first page, and compares the rows with the block
// between the README's screen markers. The six characters mkdtemp chose for the folder
// are written XXXXXX there, as in the template. Run with TAV_PRINT_SCREEN=1 to print the
// block as it is now.

#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

constexpr const char* BLOCK_START = "<!-- screen: made by tests/screen/readme_test.cpp -->";
constexpr int SHOWN_ROWS = 22;  // title down to the last dump row
constexpr const char* SCRATCH_FOLDER = "/tmp/tav-sample.XXXXXX";  // run.sh's, with TMPDIR unset

std::string readme_block()
{
    std::ifstream in(TAV_SOURCE_DIR "/README.md");
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    auto marker = text.find(BLOCK_START);
    if (marker == std::string::npos)
        return "";
    auto open = text.find("```text\n", marker);
    auto close = text.find("```\n", open + 8);
    if (open == std::string::npos || close == std::string::npos)
        return "";
    return text.substr(open + 8, close - (open + 8));
}

// The rows as the README shows them: the folder's name as its template has it, which
// takes the same room in the title.
std::string screen_block(const screen::session& s, const std::string& folder)
{
    std::string block;
    for (int r = 0; r < SHOWN_ROWS; ++r)
        block += s.row_trimmed(r) + "\n";
    auto at = block.find(folder);
    if (at != std::string::npos)
        block.replace(at, folder.size(), SCRATCH_FOLDER);
    return block;
}

TEST(Readme, ScreenPictureMatchesARealRun)
{
    screen::temp_dir dir(SCRATCH_FOLDER);
    auto sample = screen::read_file(TAV_SOURCE_DIR "/sample/sample.bin");
    screen::write_file(dir.file("sample.bin"), sample);
    screen::session s({TAV_BINARY, dir.file("sample.bin")}, {}, dir.path);
    ASSERT_TRUE(s.wait_for_text(2, 0, "COMMAND : ")) << s.dump();
    s.send("D");
    ASSERT_TRUE(s.wait_for_text(21, 0, "000000F0")) << s.dump();
    ASSERT_TRUE(s.wait_until([&] { return s.cursor() == std::make_pair(2, 10); })) << s.dump();
    std::string shown = screen_block(s, dir.path);
    if (std::getenv("TAV_PRINT_SCREEN") != nullptr)
        std::cout << shown;
    EXPECT_EQ(readme_block(), shown) << "README.md's screen block has drifted from the program";
    s.send("q");
    EXPECT_TRUE(s.wait_exit());
}

}  // namespace

// W when the file changed under the program: only the bytes the user changed are
// written, a file that shrank never grows back, and a file that was replaced or removed
// gets nothing. And W when the sync fails: the bytes stay changes.
#include "tav_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;

constexpr std::uint32_t PAGE_POS = 0x80;  // where the page under test stands

struct tav_run : fixture {
    explicit tav_run(bytes content, std::vector<std::string> env = {})
        : fixture(std::move(content), {.env = std::move(env), .in_folder = true})
    {
    }

    // The page at PAGE_POS with "ABCD" typed over its first four bytes and AB over its last.
    void edit_page()
    {
        press("S80\r");
        ASSERT_TRUE(page_at(PAGE_POS)) << s.dump();
        ASSERT_TRUE(edits('e', "ABCD")) << s.dump();
        ASSERT_TRUE(edits('E', repeat(key::down, 15) + repeat(key::right, 15) + "AB")) << s.dump();
    }

    // The page's bytes as the user left them, laid over the file's bytes.
    bytes edited(bytes content) const
    {
        for (std::size_t k = 0; k < 4; ++k)
            content[PAGE_POS + k] = static_cast<unsigned char>('A' + k);
        content[PAGE_POS + 255] = 0xAB;
        return content;
    }

    bool marked(int row, int column) const
    {
        return s.attrs(DUMP_TOP + row, HEX_LEFT + 3 * column).reverse &&
               s.attrs(DUMP_TOP + row, HEX_LEFT + 3 * column + 1).reverse &&
               s.attrs(DUMP_TOP + row, CHAR_LEFT + column).reverse;
    }

    // Waits for the message, and then for the prompt once it has gone.
    void expect_message(const std::string& text)
    {
        ASSERT_TRUE(s.wait_for_row(MESSAGE_ROW, text)) << s.dump();
        ASSERT_TRUE(s.wait_until([&] { return s.row_trimmed(MESSAGE_ROW).empty() && at_prompt(); })) << s.dump();
    }
};

struct shrink_case {
    const char* name;
    std::size_t cut_to;    // the size another program truncates the file to
    const char* message;   // what W then says, "" for nothing
    bool first_written;    // whether "ABCD" lies inside the file that is left
    bool last_written;     // whether the last byte of the page does
};

const shrink_case SHRINK_CASES[] = {
    {"not_cut", 0x200, "", true, true},
    {"cut_inside_the_page", 0x100, "File shrank: 1 changed byte not written", true, false},
    {"cut_at_the_page", PAGE_POS, "File shrank: 5 changed bytes not written", false, false},
    {"emptied", 0, "File shrank: 5 changed bytes not written", false, false},
};

class Shrunk : public ::testing::TestWithParam<shrink_case> {};

TEST_P(Shrunk, FileNeverGrowsBackWithOldBytes)
{
    const shrink_case& c = GetParam();
    const bytes content = screen::pattern_bytes(0x200);
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.edit_page();
    ASSERT_EQ(truncate(t.path.c_str(), static_cast<off_t>(c.cut_to)), 0);

    const int bells = t.s.bells();
    t.press("W");
    if (*c.message != '\0')
        t.expect_message(c.message);
    // The help is a barrier: it shows once W is done.
    t.press("?");
    ASSERT_TRUE(t.s.wait_for_screen_text("Valid Commands are :")) << t.s.dump();
    t.press("x");
    ASSERT_TRUE(t.bare_prompt()) << t.s.dump();
    EXPECT_EQ(t.s.bells(), bells + (*c.message != '\0' ? 1 : 0)) << t.s.dump();

    bytes want = t.edited(content);
    want.resize(c.cut_to);
    EXPECT_EQ(t.file(), want) << "the file keeps the size it was cut to";
    // The page stays as the user left it; what could not be written is still marked.
    EXPECT_EQ(t.hex_cell(0, 0), "41") << t.s.dump();
    EXPECT_EQ(t.hex_cell(15, 15), "AB") << t.s.dump();
    EXPECT_EQ(t.marked(0, 0), !c.first_written) << t.s.dump();
    EXPECT_EQ(t.marked(15, 15), !c.last_written) << t.s.dump();
}

std::string shrink_name(const ::testing::TestParamInfo<shrink_case>& info)
{
    return info.param.name;
}

void PrintTo(const shrink_case& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cuts, Shrunk, ::testing::ValuesIn(SHRINK_CASES), shrink_name);

TEST(WriteBack, AnotherProgramsChangeToAByteTheUserLeftAloneSurvives)
{
    const bytes content = screen::pattern_bytes(0x200);
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.edit_page();
    // Bytes beside and between the edits change under the program.
    bytes theirs = content;
    theirs[PAGE_POS + 4] = 0xEE;
    theirs[PAGE_POS + 100] = 0xEF;
    theirs[PAGE_POS + 254] = 0xF0;
    int fd = open(t.path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (std::size_t k : {4u, 100u, 254u})
        ASSERT_EQ(pwrite(fd, &theirs[PAGE_POS + k], 1, static_cast<off_t>(PAGE_POS + k)), 1);
    close(fd);

    t.press("W");
    ASSERT_TRUE(t.s.wait_until([&] { return t.file() == t.edited(theirs) && !t.marked(0, 0) && !t.marked(15, 15); }))
        << t.s.dump();
    // A second W has nothing left to write: their bytes stay once more.
    theirs[PAGE_POS + 4] = 0xE0;
    fd = open(t.path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &theirs[PAGE_POS + 4], 1, static_cast<off_t>(PAGE_POS + 4)), 1);
    close(fd);
    t.press("W?");
    ASSERT_TRUE(t.s.wait_for_screen_text("Valid Commands are :")) << t.s.dump();
    EXPECT_EQ(t.file(), t.edited(theirs));
    EXPECT_EQ(t.s.bells(), 0);
}

struct replace_case {
    const char* name;
    bool put_new_file;  // a new file takes the name (renamed over), or the name is just gone
};

const replace_case REPLACE_CASES[] = {
    {"renamed_over", true},
    {"removed", false},
};

class Replaced : public ::testing::TestWithParam<replace_case> {};

TEST_P(Replaced, FileGetsNothingAndTheUserIsTold)
{
    const bytes content = screen::pattern_bytes(0x200);
    tav_run t(content);
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.edit_page();
    // The file that was opened, held on to so that its bytes can still be read.
    int old_fd = open(t.path.c_str(), O_RDONLY);
    ASSERT_GE(old_fd, 0);
    const bytes fresh = screen::pattern_bytes(0x300);
    if (GetParam().put_new_file) {
        const std::string other = t.dir.file("new.bin");
        screen::write_file(other, fresh);
        ASSERT_EQ(rename(other.c_str(), t.path.c_str()), 0);
    } else {
        ASSERT_EQ(unlink(t.path.c_str()), 0);
    }

    t.press("W");
    t.expect_message("File was replaced or removed: nothing written");
    EXPECT_EQ(t.s.bells(), 1);
    bytes old_bytes(content.size() + 1);
    EXPECT_EQ(pread(old_fd, old_bytes.data(), old_bytes.size(), 0), static_cast<ssize_t>(content.size()));
    old_bytes.resize(content.size());
    close(old_fd);
    EXPECT_EQ(old_bytes, content) << "the file that was opened keeps its bytes";
    if (GetParam().put_new_file)
        EXPECT_EQ(t.file(), fresh) << "the file that took the name keeps its bytes";
    else
        EXPECT_FALSE(screen::file_exists(t.path)) << "no file is made";
    // The page stays, changes and marks and all, for the user to decide.
    EXPECT_EQ(t.hex_cell(0, 0), "41") << t.s.dump();
    EXPECT_TRUE(t.marked(0, 0)) << t.s.dump();
    EXPECT_TRUE(t.marked(15, 15)) << t.s.dump();
}

std::string replace_name(const ::testing::TestParamInfo<replace_case>& info)
{
    return info.param.name;
}

void PrintTo(const replace_case& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Ways, Replaced, ::testing::ValuesIn(REPLACE_CASES), replace_name);

// The first sync of the run fails, as on a device that lost what it was handed: W says so,
// and the bytes it wrote keep their marks. Another program then puts the old bytes back,
// as the device may have; the next W writes and syncs them again.
TEST(WriteBack, FailedSyncKeepsTheChangesForTheNextW)
{
    const bytes content = screen::pattern_bytes(0x200);
    // The shim comes before a sanitizer build's own library: it asks for nothing of it.
    tav_run t(content, {"LD_PRELOAD=" FAIL_FIRST_SYNC, "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.edit_page();
    t.press("W");
    t.expect_message("Write failed: Input/output error");
    EXPECT_EQ(t.s.bells(), 1);
    EXPECT_TRUE(t.marked(0, 0)) << t.s.dump();
    EXPECT_TRUE(t.marked(15, 15)) << t.s.dump();

    screen::write_file(t.path, content);
    t.press("W");
    ASSERT_TRUE(t.s.wait_until([&] { return t.file() == t.edited(content) && !t.marked(0, 0) && !t.marked(15, 15); }))
        << t.s.dump();
    // The help is a barrier: it shows once W is done, and no failure came before it.
    t.press("?");
    ASSERT_TRUE(t.s.wait_for_screen_text("Valid Commands are :")) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 1);
}

}  // namespace

// The file's open: the kinds of file it takes and refuses, the descriptor it leaves, the
// hint's look, and a base at or past the end of a file whose size is known.
#include "shell/command_line.h"
#include "shell/open_file.h"
#include "page/page_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Most checks here are tables of cases run through one loop, so a new case is usually one more
// row. The tests of the base work on bare numbers and strings and touch no file. The others use a
// fixture that builds a new folder before each test and removes it afterwards, so no test sees
// what another left. Their rows hold names built from that folder, which exists only once SetUp
// has run.
TEST(BasePastEnd, IsABaseOtherThanZeroAtOrPastTheLastByte)
{
    struct end_case {
        std::int64_t base;
        std::int64_t size;
        bool past;
    };
    // The large rows need more than 32 bits: cut to 32, 0x200000000 would become 0 and pass as a
    // base inside the file. BASE_MAX is 0x7FFFFFFF00000000, still below INT64_MAX, so the last row
    // is false.
    const end_case cases[] = {
        {0, 0, false},  // an empty file opens as before
        {0, 300, false},
        {1, 0, true},
        {0x12B, 0x12C, false},  // the last byte
        {0x12C, 0x12C, true},   // the end itself
        {0x4096, 0x12C, true},  // meant as decimal
        {0x17FFFFFFF, 0x180000000, false},
        {0x180000000, 0x180000000, true},
        {0x200000000, 0x180000000, true},
        {BASE_MAX, 0x180000000, true},
        {BASE_MAX, INT64_MAX, false},
    };
    for (const end_case& c : cases)
        EXPECT_EQ(base_past_end(c.base, c.size), c.past) << std::hex << c.base << " in " << c.size;
}

TEST(BasePastEnd, MessageGivesTheBaseAndTheEndInHexAndShowsTheName)
{
    EXPECT_EQ(base_past_end_message("disk.img", 0x200000000, 0x180000000),
              "base 200000000 is past the end of 'disk.img', which ends at 180000000");
    EXPECT_EQ(base_past_end_message("e", BASE_MAX, 0), "base 7FFFFFFF00000000 is past the end of 'e', which ends at 0");
    // The bytes 0x1B and 0x9B each come out as a question mark, while the printable [2J between
    // them stays.
    EXPECT_EQ(base_past_end_message("x\x1b[2J\x9b.img", 0x1A, 0xA),
              "base 1A is past the end of 'x?[2J?.img', which ends at A");
}

// A folder with one file of each kind the open meets.
class OpenFile : public testing::Test {
protected:
    // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs.
    void SetUp() override
    {
        dir_ = make_temp_folder("tav_open_file");
        ASSERT_FALSE(dir_.empty()) << std::strerror(errno);
        const int fd = open(path("data").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(write(fd, std::string(300, 'd').data(), 300), 300);
        close(fd);
        // If the open fails, close gets -1 and fails too, so one check covers both calls.
        ASSERT_EQ(close(open(path("empty").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
        ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
        // No writer: an open that waited for one would never return.
        ASSERT_EQ(mkfifo(path("pipe").c_str(), 0644), 0);
    }

    // rmdir removes only an empty folder, so a test that adds another entry must remove it itself.
    void TearDown() override
    {
        for (const char* name : {"data", "empty", "pipe"})
            unlink(path(name).c_str());
        rmdir(path("sub").c_str());
        rmdir(dir_.c_str());
    }

    std::string path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(OpenFile, TakesWhatHasPositionsAndRefusesWhatHasNone)
{
    struct open_case {
        std::string name;
        bool read_only;
        int error;       // 0: opened
        // Refused rows put 0 here, and the loop moves on before comparing it.
        int access;      // then its access mode
    };
    const open_case cases[] = {
        {path("data"), false, 0, O_RDWR},
        {path("data"), true, 0, O_RDONLY},
        {path("empty"), false, 0, O_RDWR},
        {"/dev/null", true, 0, O_RDONLY},  // a device without a size
        {path("sub"), false, EISDIR, 0},
        {path("sub"), true, EISDIR, 0},
        {path("pipe"), false, ESPIPE, 0},
        {path("pipe"), true, ESPIPE, 0},
        {path("missing"), false, ENOENT, 0},
        {path("missing"), true, ENOENT, 0},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.name + (c.read_only ? " -r" : ""));
        const opened_file got = open_file(c.name.c_str(), c.read_only);
        EXPECT_EQ(got.error, c.error) << std::strerror(got.error);
        // A descriptor comes back exactly when no error does.
        EXPECT_EQ(got.fd >= 0, c.error == 0);
        EXPECT_EQ(got.read_only, c.read_only);
        if (got.fd < 0)
            continue;
        const int flags = fcntl(got.fd, F_GETFL);
        // The access mode is a value under a mask, not a single bit: O_RDONLY is 0 on Linux, so
        // testing for its bit would prove nothing.
        EXPECT_EQ(flags & O_ACCMODE, c.access);
        EXPECT_EQ(flags & O_NONBLOCK, 0) << "reads would not wait for a slow device";
        // Close-on-exec belongs to the descriptor, so F_GETFD reports it and F_GETFL does not.
        EXPECT_NE(fcntl(got.fd, F_GETFD) & FD_CLOEXEC, 0);
        close(got.fd);
    }
}

TEST_F(OpenFile, HintOnlyWhereAnOpenForReadingWorks)
{
    struct hint_case {
        std::string name;
        // This errno is handed in rather than provoked, so no row depends on file permissions or
        // on who runs the test.
        int error;  // of the open for writing
        bool hint;
    };
    const hint_case cases[] = {
        {path("data"), EACCES, true},
        {path("data"), EPERM, true},
        {path("data"), EROFS, true},
        {path("data"), ETXTBSY, true},
        {path("data"), ENOENT, false},  // not a matter of writing
        {path("data"), EISDIR, false},
        {path("pipe"), EACCES, false},  // -r refuses it too
        {path("sub"), EACCES, false},
        {path("missing"), EACCES, false},
    };
    for (const hint_case& c : cases)
        EXPECT_EQ(opens_for_reading(c.name.c_str(), c.error), c.hint) << c.name << ": " << std::strerror(c.error);
}

TEST_F(OpenFile, KnowsTheSizeOfARegularFileOnly)
{
    struct size_case {
        std::string name;
        // An empty file has a known size of 0, which must stay distinct from no size at all.
        std::optional<std::int64_t> size;
    };
    const size_case cases[] = {
        {path("data"), 300},
        {path("empty"), 0},
        {"/dev/null", std::nullopt},
        {"/dev/zero", std::nullopt},
    };
    for (const size_case& c : cases) {
        const int fd = open(c.name.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.name;
        EXPECT_EQ(known_size(fd), c.size) << c.name;
        close(fd);
    }
}

}  // namespace

// Positional reads and writes of the page on small files in a folder of the test's own.
#include "page/editor_state.h"
#include "page/page_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned char FILL = 0xAA;  // what the buffer holds before a read

// A file of known bytes: byte k holds (k * 7 + 3) mod 256, so every offset is told apart
// from its neighbours and a read at the wrong offset shows.
std::vector<unsigned char> pattern(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<unsigned char>(k * 7 + 3);
    return bytes;
}

// Writes the first len bytes of page as though every one of them had been changed: the
// page as loaded is the complement of the page.
int write_all(int fd, std::int32_t pos, const unsigned char* page, int len)
{
    unsigned char loaded[PAGE_SIZE];
    for (int k = 0; k < PAGE_SIZE; ++k)
        loaded[k] = static_cast<unsigned char>(~page[k]);
    return write_changes_at(fd, pos, page, loaded, len).error;
}

class PageFile : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_folder("tav_page_file");
        ASSERT_FALSE(dir_.empty()) << std::strerror(errno);
        path_ = dir_ + "/file";
    }

    void TearDown() override
    {
        for (int fd : fds_)
            close(fd);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }

    // Creates the file with these bytes and opens it with the given flags.
    int make_file(const std::vector<unsigned char>& bytes, int flags = O_RDWR)
    {
        int out = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(out, 0) << std::strerror(errno);
        if (!bytes.empty()) {
            EXPECT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        close(out);
        return open_path(path_.c_str(), flags);
    }

    int open_path(const char* path, int flags)
    {
        int fd = open(path, flags);
        EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
        fds_.push_back(fd);
        return fd;
    }

    std::vector<unsigned char> file_bytes() const
    {
        std::vector<unsigned char> bytes;
        int in = open(path_.c_str(), O_RDONLY);
        EXPECT_GE(in, 0);
        unsigned char chunk[512];
        ssize_t got;
        while ((got = read(in, chunk, sizeof chunk)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        close(in);
        return bytes;
    }

    std::string dir_;
    std::string path_;
    std::vector<int> fds_;
};

TEST_F(PageFile, ReadGivesTheCountAndTheBytesAtThePosition)
{
    struct read_case {
        std::int32_t pos;
        int expected;
    };
    const auto content = pattern(300);
    int fd = make_file(content);
    const read_case cases[] = {
        {0, 256}, {256, 44}, {0x10, 256}, {299, 1}, {300, 0}, {1000, 0}, {INT32_MAX, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos);
        unsigned char buf[PAGE_SIZE];
        std::memset(buf, FILL, sizeof buf);
        int got = read_page_at(fd, c.pos, buf);
        ASSERT_EQ(got, c.expected);
        for (int k = 0; k < got; ++k)
            ASSERT_EQ(buf[k], content[static_cast<std::size_t>(c.pos) + static_cast<std::size_t>(k)]) << "byte " << k;
        // A short read leaves the rest of the buffer as it was.
        for (int k = got; k < PAGE_SIZE; ++k)
            ASSERT_EQ(buf[k], FILL) << "byte " << k;
    }
}

TEST_F(PageFile, UnalignedReadTakesTheBytesFromItsOwnOffset)
{
    const auto content = pattern(0x200);
    int fd = make_file(content);
    unsigned char buf[PAGE_SIZE];
    ASSERT_EQ(read_page_at(fd, 0x10, buf), PAGE_SIZE);
    EXPECT_EQ(std::memcmp(buf, content.data() + 0x10, PAGE_SIZE), 0);
    EXPECT_EQ(buf[0], content[0x10]);
    EXPECT_EQ(buf[PAGE_SIZE - 1], content[0x10F]);
}

TEST_F(PageFile, EmptyFileReadsNothingAnywhere)
{
    int fd = make_file({});
    for (std::int32_t pos : {0, 1, 256, 0x7FFFFFFF}) {
        SCOPED_TRACE(testing::Message() << "pos " << pos);
        unsigned char buf[PAGE_SIZE];
        std::memset(buf, FILL, sizeof buf);
        EXPECT_EQ(read_page_at(fd, pos, buf), 0);
        for (int k = 0; k < PAGE_SIZE; ++k)
            ASSERT_EQ(buf[k], FILL) << "byte " << k;
    }
}

TEST_F(PageFile, NegativePositionReadsAndWritesNothing)
{
    const auto content = pattern(300);
    int fd = make_file(content);
    for (std::int32_t pos : {-1, -16, -256, INT32_MIN}) {
        SCOPED_TRACE(testing::Message() << "pos " << pos);
        unsigned char buf[PAGE_SIZE];
        std::memset(buf, FILL, sizeof buf);
        EXPECT_EQ(read_page_at(fd, pos, buf), 0);
        for (int k = 0; k < PAGE_SIZE; ++k)
            ASSERT_EQ(buf[k], FILL) << "byte " << k;

        unsigned char page[PAGE_SIZE];
        std::memset(page, 0x55, sizeof page);
        EXPECT_EQ(write_all(fd, pos, page, PAGE_SIZE), 0);
        EXPECT_EQ(file_bytes(), content);
    }
}

TEST_F(PageFile, WriteOfNoBytesLeavesTheFileAsItWas)
{
    const auto content = pattern(300);
    int fd = make_file(content);
    unsigned char page[PAGE_SIZE];
    std::memset(page, 0x55, sizeof page);
    for (int len : {0, -1, INT_MIN}) {
        for (std::int32_t pos : {0, 256, 300, 1000}) {
            SCOPED_TRACE(testing::Message() << "len " << len << " pos " << pos);
            EXPECT_EQ(write_all(fd, pos, page, len), 0);
            EXPECT_EQ(file_bytes(), content);
        }
    }
}

TEST_F(PageFile, WriteReplacesOnlyTheBytesAtItsOffset)
{
    struct write_case {
        std::int32_t pos;
        int len;  // what a load at pos delivered
    };
    // The lengths are what a load at each position of a 300-byte file returns, so the file
    // must keep its length whatever is written.
    const write_case cases[] = {{0, 256}, {0x10, 256}, {256, 44}, {299, 1}, {7, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " len " << c.len);
        auto expected = pattern(300);
        int fd = make_file(expected);
        unsigned char page[PAGE_SIZE];
        for (int k = 0; k < PAGE_SIZE; ++k)
            page[k] = static_cast<unsigned char>(0xFF - k);
        ASSERT_EQ(write_all(fd, c.pos, page, c.len), 0);
        std::memcpy(expected.data() + c.pos, page, static_cast<std::size_t>(c.len));
        EXPECT_EQ(file_bytes(), expected);
    }
}

TEST_F(PageFile, WriteTakesAtMostTheBytesOfThePage)
{
    // The page sits at the very end of its allocation: a write past its 256 bytes would be
    // an over-read that the sanitizer build reports.
    auto content = pattern(600);
    int fd = make_file(content);
    std::vector<unsigned char> page(PAGE_SIZE, 0x5A);
    std::vector<unsigned char> loaded(PAGE_SIZE, 0x00);
    ASSERT_EQ(write_changes_at(fd, 0, page.data(), loaded.data(), 300).error, 0);
    std::memset(content.data(), 0x5A, PAGE_SIZE);
    EXPECT_EQ(file_bytes(), content);
}

TEST_F(PageFile, WriteThenReadGivesTheSameBytes)
{
    int fd = make_file(pattern(0x180));
    unsigned char page[PAGE_SIZE];
    for (int k = 0; k < PAGE_SIZE; ++k)
        page[k] = static_cast<unsigned char>(k);  // every byte value, 0 and 0xFF included
    ASSERT_EQ(write_all(fd, 0x30, page, PAGE_SIZE), 0);
    unsigned char back[PAGE_SIZE];
    ASSERT_EQ(read_page_at(fd, 0x30, back), PAGE_SIZE);
    EXPECT_EQ(std::memcmp(back, page, PAGE_SIZE), 0);
}

TEST_F(PageFile, FailedWriteIsReportedAsItsErrno)
{
    unsigned char page[PAGE_SIZE] = {0x41};
    int full = open_path("/dev/full", O_WRONLY);
    EXPECT_EQ(write_all(full, 0, page, PAGE_SIZE), ENOSPC);

    const auto content = pattern(300);
    int read_only = make_file(content, O_RDONLY);
    EXPECT_EQ(write_all(read_only, 0, page, PAGE_SIZE), EBADF);
    EXPECT_EQ(file_bytes(), content);
}

TEST_F(PageFile, FailedReadGivesMinusOneAndLeavesTheBuffer)
{
    int write_only = make_file(pattern(300), O_WRONLY);
    unsigned char buf[PAGE_SIZE];
    std::memset(buf, FILL, sizeof buf);
    EXPECT_EQ(read_page_at(write_only, 0, buf), -1);
    for (int k = 0; k < PAGE_SIZE; ++k)
        ASSERT_EQ(buf[k], FILL) << "byte " << k;
}

TEST_F(PageFile, DeviceThatCannotSyncStillTakesTheWrite)
{
    // fdatasync on /dev/null answers EINVAL; the bytes were written all the same.
    int null_fd = open_path("/dev/null", O_RDWR);
    unsigned char page[PAGE_SIZE] = {0x41};
    EXPECT_EQ(write_all(null_fd, 0, page, PAGE_SIZE), 0);
    EXPECT_EQ(write_all(null_fd, 0x1000, page, 1), 0);
    unsigned char buf[PAGE_SIZE];
    EXPECT_EQ(read_page_at(null_fd, 0, buf), 0);
}

TEST(ChangedRuns, FindsEveryStretchThatDiffersAndNothingElse)
{
    struct runs_case {
        const char* name;
        std::vector<int> changed;   // offsets changed in the page
        int len;                    // bytes of the page that count
        std::vector<byte_run> want;
    };
    std::vector<int> every_other;
    std::vector<byte_run> every_other_runs;
    for (int k = 0; k < PAGE_SIZE; k += 2) {
        every_other.push_back(k);
        every_other_runs.push_back({k, 1});
    }
    std::vector<int> all;
    for (int k = 0; k < PAGE_SIZE; ++k)
        all.push_back(k);
    const runs_case cases[] = {
        {"no change", {}, PAGE_SIZE, {}},
        {"first byte", {0}, PAGE_SIZE, {{0, 1}}},
        {"last byte", {255}, PAGE_SIZE, {{255, 1}}},
        {"two stretches", {3, 4, 5, 9, 10}, PAGE_SIZE, {{3, 3}, {9, 2}}},
        {"a stretch cut by the length", {98, 99, 100, 101}, 100, {{98, 2}}},
        {"changes past the length only", {100, 200}, 100, {}},
        {"no length", {0, 1}, 0, {}},
        {"a failed read's length", {0, 1}, -1, {}},
        {"every other byte: the most stretches", every_other, PAGE_SIZE, every_other_runs},
        {"the whole page", all, PAGE_SIZE, {{0, PAGE_SIZE}}},
        {"a length past the page stops at its end", {255}, 300, {{255, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char loaded[PAGE_SIZE];
        unsigned char page[PAGE_SIZE];
        for (int k = 0; k < PAGE_SIZE; ++k)
            loaded[k] = page[k] = static_cast<unsigned char>(k * 13);
        for (int k : c.changed)
            page[k] ^= 0x80;
        byte_run runs[MAX_RUNS];
        int n = changed_runs(page, loaded, c.len, runs);
        ASSERT_EQ(n, static_cast<int>(c.want.size()));
        for (int r = 0; r < n; ++r) {
            EXPECT_EQ(runs[r].first, c.want[r].first) << "run " << r;
            EXPECT_EQ(runs[r].count, c.want[r].count) << "run " << r;
        }
    }
}

TEST_F(PageFile, WriteTakesOnlyTheChangedBytesSoOtherChangesInTheFileSurvive)
{
    const auto content = pattern(300);
    int fd = make_file(content);
    unsigned char page[PAGE_SIZE];
    ASSERT_EQ(read_page_at(fd, 0x10, page), PAGE_SIZE);
    unsigned char loaded[PAGE_SIZE];
    std::memcpy(loaded, page, sizeof loaded);
    page[5] = 0x41;
    page[6] = 0x42;
    page[200] = 0x43;

    // Meanwhile another program changes bytes the user never touched, one right beside a change.
    int other = open_path(path_.c_str(), O_RDWR);
    const unsigned char theirs[] = {0xEE, 0xEF};
    ASSERT_EQ(pwrite(other, &theirs[0], 1, 0x10 + 7), 1);
    ASSERT_EQ(pwrite(other, &theirs[1], 1, 0x10 + 100), 1);

    write_result result = write_changes_at(fd, 0x10, page, loaded, PAGE_SIZE);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.written, 3);
    EXPECT_EQ(result.past_end, 0);
    auto expected = content;
    expected[0x10 + 5] = 0x41;
    expected[0x10 + 6] = 0x42;
    expected[0x10 + 200] = 0x43;
    expected[0x10 + 7] = 0xEE;
    expected[0x10 + 100] = 0xEF;
    EXPECT_EQ(file_bytes(), expected);
    // The page as loaded now agrees with the page: a second write has nothing to do.
    EXPECT_EQ(std::memcmp(loaded, page, PAGE_SIZE), 0);
    EXPECT_EQ(write_changes_at(fd, 0x10, page, loaded, PAGE_SIZE).written, 0);
}

TEST_F(PageFile, WriteWithoutChangesWritesNothing)
{
    // /dev/full refuses every write: a write-back that tried one would fail.
    int full = open_path("/dev/full", O_RDWR);
    unsigned char page[PAGE_SIZE] = {1, 2, 3};
    unsigned char loaded[PAGE_SIZE] = {1, 2, 3};
    write_result result = write_changes_at(full, 0, page, loaded, PAGE_SIZE);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.written, 0);
}

TEST_F(PageFile, WriteNeverGrowsAFileThatShrankSinceTheLoad)
{
    struct shrink_case {
        std::int32_t pos;
        off_t cut_to;        // the size another program truncates the file to
        int written;         // changed bytes that still lie inside the file
        int past_end;        // changed bytes left out
    };
    // The page at pos is loaded whole from a 300-byte file and every byte of it changed.
    const shrink_case cases[] = {
        {0, 300, 256, 0},    // not cut: all written
        {0, 100, 100, 156},  // cut inside the page
        {0, 0, 0, 256},      // emptied
        {16, 16, 0, 256},    // cut exactly at the page's start
        {16, 17, 1, 255},    // one byte of the page left
        {44, 299, 255, 1},   // only the last byte of the page is gone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " cut to " << c.cut_to);
        auto content = pattern(300);
        int fd = make_file(content);
        unsigned char page[PAGE_SIZE];
        ASSERT_EQ(read_page_at(fd, c.pos, page), PAGE_SIZE);
        unsigned char loaded[PAGE_SIZE];
        std::memcpy(loaded, page, sizeof loaded);
        for (auto& b : page)
            b = static_cast<unsigned char>(~b);
        ASSERT_EQ(ftruncate(fd, c.cut_to), 0);

        write_result result = write_changes_at(fd, c.pos, page, loaded, PAGE_SIZE);
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.written, c.written);
        EXPECT_EQ(result.past_end, c.past_end);
        auto expected = std::vector<unsigned char>(content.begin(), content.begin() + c.cut_to);
        for (int k = 0; k < c.written; ++k)
            expected[static_cast<std::size_t>(c.pos + k)] = page[k];
        EXPECT_EQ(file_bytes(), expected);
        // What was left out is still a change: the page as loaded keeps the old bytes there.
        for (int k = 0; k < PAGE_SIZE; ++k)
            ASSERT_EQ(loaded[k] == page[k], k < c.written) << "byte " << k;
    }
}

TEST_F(PageFile, WritePastADevicesSizeIsLeftToTheDevice)
{
    // A device has no size to look at: the write is made, and /dev/null takes it.
    int null_fd = open_path("/dev/null", O_RDWR);
    unsigned char page[PAGE_SIZE] = {0x41};
    unsigned char loaded[PAGE_SIZE] = {0x40};
    write_result result = write_changes_at(null_fd, 0x100000, page, loaded, PAGE_SIZE);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(result.past_end, 0);
}

TEST(SameFile, TakesTheDeviceAndTheInodeTogether)
{
    struct same_case {
        const char* what;
        dev_t dev_a;
        ino_t ino_a;
        dev_t dev_b;
        ino_t ino_b;
        bool same;
    };
    const same_case cases[] = {
        {"the same device and inode", 0x801, 12, 0x801, 12, true},
        {"the same inode on another device", 0x801, 12, 0x2B, 12, false},
        {"another inode on the same device", 0x801, 12, 0x801, 13, false},
        {"both other", 0x801, 12, 0x2B, 13, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat a {};
        struct stat b {};
        a.st_dev = c.dev_a;
        a.st_ino = c.ino_a;
        b.st_dev = c.dev_b;
        b.st_ino = c.ino_b;
        EXPECT_EQ(same_file(a, b), c.same);
        EXPECT_EQ(same_file(b, a), c.same);
    }
}

TEST_F(PageFile, NameIsOpenFileUntilTheNameGoesOrNamesAnotherFile)
{
    int fd = make_file(pattern(10));
    name_check got = name_is_open_file(path_.c_str(), fd);
    EXPECT_TRUE(got.open_file);
    EXPECT_EQ(got.error, 0);

    // Another name for the same file is the same file.
    std::string link = dir_ + "/link";
    ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
    EXPECT_TRUE(name_is_open_file(link.c_str(), fd).open_file);
    unlink(link.c_str());

    // Renamed over, as an editor or a download saves a new copy.
    std::string fresh = dir_ + "/fresh";
    int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    close(out);
    ASSERT_EQ(rename(fresh.c_str(), path_.c_str()), 0);
    got = name_is_open_file(path_.c_str(), fd);
    EXPECT_FALSE(got.open_file);
    EXPECT_EQ(got.error, 0) << std::strerror(got.error);

    // Removed.
    ASSERT_EQ(unlink(path_.c_str()), 0);
    got = name_is_open_file(path_.c_str(), fd);
    EXPECT_FALSE(got.open_file);
    EXPECT_EQ(got.error, 0) << std::strerror(got.error);
}

TEST_F(PageFile, NameThatCannotBeLookedAtTellsWhy)
{
    int fd = make_file(pattern(10));
    // A link that leads to itself, and a name that takes the file for a folder.
    const std::string loop = dir_ + "/loop";
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    const std::string through_file = path_ + "/x";
    struct look_case {
        const std::string& name;
        int error;
    };
    const look_case cases[] = {{loop, ELOOP}, {through_file, ENOTDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        name_check got = name_is_open_file(c.name.c_str(), fd);
        EXPECT_FALSE(got.open_file);
        EXPECT_EQ(got.error, c.error) << std::strerror(got.error);
    }
    unlink(loop.c_str());
}

// Two file systems of their own in the test's folder, each taken down again however the
// test ends.
struct two_mounts {
    std::string a;
    std::string b;
    int mounted = 0;  // how many of them stand

    explicit two_mounts(const std::string& dir) : a(dir + "/a"), b(dir + "/b")
    {
        if (mkdir(a.c_str(), 0700) != 0 || mkdir(b.c_str(), 0700) != 0)
            return;
        if (mount("tav_test", a.c_str(), "tmpfs", 0, "size=64k") != 0)
            return;
        ++mounted;
        if (mount("tav_test", b.c_str(), "tmpfs", 0, "size=64k") == 0)
            ++mounted;
    }
    ~two_mounts()
    {
        if (mounted > 1)
            umount(b.c_str());
        if (mounted > 0)
            umount(a.c_str());
        rmdir(b.c_str());
        rmdir(a.c_str());
    }
};

TEST_F(PageFile, NameOfAFileOnAnotherFileSystemWithTheSameInodeIsAnotherFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    two_mounts fs(dir_);
    if (fs.mounted < 2)
        GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
    // The first file made on a fresh tmpfs gets the same inode number on each.
    const std::string first = fs.a + "/f";
    const std::string second = fs.b + "/f";
    for (const std::string& name : {first, second}) {
        int out = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(out, 0) << name << ": " << std::strerror(errno);
        close(out);
    }
    struct stat st_first {};
    struct stat st_second {};
    ASSERT_EQ(stat(first.c_str(), &st_first), 0);
    ASSERT_EQ(stat(second.c_str(), &st_second), 0);
    if (st_first.st_ino != st_second.st_ino)
        GTEST_SKIP() << "the two file systems gave their first files other inodes";
    ASSERT_NE(st_first.st_dev, st_second.st_dev);

    // The name is a link, turned from the first file to the second as a replacement would;
    // it lives on the first file system, so that taking that down takes it along.
    const std::string link = fs.a + "/link";
    ASSERT_EQ(symlink(first.c_str(), link.c_str()), 0);
    struct open_file {
        int fd;
        ~open_file()
        {
            if (fd >= 0)
                close(fd);
        }
    } file{open(first.c_str(), O_RDWR)};  // closed before the file systems are taken down
    ASSERT_GE(file.fd, 0) << std::strerror(errno);
    EXPECT_TRUE(name_is_open_file(link.c_str(), file.fd).open_file);
    const std::string turned = fs.a + "/turned";
    ASSERT_EQ(symlink(second.c_str(), turned.c_str()), 0);
    ASSERT_EQ(rename(turned.c_str(), link.c_str()), 0);
    name_check got = name_is_open_file(link.c_str(), file.fd);
    EXPECT_FALSE(got.open_file);
    EXPECT_EQ(got.error, 0) << std::strerror(got.error);
}

}  // namespace

// Every read and write of a window whose position 0 is the largest base, 7FFFFFFF00000000:
// the file offset each one reaches, with no overflow and no cut to 32 bits.
//
// This program defines pread, pwrite and fstat itself. tav_core is a static library, so
// its calls reach these, which stand in for a file of that size: they note the offset
// of every call and take the bytes from a small sparse file of the test's own, at the
// offset less the base. An offset below the base reaches nothing and fails.
#include "page/editor_state.h"
#include "page/page_file.h"
#include "search/scan.h"
#include "search/scan_file.h"
#include "shell/command_line.h"
#include "../temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t BASE = BASE_MAX;             // position 0 of every window here
constexpr std::int64_t TOP = INT32_MAX;             // the largest position
constexpr std::int64_t STAND_IN_SIZE = TOP + PAGE_SIZE;  // the real file: every byte a page at TOP reaches

struct io_call {
    std::int64_t offset;
    std::size_t len;
};

int stand_in_fd = -1;        // the descriptor the calls below stand in for
std::vector<io_call> reads;   // the offsets pread was asked for
std::vector<io_call> writes;  // and pwrite

bool stands_in(int fd)
{
    return stand_in_fd >= 0 && fd == stand_in_fd;
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t off)
{
    if (stands_in(fd)) {
        reads.push_back({off, n});
        if (off < BASE) {
            errno = EINVAL;
            return -1;
        }
        off -= BASE;
    }
    return syscall(SYS_pread64, fd, buf, n, off);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off)
{
    if (stands_in(fd)) {
        writes.push_back({off, n});
        if (off < BASE) {
            errno = EINVAL;
            return -1;
        }
        off -= BASE;
    }
    return syscall(SYS_pwrite64, fd, buf, n, off);
}

extern "C" int fstat(int fd, struct stat* st)
{
    const long done = syscall(SYS_fstat, fd, st);
    if (done == 0 && stands_in(fd))
        st->st_size += BASE;
    return static_cast<int>(done);
}

namespace {

// Puts the bytes at position pos of the window, straight into the real file.
void plant(int fd, std::int64_t pos, const std::vector<unsigned char>& what)
{
    ASSERT_EQ(syscall(SYS_pwrite64, fd, what.data(), what.size(), pos), static_cast<long>(what.size()));
}

std::vector<unsigned char> real_bytes(int fd, std::int64_t pos, std::size_t n)
{
    std::vector<unsigned char> got(n);
    EXPECT_EQ(syscall(SYS_pread64, fd, got.data(), n, pos), static_cast<long>(n));
    return got;
}

class TopWindow : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_folder("tav_window_io");
        ASSERT_FALSE(dir_.empty()) << std::strerror(errno);
        path_ = dir_ + "/file";
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd_, 0) << std::strerror(errno);
        ASSERT_EQ(ftruncate(fd_, STAND_IN_SIZE), 0) << std::strerror(errno);
        stand_in_fd = fd_;
        reads.clear();
        writes.clear();
    }

    void TearDown() override
    {
        stand_in_fd = -1;
        close(fd_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }

    std::string dir_;
    std::string path_;
    int fd_ = -1;
};

TEST_F(TopWindow, PageLoadsReadAtTheBasePlusThePosition)
{
    plant(fd_, 0, {'F', 'I', 'R', 'S', 'T'});
    plant(fd_, 0x7FFFFF00, {'L', 'A', 'S', 'T'});
    plant(fd_, TOP, {'Z'});
    const std::int32_t positions[] = {0, 0x7FFFFF00, INT32_MAX};
    for (std::int32_t pos : positions) {
        SCOPED_TRACE(pos);
        reads.clear();
        unsigned char page[PAGE_SIZE];
        const int got = read_page_at(fd_, pos, page, BASE);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].offset, BASE + pos);
        EXPECT_EQ(reads[0].len, static_cast<std::size_t>(PAGE_SIZE));
        ASSERT_EQ(got, PAGE_SIZE);
        const std::vector<unsigned char> want = real_bytes(fd_, pos, static_cast<std::size_t>(got));
        EXPECT_EQ(std::vector<unsigned char>(page, page + got), want);
    }
    // Nothing before the base is reached.
    reads.clear();
    unsigned char page[PAGE_SIZE];
    EXPECT_EQ(read_page_at(fd_, -1, page, BASE), 0);
    EXPECT_EQ(read_page_at(fd_, INT32_MIN, page, BASE), 0);
    EXPECT_TRUE(reads.empty());
}

TEST_F(TopWindow, WriteBackWritesAtTheBasePlusThePositionAndStopsAtTheEndOfTheFile)
{
    const std::int32_t pos = 0x7FFFFF80;
    unsigned char loaded[PAGE_SIZE];
    ASSERT_EQ(read_page_at(fd_, pos, loaded, BASE), PAGE_SIZE);
    // Cut short after the load: the file now ends at BASE + 80000000, as fstat tells it,
    // in the middle of the page.
    ASSERT_EQ(ftruncate(fd_, 0x80000000), 0);
    unsigned char page[PAGE_SIZE];
    std::memcpy(page, loaded, sizeof page);
    page[0x10] = 'a';  // file offset BASE + 7FFFFF90
    page[0x7F] = 'b';  // BASE + 7FFFFFFF, the last byte of the file
    page[0x80] = 'c';  // BASE + 80000000, at its end
    page[0xF0] = 'd';
    const write_result r = write_changes_at(fd_, pos, page, loaded, PAGE_SIZE, BASE);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(r.past_end, 2);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].offset, BASE + 0x7FFFFF90);
    EXPECT_EQ(writes[0].len, 1u);
    EXPECT_EQ(writes[1].offset, BASE + 0x7FFFFFFF);
    EXPECT_EQ(writes[1].len, 1u);
    EXPECT_EQ(real_bytes(fd_, 0x7FFFFF90, 1), std::vector<unsigned char>{'a'});
    EXPECT_EQ(real_bytes(fd_, 0x7FFFFFFF, 1), std::vector<unsigned char>{'b'});
    struct stat st {};
    ASSERT_EQ(syscall(SYS_fstat, fd_, &st), 0);
    EXPECT_EQ(st.st_size, 0x80000000) << "the file grew";

    // Nothing before the base is written.
    writes.clear();
    EXPECT_EQ(write_changes_at(fd_, -0x80, page, loaded, PAGE_SIZE, BASE).written, 0);
    EXPECT_TRUE(writes.empty());
}

// A block reader that notes the offsets it is given, on top of the program's own.
std::vector<io_call> block_reads;

ssize_t noting_reader(int fd, unsigned char* buf, std::size_t len, std::int64_t pos)
{
    block_reads.push_back({pos, len});
    return read_block_at(fd, buf, len, pos);
}

int window_load(editor_state& st, bool)
{
    st.page_len = read_page_at(st.file_fd, st.file_pos, st.page_buf, st.file_base);
    return st.page_len;
}

// The search from the page at `from` in the window at base: where it stops, and every
// block read inside the window, from base + from to no further than a page past base +
// the largest position.
struct search_outcome {
    scan_end end;
    std::int32_t pos;
};

search_outcome search_from(int fd, std::int32_t from, const std::string& text, std::int64_t base = BASE)
{
    editor_state st{};
    st.file_fd = fd;
    st.file_base = base;
    st.file_pos = from;
    block_reads.clear();
    const block_scan blocks{fd, noting_reader, nullptr, SEARCH_BLOCK, base};
    const auto* needle = reinterpret_cast<const unsigned char*>(text.data());
    const scan_end end = scan_file(st, window_load, find_text, needle, static_cast<int>(text.size()), 0, &blocks);
    EXPECT_FALSE(block_reads.empty());
    int outside = 0;
    for (const io_call& c : block_reads) {
        const bool inside = c.offset >= base + from && c.offset + static_cast<std::int64_t>(c.len) <= base + TOP + PAGE_SIZE;
        if (!inside && outside++ == 0)
            ADD_FAILURE() << "a block read at file offset " << c.offset << " for " << c.len << " bytes";
    }
    EXPECT_EQ(outside, 0) << "block reads outside the window";
    return {end, st.file_pos};
}

TEST_F(TopWindow, BlockSearchReadsAtTheBasePlusThePositionUpToTheLargestPosition)
{
    plant(fd_, 0x7FFFFF00, {'N', 'E', 'E', 'D', 'L', 'E'});
    const search_outcome hit = search_from(fd_, 0x7FF00000, "NEEDLE");
    EXPECT_EQ(hit.end, scan_end::match);
    EXPECT_EQ(hit.pos, 0x7FFFFF00);

    // Without a match the search goes as far as a page at the largest position reaches,
    // and no further.
    const search_outcome miss = search_from(fd_, 0x7FF00000, "ABSENT");
    EXPECT_EQ(miss.end, scan_end::window_end);
    std::int64_t furthest = 0;
    for (const io_call& c : block_reads)
        furthest = std::max(furthest, c.offset + static_cast<std::int64_t>(c.len));
    EXPECT_GT(furthest, BASE + TOP);
}

// A window from 2 GiB on in a real sparse file in memory (memfd, whose holes read fast)
// that reaches a page past its largest position. From 93FF05 the pages of a needle of 6 start 251 apart, on 940000 and then
// on every multiple of the block size: one block read starts at position 80000000 itself,
// past what a signed 32-bit position holds, and holds the end of the needle at 7FFFFFFD.
// Cut to 32 bits, that offset would fall 4 GiB short, to the start of the file, which
// reads well and holds no needle: the block reads would pass over the page at 7FFFFF04,
// the last one that holds it whole.
TEST(MiddleWindow, ABlockReadPastPosition80000000ReadsAtTheBasePlusThePosition)
{
    constexpr std::int64_t base = 0x80000000;
    const int fd = memfd_create("tav-window", MFD_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(ftruncate(fd, base + TOP + PAGE_SIZE + 1), 0) << std::strerror(errno);
    plant(fd, 0, {'F', 'I', 'R', 'S', 'T'});  // what a read 4 GiB too low would find
    plant(fd, base + 0x7FFFFFFD, {'N', 'E', 'E', 'D', 'L', 'E'});

    const search_outcome hit = search_from(fd, 0x93FF05, "NEEDLE", base);
    EXPECT_TRUE(hit.end == scan_end::match) << "no match";
    EXPECT_EQ(hit.pos, 0x7FFFFFFD);
    bool read_past = false;
    for (const io_call& c : block_reads)
        read_past = read_past || c.offset >= base + 0x80000000;
    EXPECT_TRUE(read_past) << "no block read started at or past position 80000000";
    close(fd);
}

}  // namespace

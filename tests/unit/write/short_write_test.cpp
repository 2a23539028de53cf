// The write-back when the system hands back less than asked: short writes, writes cut
// off by a signal, writes that make no progress, writes that fail part way, and a sync
// that fails.
//
// This program defines pwrite and fdatasync itself. tav_core is a static library, so its
// calls reach these, which go on to the system calls by their numbers as far as the plan
// of the test lets them.
#include "page/editor_state.h"
#include "page/page_file.h"
#include "../temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// What the pwrite and the fdatasync below do with each call.
struct pwrite_plan {
    int most_a_call = INT_MAX;        // the most bytes one call writes
    std::vector<int> interrupted{};   // the calls (1 for the first) that fail with EINTR, writing nothing
    long stall_after = -1;            // once this many bytes are written, calls return 0; -1 never
    long fail_after = -1;             // once this many bytes are written, calls fail; -1 never
    int fail_errno = 0;               // the errno of those failures
    int sync_errno = 0;               // the errno of the first sync, which then fails; 0 never
    int syncs_interrupted = 0;        // the first syncs that fail with EINTR, before that
};

constexpr int MOST_CALLS = 1000;      // a write-back that calls more often than this spins
constexpr int RUNAWAY_ERRNO = ELOOP;  // what the calls past that answer, so that the test ends

struct pwrite_record {
    pwrite_plan plan;
    int calls = 0;         // calls made
    long bytes = 0;        // bytes written by them
    bool runaway = false;  // more than MOST_CALLS calls were made
    int syncs = 0;         // fdatasync calls made
    int late_calls = 0;    // pwrite calls made after the first sync
};

pwrite_record record;

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off)
{
    ++record.calls;
    if (record.syncs > 0)
        ++record.late_calls;
    if (record.calls > MOST_CALLS) {
        record.runaway = true;
        errno = RUNAWAY_ERRNO;
        return -1;
    }
    const pwrite_plan& plan = record.plan;
    if (std::find(plan.interrupted.begin(), plan.interrupted.end(), record.calls) != plan.interrupted.end()) {
        errno = EINTR;
        return -1;
    }
    if (plan.fail_after >= 0 && record.bytes >= plan.fail_after) {
        errno = plan.fail_errno;
        return -1;
    }
    if (plan.stall_after >= 0 && record.bytes >= plan.stall_after)
        return 0;
    // A call that reaches the point of failure or of no progress stops short of it.
    long room = static_cast<long>(std::min<size_t>(n, static_cast<size_t>(plan.most_a_call)));
    for (long limit : {plan.fail_after, plan.stall_after})
        if (limit >= 0)
            room = std::min(room, limit - record.bytes);
    long put = syscall(SYS_pwrite64, fd, buf, static_cast<size_t>(room), off);
    if (put > 0)
        record.bytes += put;
    return put;
}

extern "C" int fdatasync(int fd)
{
    if (++record.syncs <= record.plan.syncs_interrupted) {
        errno = EINTR;
        return -1;
    }
    if (record.syncs == record.plan.syncs_interrupted + 1 && record.plan.sync_errno != 0) {
        errno = record.plan.sync_errno;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

namespace {

// A file of known bytes: byte k holds (k * 7 + 3) mod 256, so every offset of a page is
// told apart from the others and a byte written at the wrong offset shows.
std::vector<unsigned char> pattern(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<unsigned char>(k * 7 + 3);
    return bytes;
}

struct write_case {
    const char* what;
    int file_size;               // bytes of the file before and after
    int pos;                     // offset of the page
    int len;                     // bytes of the page as loaded; may reach past the file's end
    std::vector<byte_run> runs;  // the changed stretches, each byte changed to its complement
    pwrite_plan plan;
    int calls;                   // pwrite calls the write-back makes
    int reached;                 // changed bytes in the file afterwards, first stretch first
    write_result result;
};

class ShortWrite : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_folder("tav_short_write");
        ASSERT_FALSE(dir_.empty()) << std::strerror(errno);
        path_ = dir_ + "/file";
    }

    void TearDown() override
    {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }

    std::vector<unsigned char> file_bytes() const
    {
        std::vector<unsigned char> bytes;
        int in = open(path_.c_str(), O_RDONLY);
        EXPECT_GE(in, 0) << std::strerror(errno);
        unsigned char chunk[512];
        ssize_t got;
        while ((got = read(in, chunk, sizeof chunk)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        close(in);
        return bytes;
    }

    // Makes the file, writes the changed page back under the case's plan and checks the
    // whole file, the answer, the calls, one sync after the writes once a stretch was
    // written whole, and that the page as loaded takes exactly the bytes the answer
    // counts, each of them one the file now holds. After a failed sync, a second
    // write-back with the system's own calls writes and syncs every change again.
    void check(const write_case& c)
    {
        SCOPED_TRACE(c.what);
        const auto before = pattern(static_cast<std::size_t>(c.file_size));
        int out = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(out, 0) << std::strerror(errno);
        ASSERT_EQ(write(out, before.data(), before.size()), static_cast<ssize_t>(before.size()));
        close(out);

        unsigned char loaded[PAGE_SIZE];
        unsigned char page[PAGE_SIZE];
        for (int k = 0; k < PAGE_SIZE; ++k)
            loaded[k] = static_cast<unsigned char>((c.pos + k) * 7 + 3);
        std::memcpy(page, loaded, sizeof page);
        auto expected = before;
        auto all_written = before;
        int inside = 0;  // changed bytes inside the file
        int to_reach = c.reached;
        for (const byte_run& run : c.runs)
            for (int k = run.first; k < run.first + run.count; ++k) {
                page[k] = static_cast<unsigned char>(~page[k]);
                std::size_t at = static_cast<std::size_t>(c.pos + k);
                if (at >= expected.size())
                    continue;
                all_written[at] = page[k];
                ++inside;
                if (to_reach > 0) {
                    expected[at] = page[k];
                    --to_reach;
                }
            }
        unsigned char as_loaded[PAGE_SIZE];
        std::memcpy(as_loaded, loaded, sizeof loaded);

        int fd = open(path_.c_str(), O_RDWR);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        record = pwrite_record{c.plan};
        write_result got = write_changes_at(fd, c.pos, page, loaded, c.len);
        pwrite_record seen = record;
        record = pwrite_record{};
        close(fd);

        EXPECT_FALSE(seen.runaway) << "the write-back kept calling pwrite";
        EXPECT_EQ(got.error, c.result.error) << std::strerror(got.error);
        EXPECT_EQ(got.written, c.result.written);
        EXPECT_EQ(got.past_end, c.result.past_end);
        EXPECT_EQ(seen.calls, c.calls);
        const bool whole_stretch = c.result.written > 0 || c.plan.sync_errno != 0;
        EXPECT_EQ(seen.syncs, whole_stretch ? 1 + c.plan.syncs_interrupted : 0) << "fdatasync calls";
        EXPECT_EQ(seen.late_calls, 0) << "pwrite calls after the sync";
        const auto after = file_bytes();
        ASSERT_EQ(after.size(), expected.size()) << "the file changed its size";
        auto wrong = std::mismatch(after.begin(), after.end(), expected.begin());
        if (wrong.first != after.end())
            ADD_FAILURE() << "the file's first wrong byte is at 0x" << std::hex << wrong.first - after.begin()
                          << ": 0x" << int{*wrong.first} << " where 0x" << int{*wrong.second} << " belongs";
        int taken = 0;
        for (int k = 0; k < PAGE_SIZE; ++k) {
            if (loaded[k] == as_loaded[k])
                continue;
            ++taken;
            EXPECT_EQ(loaded[k], page[k]) << "byte " << k;
            std::size_t at = static_cast<std::size_t>(c.pos + k);
            ASSERT_LT(at, expected.size()) << "byte " << k << " is past the end";
            EXPECT_EQ(expected[at], page[k]) << "byte " << k << " is not in the file";
        }
        EXPECT_EQ(taken, got.written);
        if (c.plan.sync_errno != 0)
            check_written_again(c, page, loaded, inside, all_written);
    }

    // The next write-back, with nothing in the way: every change inside the file is
    // written again and synced once, and the page as loaded takes them all.
    void check_written_again(const write_case& c, const unsigned char* page, unsigned char* loaded, int inside,
                             const std::vector<unsigned char>& all_written)
    {
        SCOPED_TRACE("the next write-back");
        int fd = open(path_.c_str(), O_RDWR);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        record = pwrite_record{};
        write_result got = write_changes_at(fd, c.pos, page, loaded, c.len);
        pwrite_record seen = record;
        close(fd);

        EXPECT_EQ(got.error, 0) << std::strerror(got.error);
        EXPECT_EQ(got.written, inside);
        EXPECT_EQ(got.past_end, c.result.past_end);
        EXPECT_EQ(seen.bytes, inside) << "bytes written again";
        EXPECT_EQ(seen.syncs, 1) << "fdatasync calls";
        EXPECT_EQ(seen.late_calls, 0) << "pwrite calls after the sync";
        EXPECT_EQ(file_bytes(), all_written);
        for (int k = 0; k < c.len && c.pos + k < c.file_size; ++k)
            EXPECT_EQ(loaded[k], page[k]) << "byte " << k;
    }

    std::string dir_;
    std::string path_;
};

TEST_F(ShortWrite, IsResumedAtTheNextByteUntilTheStretchIsDone)
{
    const write_case cases[] = {
        {"a byte a call", 0x400, 0x100, PAGE_SIZE, {{0, PAGE_SIZE}}, {.most_a_call = 1},
         PAGE_SIZE, PAGE_SIZE, {0, PAGE_SIZE, 0}},
        {"three bytes a call", 0x400, 0x100, PAGE_SIZE, {{0, PAGE_SIZE}}, {.most_a_call = 3},
         86, PAGE_SIZE, {0, PAGE_SIZE, 0}},
        {"seven bytes a call at an unaligned page", 0x400, 0x13, PAGE_SIZE, {{0, PAGE_SIZE}},
         {.most_a_call = 7}, 37, PAGE_SIZE, {0, PAGE_SIZE, 0}},
        {"all but one byte, then the last", 0x400, 0x100, PAGE_SIZE, {{0, PAGE_SIZE}},
         {.most_a_call = 255}, 2, PAGE_SIZE, {0, PAGE_SIZE, 0}},
        {"stretches of several lengths", 0x400, 0x40, PAGE_SIZE, {{0, 5}, {10, 1}, {20, 40}, {255, 1}},
         {.most_a_call = 3}, 2 + 1 + 14 + 1, 47, {0, 47, 0}},
        {"a stretch cut off by the end", 0x120, 0x100, 0x50, {{0x10, 0x30}}, {.most_a_call = 3},
         6, 0x10, {0, 0x10, 0x20}},
        {"no limit: one call a stretch", 0x400, 0x100, PAGE_SIZE, {{3, 9}, {100, 20}}, {},
         2, 29, {0, 29, 0}},
    };
    for (const auto& c : cases)
        check(c);
}

TEST_F(ShortWrite, CutOffBySignalIsTriedAgain)
{
    const write_case cases[] = {
        {"the first call", 0x400, 0x100, PAGE_SIZE, {{0, PAGE_SIZE}}, {.interrupted = {1}},
         2, PAGE_SIZE, {0, PAGE_SIZE, 0}},
        {"three calls in a row", 0x400, 0x100, PAGE_SIZE, {{0, PAGE_SIZE}}, {.interrupted = {1, 2, 3}},
         4, PAGE_SIZE, {0, PAGE_SIZE, 0}},
        {"in the middle of a short write", 0x400, 0x100, PAGE_SIZE, {{4, 10}},
         {.most_a_call = 3, .interrupted = {2}}, 5, 10, {0, 10, 0}},
        {"the first call of the second stretch", 0x400, 0x100, PAGE_SIZE, {{0, 4}, {8, 4}},
         {.interrupted = {2}}, 3, 8, {0, 8, 0}},
        {"the sync, twice", 0x400, 0x100, PAGE_SIZE, {{0, 4}, {8, 4}}, {.syncs_interrupted = 2},
         2, 8, {0, 8, 0}},
    };
    for (const auto& c : cases)
        check(c);
}

TEST_F(ShortWrite, WithoutProgressEndsWithAnInputOutputError)
{
    const write_case cases[] = {
        {"at once", 0x400, 0x100, PAGE_SIZE, {{0, PAGE_SIZE}}, {.stall_after = 0},
         1, 0, {EIO, 0, 0}},
        {"after part of the stretch", 0x400, 0x100, PAGE_SIZE, {{4, 10}},
         {.most_a_call = 3, .stall_after = 5}, 3, 5, {EIO, 0, 0}},
        {"in the second stretch: the first stays written", 0x400, 0x100, PAGE_SIZE, {{0, 4}, {8, 4}, {20, 2}},
         {.stall_after = 4}, 2, 4, {EIO, 4, 0}},
    };
    for (const auto& c : cases)
        check(c);
}

TEST_F(ShortWrite, FailurePartWayKeepsItsReasonAndWhatWasWritten)
{
    const write_case cases[] = {
        {"at once", 0x400, 0x100, PAGE_SIZE, {{0, PAGE_SIZE}}, {.fail_after = 0, .fail_errno = EFBIG},
         1, 0, {EFBIG, 0, 0}},
        {"after part of the stretch", 0x400, 0x100, PAGE_SIZE, {{4, 10}},
         {.most_a_call = 3, .fail_after = 5, .fail_errno = ENOSPC}, 3, 5, {ENOSPC, 0, 0}},
        {"in the second stretch: the first stays written", 0x400, 0x100, PAGE_SIZE, {{0, 4}, {8, 4}, {20, 2}},
         {.most_a_call = 3, .fail_after = 6, .fail_errno = EIO}, 4, 6, {EIO, 4, 0}},
    };
    for (const auto& c : cases)
        check(c);
}

TEST_F(ShortWrite, FailedSyncLeavesEveryStretchAChangeForTheNextWriteBack)
{
    const write_case cases[] = {
        {"one stretch", 0x400, 0x100, PAGE_SIZE, {{0, PAGE_SIZE}}, {.sync_errno = EIO},
         1, PAGE_SIZE, {EIO, 0, 0}},
        {"several stretches", 0x400, 0x40, PAGE_SIZE, {{0, 5}, {10, 1}, {255, 1}}, {.sync_errno = ENOSPC},
         3, 7, {ENOSPC, 0, 0}},
        {"a stretch cut off by the end", 0x120, 0x100, 0x50, {{0x10, 0x30}}, {.sync_errno = EIO},
         1, 0x10, {EIO, 0, 0x20}},
        {"after a write that failed part way: its reason is told", 0x400, 0x100, PAGE_SIZE,
         {{0, 4}, {8, 4}, {20, 2}}, {.fail_after = 6, .fail_errno = EFBIG, .sync_errno = EIO},
         3, 6, {EFBIG, 0, 0}},
    };
    for (const auto& c : cases)
        check(c);
}

}  // namespace

// The page's read when a signal cuts it short: tried again, and the hook told first, so
// that a signal that ends the program ends it while the read waits, and a search that the
// interrupt key stopped gives the read up.
//
// This program defines pread itself. tav_core is a static library, so its calls reach
// this one, which fails with EINTR as often as the plan says and then hands out bytes.
#include "page/page_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned char DELIVERED = 0x5A;  // what a read that gets through hands out

// What the pread below does with each call.
struct pread_plan {
    bool active = false;  // false: the system's own read
    int interrupted = 0;  // the first calls that fail with EINTR
    int fail_errno = 0;   // then fail with this errno, 0 for a read of every byte asked
};

struct pread_record {
    pread_plan plan;
    int calls = 0;
    int hooks = 0;          // calls of the hook
    int hooks_at_read = 0;  // calls of the hook before the read that got through
};

pread_record record;

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t off)
{
    if (!record.plan.active)
        return syscall(SYS_pread64, fd, buf, n, off);
    ++record.calls;
    if (record.calls <= record.plan.interrupted) {
        errno = EINTR;
        return -1;
    }
    if (record.plan.fail_errno != 0) {
        errno = record.plan.fail_errno;
        return -1;
    }
    record.hooks_at_read = record.hooks;
    std::memset(buf, DELIVERED, n);
    return static_cast<ssize_t>(n);
}

namespace {

struct ended_here : std::runtime_error {
    ended_here() : std::runtime_error("the program ended in the hook") {}
};

bool counting_hook()
{
    ++record.hooks;
    return false;
}

// As the program's own hook does once a signal asked for the end: it does not return.
bool ending_hook()
{
    ++record.hooks;
    throw ended_here();
}

// As the program's own hook does once the interrupt key stopped a search.
bool giving_up_hook()
{
    ++record.hooks;
    return true;
}

struct read_case {
    const char* what;
    pread_plan plan;
    interrupted_read_hook hook;
    bool ends;          // the hook ends the read
    ssize_t result;     // what read_block_at returns, when it returns
    int error;          // its errno for -1
    int calls;          // pread calls made
    int hooks;          // hook calls made
};

const read_case CASES[] = {
    {"no_hook_tries_again", {true, 3, 0}, nullptr, false, 64, 0, 4, 0},
    {"hook_before_every_new_try", {true, 2, 0}, counting_hook, false, 64, 0, 3, 2},
    {"hook_that_ends_stops_at_the_first_interruption", {true, 5, 0}, ending_hook, true, 0, 0, 1, 1},
    {"other_failure_is_not_tried_again", {true, 1, EIO}, counting_hook, false, -1, EIO, 2, 1},
    {"hook_that_gives_up_fails_with_eintr", {true, 5, 0}, giving_up_hook, false, -1, EINTR, 1, 1},
    {"uninterrupted_read_never_calls_the_hook", {true, 0, 0}, ending_hook, false, 64, 0, 1, 0},
};

class InterruptedRead : public testing::TestWithParam<read_case> {
protected:
    void TearDown() override
    {
        record = {};
        on_interrupted_read(nullptr);
    }
};

TEST_P(InterruptedRead, IsTriedAgainAfterTheHook)
{
    const read_case& c = GetParam();
    record = {};
    record.plan = c.plan;
    on_interrupted_read(c.hook);
    std::vector<unsigned char> buf(64, 0);
    if (c.ends) {
        EXPECT_THROW(read_block_at(3, buf.data(), buf.size(), 0), ended_here);
    } else {
        errno = 0;
        const ssize_t got = read_block_at(3, buf.data(), buf.size(), 0);
        EXPECT_EQ(got, c.result);
        if (got < 0) {
            EXPECT_EQ(errno, c.error);
        } else {
            EXPECT_EQ(buf, std::vector<unsigned char>(64, DELIVERED));
        }
    }
    EXPECT_EQ(record.calls, c.calls);
    EXPECT_EQ(record.hooks, c.hooks);
    if (c.result > 0) {
        EXPECT_EQ(record.hooks_at_read, c.hooks) << "every hook came before the read that got through";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedRead, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<read_case>& p) { return std::string(p.param.what); });

}  // namespace

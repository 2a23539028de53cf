// A terminal that says it has input when it has none, for the screen tests: loaded into
// tav with LD_PRELOAD, its poll of the terminal together with other descriptors (the key
// reader's wait) answers at once that the terminal is readable, without a byte to read,
// for the first TAV_TEST_EMPTY_WAKES such waits; every other poll is the system's. So
// tav sees what it sees when the input a wait woke for is gone before it is read.
//
// With TAV_TEST_INPUT_ENDS set, the input ends after the first read of the terminal that
// brought bytes, without a hang-up: from then on every poll of it says it is readable and
// every read of it finds the end, as a read of a file at its end does.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using poll_fn = int (*)(pollfd*, nfds_t, int);
using read_fn = ssize_t (*)(int, void*, size_t);

int empty_wakes_left()
{
    static int left = [] {
        const char* count = std::getenv("TAV_TEST_EMPTY_WAKES");
        return count != nullptr ? std::atoi(count) : 0;
    }();
    return left > 0 ? left-- : 0;
}

bool input_can_end()
{
    static const bool ends = [] {
        const char* set = std::getenv("TAV_TEST_INPUT_ENDS");
        return set != nullptr && *set != '\0';
    }();
    return ends;
}

bool input_ended = false;  // the first bytes have been read: the terminal has no more

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t n, int timeout)
{
    static const auto next = reinterpret_cast<poll_fn>(dlsym(RTLD_NEXT, "poll"));
    if (input_ended) {
        for (nfds_t k = 0; k < n; ++k) {
            if (fds[k].fd != STDIN_FILENO)
                continue;
            // The others are answered as they are now, and the terminal as readable.
            int ready = next(fds, n, 0);
            if (ready < 0)
                return ready;
            if (fds[k].revents == 0)
                ++ready;
            fds[k].revents |= POLLIN;
            return ready;
        }
    }
    if (n >= 2 && fds[0].fd == STDIN_FILENO && empty_wakes_left() > 0) {
        fds[0].revents = POLLIN;
        for (nfds_t k = 1; k < n; ++k)
            fds[k].revents = 0;
        return 1;
    }
    return next(fds, n, timeout);
}

extern "C" ssize_t read(int fd, void* buf, size_t n)
{
    static const auto next = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
    if (fd != STDIN_FILENO)
        return next(fd, buf, n);
    if (input_ended)
        return 0;
    const ssize_t got = next(fd, buf, n);
    if (got > 0 && input_can_end())
        input_ended = true;
    return got;
}

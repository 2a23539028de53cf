// A terminal that says it has input when it has none, for the screen tests: loaded into
// tav with LD_PRELOAD, its poll of the terminal together with other descriptors (the key
// reader's wait) answers at once that the terminal is readable, without a byte to read,
// for the first TAV_TEST_EMPTY_WAKES such waits; every other poll is the system's. So
// tav sees what it sees when the input a wait woke for is gone before it is read.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using poll_fn = int (*)(pollfd*, nfds_t, int);

int empty_wakes_left()
{
    static int left = [] {
        const char* count = std::getenv("TAV_TEST_EMPTY_WAKES");
        return count != nullptr ? std::atoi(count) : 0;
    }();
    return left > 0 ? left-- : 0;
}

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t n, int timeout)
{
    static const auto next = reinterpret_cast<poll_fn>(dlsym(RTLD_NEXT, "poll"));
    if (n >= 2 && fds[0].fd == STDIN_FILENO && empty_wakes_left() > 0) {
        fds[0].revents = POLLIN;
        for (nfds_t k = 1; k < n; ++k)
            fds[k].revents = 0;
        return 1;
    }
    return next(fds, n, timeout);
}

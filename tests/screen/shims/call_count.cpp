// Counts the system calls that the key reader and curses make on the way of a key, for
// the screen tests: loaded into tav with LD_PRELOAD, it counts every call of read, write,
// poll, ppoll, select, pselect, ioctl, the signal waits and the sleeps in any thread, and
// writes the count to the file TAV_TEST_CALL_LOG names when the process ends through exit.
// A paste must cost calls for each chunk the terminal hands on, not for each byte.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<unsigned long> calls{0};

// The next definition of a call, past this library.
template <class Fn>
Fn next_of(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

__attribute__((destructor)) void write_the_count()
{
    const char* log = std::getenv("TAV_TEST_CALL_LOG");
    if (log == nullptr || *log == '\0')
        return;
    if (FILE* out = std::fopen(log, "w")) {
        std::fprintf(out, "%lu\n", calls.load());
        std::fclose(out);
    }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n)
{
    static const auto next = next_of<ssize_t (*)(int, void*, size_t)>("read");
    ++calls;
    return next(fd, buf, n);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n)
{
    static const auto next = next_of<ssize_t (*)(int, const void*, size_t)>("write");
    ++calls;
    return next(fd, buf, n);
}

extern "C" int poll(pollfd* fds, nfds_t n, int timeout)
{
    static const auto next = next_of<int (*)(pollfd*, nfds_t, int)>("poll");
    ++calls;
    return next(fds, n, timeout);
}

extern "C" int ppoll(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask)
{
    static const auto next = next_of<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    ++calls;
    return next(fds, n, timeout, mask);
}

extern "C" int select(int n, fd_set* r, fd_set* w, fd_set* e, timeval* timeout)
{
    static const auto next = next_of<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)>("select");
    ++calls;
    return next(n, r, w, e, timeout);
}

extern "C" int pselect(int n, fd_set* r, fd_set* w, fd_set* e, const timespec* timeout, const sigset_t* mask)
{
    static const auto next =
        next_of<int (*)(int, fd_set*, fd_set*, fd_set*, const timespec*, const sigset_t*)>("pselect");
    ++calls;
    return next(n, r, w, e, timeout, mask);
}

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    static const auto next = next_of<int (*)(int, unsigned long, void*)>("ioctl");
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    ++calls;
    return next(fd, request, arg);
}

extern "C" int sigtimedwait(const sigset_t* set, siginfo_t* info, const timespec* timeout)
{
    static const auto next = next_of<int (*)(const sigset_t*, siginfo_t*, const timespec*)>("sigtimedwait");
    ++calls;
    return next(set, info, timeout);
}

extern "C" int sigwaitinfo(const sigset_t* set, siginfo_t* info)
{
    static const auto next = next_of<int (*)(const sigset_t*, siginfo_t*)>("sigwaitinfo");
    ++calls;
    return next(set, info);
}

extern "C" int nanosleep(const timespec* want, timespec* left)
{
    static const auto next = next_of<int (*)(const timespec*, timespec*)>("nanosleep");
    ++calls;
    return next(want, left);
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* want, timespec* left)
{
    static const auto next = next_of<int (*)(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
    ++calls;
    return next(clock, flags, want, left);
}

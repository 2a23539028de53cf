// A signal thread that never gets to a signal, for the screen tests: loaded into tav with
// LD_PRELOAD, a wait for a signal without a time limit (sigwait, sigwaitinfo, sigtimedwait
// with no timeout, or a poll without one, as on a signalfd) in any thread but the main
// one never returns, so that every signal it
// waits for stays pending on the process. So tav sees what it sees when the main line
// finds the terminal hung up before the thread has taken the hang-up's SIGHUP.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using sigwait_fn = int (*)(const sigset_t*, int*);
using sigwaitinfo_fn = int (*)(const sigset_t*, siginfo_t*);
using sigtimedwait_fn = int (*)(const sigset_t*, siginfo_t*, const timespec*);
using poll_fn = int (*)(pollfd*, nfds_t, int);

bool on_the_main_thread()
{
    return syscall(SYS_gettid) == getpid();
}

// The thread waits here for good: every signal is blocked in it, and pause returns only
// for a handler.
[[noreturn]] void hold()
{
    for (;;)
        pause();
}

}  // namespace

extern "C" int sigwait(const sigset_t* set, int* sig)
{
    static const auto next = reinterpret_cast<sigwait_fn>(dlsym(RTLD_NEXT, "sigwait"));
    if (!on_the_main_thread())
        hold();
    return next(set, sig);
}

extern "C" int sigwaitinfo(const sigset_t* set, siginfo_t* info)
{
    static const auto next = reinterpret_cast<sigwaitinfo_fn>(dlsym(RTLD_NEXT, "sigwaitinfo"));
    if (!on_the_main_thread())
        hold();
    return next(set, info);
}

extern "C" int sigtimedwait(const sigset_t* set, siginfo_t* info, const timespec* timeout)
{
    static const auto next = reinterpret_cast<sigtimedwait_fn>(dlsym(RTLD_NEXT, "sigtimedwait"));
    if (timeout == nullptr && !on_the_main_thread())
        hold();
    return next(set, info, timeout);
}

extern "C" int poll(pollfd* fds, nfds_t n, int timeout)
{
    static const auto next = reinterpret_cast<poll_fn>(dlsym(RTLD_NEXT, "poll"));
    if (timeout < 0 && !on_the_main_thread())
        hold();
    return next(fds, n, timeout);
}

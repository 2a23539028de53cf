// A gate that no signal passes, for the screen tests: loaded into tav with LD_PRELOAD, it
// holds the reads (or the writes) of a regular file with every signal blocked in the
// thread that waits, as a read from a hung network or FUSE mount waits for nothing but a
// fatal signal.
//
// TAV_TEST_READ_GATE names a named pipe that the test keeps open for writing, as for
// read_gate.cpp: each held call first takes one byte from it, and once the test closes
// its end every call goes through at once. TAV_TEST_HOLD names the call that is held,
// "pread", "pwrite" or "fdatasync"; pread when it is not set. With TAV_TEST_HOLD_MS set, each held
// call waits that many milliseconds instead, as on a slow disk, signals blocked all the
// same. TAV_TEST_HOLD_LOG names a file that gets one byte each time a held call begins
// to wait, for the test to see how far the program has come.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using pread_fn = ssize_t (*)(int, void*, size_t, off_t);
using pwrite_fn = ssize_t (*)(int, const void*, size_t, off_t);
using fdatasync_fn = int (*)(int);

int gate_fd = -1;        // the named pipe, opened at the first call that waits
bool gate_open = false;  // the test has closed its end: nothing waits any more

bool is_regular_file(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool holds(const char* call)
{
    const char* held = std::getenv("TAV_TEST_HOLD");
    return std::strcmp(held == nullptr || *held == '\0' ? "pread" : held, call) == 0;
}

int hold_ms()
{
    const char* ms = std::getenv("TAV_TEST_HOLD_MS");
    return ms != nullptr ? std::atoi(ms) : 0;
}

void log_the_hold()
{
    const char* log = std::getenv("TAV_TEST_HOLD_LOG");
    if (log == nullptr || *log == '\0')
        return;
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)!write(fd, "h", 1);
    close(fd);
}

// The slow disk's wait: the whole time, whatever comes meanwhile.
void sleep_ms(int ms)
{
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Waits for the test's byte, or the time set, with every signal blocked, so that no
// handler runs and no signal cuts the wait short; the signals come once the call goes on.
void pass_the_gate()
{
    if (gate_open)
        return;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    log_the_hold();
    if (hold_ms() > 0) {
        sleep_ms(hold_ms());
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    if (gate_fd < 0) {
        const char* gate = std::getenv("TAV_TEST_READ_GATE");
        if (gate != nullptr && *gate != '\0')
            gate_fd = open(gate, O_RDONLY | O_CLOEXEC);
    }
    char byte = 0;
    if (gate_fd < 0 || read(gate_fd, &byte, 1) == 0)
        gate_open = true;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t off)
{
    static const auto next = reinterpret_cast<pread_fn>(dlsym(RTLD_NEXT, "pread"));
    if (holds("pread") && is_regular_file(fd))
        pass_the_gate();
    return next(fd, buf, n, off);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t off)
{
    return pread(fd, buf, n, off);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off)
{
    static const auto next = reinterpret_cast<pwrite_fn>(dlsym(RTLD_NEXT, "pwrite"));
    if (holds("pwrite") && is_regular_file(fd))
        pass_the_gate();
    return next(fd, buf, n, off);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off)
{
    return pwrite(fd, buf, n, off);
}

extern "C" int fdatasync(int fd)
{
    static const auto next = reinterpret_cast<fdatasync_fn>(dlsym(RTLD_NEXT, "fdatasync"));
    if (holds("fdatasync") && is_regular_file(fd))
        pass_the_gate();
    return next(fd);
}

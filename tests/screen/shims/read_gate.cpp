// A pread that waits, for the screen tests: loaded into tav with LD_PRELOAD, it holds
// every read of a regular file until the test lets it go, as a read from a slow device or
// file system waits.
//
// TAV_TEST_READ_GATE names a named pipe that the test keeps open for writing. Each read
// of a regular file first takes one byte from it: the test writes a byte for every read
// it lets through, and once it closes its end every read goes through at once. A signal
// that cuts the wait short makes the read fail with EINTR, as a read that waits does.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using pread_fn = ssize_t (*)(int, void*, size_t, off_t);

int gate_fd = -1;         // the named pipe, opened at the first read that waits
bool gate_open = false;   // the test has closed its end: nothing waits any more

bool is_regular_file(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Waits for the test's byte. False when a signal cut the wait short.
bool pass_the_gate()
{
    if (gate_open)
        return true;
    if (gate_fd < 0) {
        const char* gate = std::getenv("TAV_TEST_READ_GATE");
        if (gate == nullptr || *gate == '\0') {
            gate_open = true;
            return true;
        }
        gate_fd = open(gate, O_RDONLY | O_CLOEXEC);
        if (gate_fd < 0)
            return errno != EINTR;
    }
    char byte = 0;
    ssize_t got = read(gate_fd, &byte, 1);
    if (got < 0)
        return errno != EINTR;
    if (got == 0)
        gate_open = true;
    return true;
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t off)
{
    static const auto next = reinterpret_cast<pread_fn>(dlsym(RTLD_NEXT, "pread"));
    if (is_regular_file(fd) && !pass_the_gate()) {
        errno = EINTR;
        return -1;
    }
    return next(fd, buf, n, off);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t off)
{
    return pread(fd, buf, n, off);
}

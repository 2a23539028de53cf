// Writes to the terminal cut short by signals, for the screen tests: loaded into tav with
// LD_PRELOAD, every other write to standard output, when that is a terminal, fails with
// EINTR before a byte goes out, as when a signal comes while the terminal takes no output,
// and each one between writes only half of its bytes, as when a signal comes after some.
// So every write to the screen needs to be resumed, twice at least, to go out whole.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

using write_fn = ssize_t (*)(int, const void*, size_t);

std::atomic<unsigned> writes{0};  // writes to the terminal so far, those that failed among them

bool to_the_terminal(int fd)
{
    const int saved = errno;
    const bool tty = fd == STDOUT_FILENO && isatty(fd) == 1;
    errno = saved;
    return tty;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n)
{
    static const auto next = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "write"));
    if (n == 0 || !to_the_terminal(fd))
        return next(fd, buf, n);
    if (writes++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return next(fd, buf, n > 1 ? n / 2 : n);
}

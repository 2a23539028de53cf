// Preloaded into the program by a write-back test: the first fdatasync of the process
// fails with EIO, as on a device that lost the data it was handed; every later one syncs.
#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int syncs = 0;  // fdatasync calls made

}  // namespace

extern "C" int fdatasync(int fd)
{
    if (++syncs == 1) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

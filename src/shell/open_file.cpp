#include "shell/open_file.h"
#include "shell/command_line.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the file open on fd cannot be worked on, or 0: a folder has no bytes to show, and
// a file without positions no page at an offset.
int unusable(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        return EISDIR;
    if (lseek(fd, 0, SEEK_CUR) == -1 && errno == ESPIPE)
        return ESPIPE;
    return 0;
}

// name opened with the access mode, or -1 with errno saying why. O_NONBLOCK keeps the
// open from waiting for the other end of a named pipe; it goes once the file is open,
// so that a read of a slow device waits for its bytes.
int open_usable(const char* name, int access)
{
    const int fd = open(name, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == -1)
        return -1;
    int error = unusable(fd);
    const int flags = fcntl(fd, F_GETFL);
    if (error == 0 && (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1))
        error = errno;
    if (error == 0)
        return fd;
    close(fd);
    errno = error;
    return -1;
}

// A block device whose read-only flag is set (losetup -r, a write-protected card).
bool read_only_device(int fd)
{
    struct stat st {};
    int read_only = 0;
    return fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && ioctl(fd, BLKROGET, &read_only) == 0 && read_only != 0;
}

}  // namespace

opened_file open_file(const char* name, bool read_only)
{
    // A look for reading comes first: a device set read-only is known before anything
    // opens it for writing, whose close would make udev probe the device again.
    int fd = open_usable(name, O_RDONLY);
    if (fd != -1 && (read_only || read_only_device(fd)))
        return {fd, 0, true};
    if (read_only)
        return {-1, errno, true};
    if (fd != -1)
        close(fd);
    fd = open_usable(name, O_RDWR);
    return {fd, fd == -1 ? errno : 0, false};
}

bool opens_for_reading(const char* name, int error)
{
    if (error != EACCES && error != EPERM && error != EROFS && error != ETXTBSY)
        return false;
    // The open that -r makes, so that the hint holds where it is given.
    const opened_file look = open_file(name, true);
    if (look.fd == -1)
        return false;
    close(look.fd);
    return true;
}

bool base_past_end(std::int64_t base, std::int64_t size)
{
    return base != 0 && base >= size;
}

std::string base_past_end_message(const char* name, std::int64_t base, std::int64_t size)
{
    char base_hex[20];  // 16 digits at most
    char end_hex[20];
    (void)std::snprintf(base_hex, sizeof base_hex, "%" PRIX64, static_cast<std::uint64_t>(base));
    (void)std::snprintf(end_hex, sizeof end_hex, "%" PRIX64, static_cast<std::uint64_t>(size));
    return std::string("base ") + base_hex + " is past the end of '" + shown_text(name) + "', which ends at " +
           end_hex;
}

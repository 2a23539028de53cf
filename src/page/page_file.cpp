#include "page/page_file.h"
#include "page/editor_state.h"

#include <cerrno>
#include <unistd.h>

int read_page_at(int fd, std::int32_t pos, unsigned char* buf)
{
    // A negative offset cannot be sought; read nothing rather than some other offset.
    if (pos < 0)
        return 0;
    ssize_t got;
    do
        got = pread(fd, buf, PAGE_SIZE, pos);
    while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<int>(got);
}

int write_page_at(int fd, std::int32_t pos, const unsigned char* buf, int len)
{
    if (len <= 0 || pos < 0)
        return 0;
    if (len > PAGE_SIZE)
        len = PAGE_SIZE;
    int done = 0;
    while (done < len) {
        ssize_t put = pwrite(fd, buf + done, static_cast<size_t>(len - done), off_t{pos} + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;  // no progress: give up rather than spin
        done += static_cast<int>(put);
    }
    // Devices and pipes that cannot sync answer EINVAL; the bytes are written all the same.
    if (fdatasync(fd) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

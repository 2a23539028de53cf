#include "page/page_file.h"
#include "page/editor_state.h"

#include <cerrno>
#include <cstring>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

static interrupted_read_hook read_interrupted = nullptr;  // see on_interrupted_read
static write_came_back_hook write_came_back = nullptr;    // see on_write_came_back

void on_interrupted_read(interrupted_read_hook hook)
{
    read_interrupted = hook;
}

void on_write_came_back(write_came_back_hook hook)
{
    write_came_back = hook;
}

// The call's errno stays for its caller to read.
static void tell_write_came_back()
{
    if (write_came_back == nullptr)
        return;
    const int saved = errno;
    write_came_back();
    errno = saved;
}

ssize_t read_block_at(int fd, unsigned char* buf, std::size_t len, std::int64_t pos)
{
    for (;;) {
        ssize_t got = pread(fd, buf, len, static_cast<off_t>(pos));
        if (got >= 0 || errno != EINTR)
            return got;
        // A read that waits (a device, a slow file system) is cut short by the signal
        // that ends the program: the end comes here, not once the read is done.
        if (read_interrupted != nullptr && read_interrupted()) {
            errno = EINTR;
            return -1;
        }
    }
}

data_extent data_extent_at(int fd, std::int64_t pos)
{
    const off_t data = lseek(fd, static_cast<off_t>(pos), SEEK_DATA);
    if (data < 0) {
        // Only holes from pos to the end: the data that follows starts at the end.
        struct stat st {};
        if (errno != ENXIO || fstat(fd, &st) != 0)
            return {false, 0, 0};
        return {true, st.st_size, st.st_size};
    }
    const off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole <= data)
        return {false, 0, 0};
    return {true, data, hole};
}

bool is_regular_file(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t window_offset(std::int64_t base, std::int64_t pos)
{
    return base + pos;
}

int read_page_at(int fd, std::int32_t pos, unsigned char* buf, std::int64_t base)
{
    // Nothing before position 0 is reached: read nothing rather than some other offset.
    if (pos < 0)
        return 0;
    ssize_t got = read_block_at(fd, buf, PAGE_SIZE, window_offset(base, pos));
    return got < 0 ? -1 : static_cast<int>(got);
}

int changed_runs(const unsigned char* page, const unsigned char* loaded, int len, byte_run* runs)
{
    if (len > PAGE_SIZE)
        len = PAGE_SIZE;
    int count = 0;
    int k = 0;
    while (k < len) {
        if (page[k] == loaded[k]) {
            ++k;
            continue;
        }
        int first = k;
        while (k < len && page[k] != loaded[k])
            ++k;
        runs[count++] = {first, k - first};
    }
    return count;
}

// Writes len bytes at off, resuming a short write. Returns 0 or the errno of the failure.
static int write_all_at(int fd, off_t off, const unsigned char* buf, int len)
{
    int done = 0;
    while (done < len) {
        ssize_t put = pwrite(fd, buf + done, static_cast<size_t>(len - done), off + done);
        tell_write_came_back();
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;  // no progress: give up rather than spin
        done += static_cast<int>(put);
    }
    return 0;
}

// The offset a regular file ends at, or -1 for a device or anything else without a size:
// a write past a device's end fails by itself.
static off_t regular_file_end(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

// Makes what was written to fd durable. A device or a pipe that cannot sync answers
// EINVAL; the bytes are written all the same. A sync that a signal cut short (the
// interrupt key, a stop, on a network file system) is made again, as a write is. Returns
// 0 or the errno of the failure.
static int sync_written(int fd)
{
    int synced = 0;
    do {
        synced = fdatasync(fd);
        tell_write_came_back();
    } while (synced != 0 && errno == EINTR);
    if (synced == 0 || errno == EINVAL)
        return 0;
    return errno;
}

write_result write_changes_at(int fd, std::int32_t pos, const unsigned char* page, unsigned char* loaded, int len,
                              std::int64_t base)
{
    write_result result{0, 0, 0};
    if (len <= 0 || pos < 0)
        return result;
    byte_run runs[MAX_RUNS];
    int count = changed_runs(page, loaded, len, runs);
    if (count == 0)
        return result;
    // The page as loaded before the stretches are taken into it, for a failed sync to undo.
    unsigned char before[PAGE_SIZE];
    const auto page_len = static_cast<std::size_t>(len < PAGE_SIZE ? len : PAGE_SIZE);
    std::memcpy(before, loaded, page_len);
    // Looked at once, just before writing: bytes another program cut off stay cut off.
    off_t end = regular_file_end(fd);
    for (int r = 0; r < count; ++r) {
        off_t first = window_offset(base, pos) + runs[r].first;
        int n = runs[r].count;
        if (end >= 0 && first + n > end) {
            int kept = first >= end ? 0 : static_cast<int>(end - first);
            result.past_end += n - kept;
            n = kept;
        }
        if (n == 0)
            continue;
        result.error = write_all_at(fd, first, page + runs[r].first, n);
        if (result.error != 0)
            break;
        std::memcpy(loaded + runs[r].first, page + runs[r].first, static_cast<size_t>(n));
        result.written += n;
    }
    // What was written is made durable also when a later stretch failed.
    if (result.written == 0)
        return result;
    int sync_error = sync_written(fd);
    if (sync_error != 0) {
        // Bytes whose sync failed may never reach the device: they stay changes, for the
        // next write-back to write and sync again.
        std::memcpy(loaded, before, page_len);
        result.written = 0;
        if (result.error == 0)
            result.error = sync_error;
    }
    return result;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

name_check name_is_open_file(const char* name, int fd)
{
    struct stat by_name {};
    struct stat by_fd {};
    if (stat(name, &by_name) != 0)
        return {false, errno == ENOENT ? 0 : errno};
    if (fstat(fd, &by_fd) != 0)
        return {false, errno};
    return {same_file(by_name, by_fd), 0};
}

std::optional<std::int64_t> known_size(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return std::nullopt;
    if (S_ISREG(st.st_mode))
        return st.st_size;
    std::uint64_t bytes = 0;
    if (S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &bytes) == 0 && bytes <= INT64_MAX)
        return static_cast<std::int64_t>(bytes);
    return std::nullopt;
}

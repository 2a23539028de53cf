// Reading and writing the page at its own offset, by descriptor, free of the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

// Called when a signal cuts a read short, before the read is tried again: where a signal
// asks the program to end, it ends there and does not return. True gives the read up,
// for a search that the interrupt key stopped: it then fails with EINTR.
using interrupted_read_hook = bool (*)();

// Sets the hook for every read from now on; null for none.
void on_interrupted_read(interrupted_read_hook hook);

// Called each time a write or the sync of a write-back comes back, whatever it answered:
// the write-back goes on.
using write_came_back_hook = void (*)();

// Sets the hook for every write-back from now on; null for none.
void on_write_came_back(write_came_back_hook hook);

// pread of up to len bytes of fd at pos into buf, tried again when a signal cuts it short
// (after the hook, when one is set, unless it gives the read up): the count, 0 at the end,
// -1 on failure with errno saying why.
ssize_t read_block_at(int fd, unsigned char* buf, std::size_t len, std::int64_t pos);

// Where a file holds data, from a file offset on; every byte outside it is a hole, which
// reads as zeros.
struct data_extent {
    bool known;          // false: the file cannot tell (no support for it, or any failure)
    std::int64_t start;  // the first byte of data at or after the offset; the file's end when none follows
    std::int64_t end;    // where that data ends: the next hole, or the file's end
};

// The data of fd at or after file offset pos, as lseek's SEEK_DATA and SEEK_HOLE tell it.
data_extent data_extent_at(int fd, std::int64_t pos);

// Whether fd is open on a regular file: only its holes are asked for.
bool is_regular_file(int fd);

// The file offset of position pos in a window whose position 0 is the file offset base:
// the one place where a position becomes an offset. Both fit 64 bits: base is at most
// 7FFFFFFF00000000 and pos is never far past 7FFFFFFF.
std::int64_t window_offset(std::int64_t base, std::int64_t pos);

// Reads up to 256 bytes at position pos (at file offset base + pos) into buf with one
// positional read. Returns the count, 0 at or past the end of the file and at a negative
// position (nothing is read there, nor before base), -1 when the read fails, with errno
// saying why.
int read_page_at(int fd, std::int32_t pos, unsigned char* buf, std::int64_t base = 0);

// A stretch of bytes of the page that differ from the page as loaded.
struct byte_run {
    int first;  // offset in the page of its first byte
    int count;  // bytes in the stretch, at least 1
};

constexpr int MAX_RUNS = 128;  // a page of 256 bytes has at most this many separate stretches

// The stretches of the first len bytes (at most a page) where page differs from loaded,
// first to last, put into runs; returns how many there are.
int changed_runs(const unsigned char* page, const unsigned char* loaded, int len, byte_run* runs);

// What a write-back did.
struct write_result {
    int error;      // the errno of the write or sync that failed, 0 when none did
    int written;    // changed bytes that reached the file and were made durable there
    int past_end;   // changed bytes left out because they lie at or past a regular file's end
};

// Writes the bytes among the first len of page that differ from loaded, at position pos
// (file offset base + pos), each stretch with one positional write resumed until done,
// then makes them durable with one sync after the writes. In a regular file a byte at or
// past its current end is never written: the file never grows. Every stretch written
// whole is copied into loaded and counted once the sync succeeded; one whose write failed
// part way is neither, and when the sync fails no stretch is, so that the next write-back
// writes and syncs all of them again. Writes nothing for len <= 0, a negative pos or a
// page without changes; stops at the first failure, whose errno is kept even when the
// sync fails after it.
write_result write_changes_at(int fd, std::int32_t pos, const unsigned char* page, unsigned char* loaded, int len,
                              std::int64_t base = 0);

// The size of the file open on fd where it has one: a regular file's, a block device's.
std::optional<std::int64_t> known_size(int fd);

// True when two stat results are of one file: the same device and the same inode. An
// inode number alone is not enough, each file system counts its own.
bool same_file(const struct stat& a, const struct stat& b);

// What the file's name names now.
struct name_check {
    bool open_file;  // the name names the file open on the descriptor
    int error;       // the errno of a look at the name that failed; 0 when it is gone or names another file
};

// Whether name still names the file open on fd (same_file). When it does not, error is 0
// for a name that is gone or names another file, and otherwise the errno of the look that
// failed: the name cannot be looked at (a folder on its way that may not be searched, a
// loop of links, ...).
name_check name_is_open_file(const char* name, int fd);

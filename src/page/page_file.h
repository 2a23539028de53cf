// Reading and writing the page at its own offset, by descriptor, free of the terminal.
#pragma once

#include <cstdint>

// Reads up to 256 bytes at pos into buf with one positional read. Returns the count,
// 0 at or past the end of the file and at a negative position (nothing is read there),
// -1 when the read fails.
int read_page_at(int fd, std::int32_t pos, unsigned char* buf);

// Writes len bytes of buf at pos, resuming a short write, then makes them durable.
// Writes nothing for len <= 0 or a negative pos. Returns 0, or the errno of the failure.
int write_page_at(int fd, std::int32_t pos, const unsigned char* buf, int len);

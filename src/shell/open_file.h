// Opening the file of the run, and what its size allows, free of the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The file of the run as it was opened, or why it was not.
struct opened_file {
    int fd = -1;             // -1 when it could not be opened
    int error = 0;           // then the errno that says why
    bool read_only = false;  // opened for reading only: asked for, or a block device set read-only
};

// Opens name for reading and writing, or for reading only when read_only is true or the
// file is a block device whose read-only flag is set. The open never waits (for the
// writer of a named pipe, say) and makes no terminal the controlling one. A folder is
// refused with EISDIR, a file without positions (a named pipe, a terminal) with ESPIPE.
opened_file open_file(const char* name, bool read_only);

// Whether an open for writing that failed with error failed for the writing alone (the
// permissions, a read-only medium, a program running from the file) and open_file would
// open the file for reading only.
bool opens_for_reading(const char* name, int error);

// Whether a base lies at or past the end of a file of size bytes, where no page of the
// window has a byte. A base of 0 never does: an empty file opens as any other.
bool base_past_end(std::int64_t base, std::int64_t size);

// The refusal of such a base, without the program's name: the base and the end in hex,
// the name shown as shown_text shows it.
std::string base_past_end_message(const char* name, std::int64_t base, std::int64_t size);

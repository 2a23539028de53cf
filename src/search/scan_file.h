// The searches' walk through the file: the page steps, and the block reads that let a
// search pass over the pages without a match at the speed of memory. Free of the terminal.
#pragma once

#include "page/editor_state.h"
#include "page/page_file.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

constexpr int SEARCH_BLOCK = 256 * 1024;  // bytes a search reads at once

// Compares one page for the scan: the offset of a match at or after start within the
// first len bytes of page, or -1.
using page_matcher = int (*)(const unsigned char* page, int len, int start,
                             const unsigned char* needle, int n);

// Loads the page at st.file_pos into st.page_buf, stores the count in st.page_len and
// returns it. passing is true for a page the scan goes on from, whose position need not
// reach the screen at once; false for the first page and for the page of a match.
using page_loader = int (*)(editor_state& st, bool passing);

// Reads up to len bytes of fd at file offset pos into buf: the count, 0 at the end, -1 on failure.
using block_reader = ssize_t (*)(int fd, unsigned char* buf, std::size_t len, std::int64_t pos);

// Where fd holds data from file offset pos on (data_extent_at).
using data_finder = data_extent (*)(int fd, std::int64_t pos);

// Told, once for every block, the start of the page the scan has reached.
using progress_hook = void (*)(std::int32_t page_start);

// Asked once for every block and after a read that failed: true stops the scan there.
using stop_check = bool (*)();

// Where and how the block reads go.
struct block_scan {
    int fd = -1;                       // the file
    block_reader read = nullptr;       // read_block_at, or a stand-in in the tests
    progress_hook progress = nullptr;  // may be null
    int block_size = SEARCH_BLOCK;     // bytes per read, 1 to SEARCH_BLOCK
    std::int64_t base = 0;             // the file offset of position 0
    data_finder data = nullptr;        // where the file's data lies, for one with holes; null: read every byte
    stop_check stop = nullptr;         // null: the scan is never stopped
};

// The offset of the first occurrence of the n bytes of needle (n >= 1) that lies wholly
// within the len bytes of data, or -1.
std::int64_t find_in_block(const unsigned char* data, std::size_t len, const unsigned char* needle, int n);

// How far the block reads came.
struct cleared_pages {
    std::int32_t next;  // the page the search goes on from
    bool stopped;       // the stop check asked for the end there
};

// Pages 257 - n apart from the page start `first` on: the start of the page from which the
// search must go on page by page. Every page before it was read whole (or lies in holes,
// which hold zeros) and holds no match, and it is itself either `first` or a page the block
// reads found whole. Where the needle holds a byte other than 0 and blocks.data is set,
// only the data is read: the bytes of a hole take part as the zeros they are, and no
// match lies wholly in one.
cleared_pages pass_clear_pages(const block_scan& blocks, std::int32_t first, const unsigned char* needle, int n);

// How a scan ended.
enum class scan_end {
    match,       // st.file_pos is the match
    no_bytes,    // a page gave no bytes: the end of the file, a read that failed, a negative position
    window_end,  // the next page would start past the largest position; the page in st has bytes
    stopped,     // the stop check: st.file_pos is the page the scan reached, from whose first byte
                 // it goes on; every start before it holds no match
    stopped_at_start,  // the same at the first read, before any page was compared: st.file_pos
                       // is where it started
};

// The search from the page in st: its first page_len bytes from offset start on (read
// first when page_len <= 0), then the pages after it, 257 - n apart, each through load,
// until a match or a page that gives no bytes, or until the next page would start past
// the largest position, or until blocks' stop check stops it. Leaves st.file_pos at the
// match or where the scan ended. With blocks null every page is loaded; with blocks, each
// step first passes over the pages that the block reads show to hold no match, and the
// result is the same.
scan_end scan_file(editor_state& st, page_loader load, page_matcher match,
                   const unsigned char* needle, int n, int start, const block_scan* blocks);

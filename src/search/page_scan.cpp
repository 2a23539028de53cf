#include "page/editor_state.h"
#include "page/page.h"
#include "search/scan.h"
#include "search/search.h"
#include "shell/shell.h"

#include <cstdint>
#include <ctime>

// How often a search sends its position to the terminal. The status in the window follows
// every page; the terminal gets it at most this often, so the scan is not held up by
// thousands of screen updates a second that nobody can read.
constexpr std::int64_t PROGRESS_INTERVAL_NS = 20'000'000;  // 20 ms

static std::int64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Loads the next page of a scan, showing its position when the last showing is old enough.
static int load_scan_page(std::int64_t& last_shown)
{
    std::int64_t now = monotonic_ns();
    bool show = now - last_shown >= PROGRESS_INTERVAL_NS;
    if (show)
        last_shown = now;
    return load_page_showing(show);
}

bool scan_pages(page_matcher match, const unsigned char* needle, int n, int start)
{
    // With no bytes in the buffer (nothing loaded yet, or a load that failed) the scan
    // starts from a fresh read, so that nothing at the position is passed over.
    if (ed.page_len <= 0 && load_page() <= 0)
        return false;
    int i = start;
    std::int64_t last_shown = monotonic_ns();
    for (;;) {
        int found = match(ed.page_buf, ed.page_len, i, needle, n);
        // A match at a byte beyond the largest position could not be shown: none is taken.
        if (found >= 0 && std::int64_t{ed.file_pos} + found <= INT32_MAX) {
            ed.file_pos += found;
            // Loaded again, and shown, so that the status shows the match.
            load_page();
            return true;
        }
        // A signal that ends the program ends it here too, however long the search.
        end_if_signalled();
        auto next = next_scan_pos(ed.file_pos, n);
        if (!next)
            return false;
        ed.file_pos = *next;
        i = 0;
        // The end of the file, a failed read and a position that cannot be read all end it.
        if (load_scan_page(last_shown) <= 0)
            return false;
    }
}

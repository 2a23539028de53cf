#include "page/editor_state.h"
#include "page/page.h"
#include "search/scan_file.h"
#include "search/search.h"
#include "terminal/terminal.h"

#include <cstdint>
#include <ctime>
#include <curses.h>

// How often a search sends its position to the terminal. The block reads pass thousands
// of pages a millisecond, far more than a terminal can show or anybody read.
constexpr std::int64_t PROGRESS_INTERVAL_NS = 20'000'000;  // 20 ms

constexpr const char* WINDOW_END = "Not found up to 7FFFFFFF: -b moves the window";  // a search that met the largest position

static std::int64_t last_shown = 0;  // when the running search last sent its position

static std::int64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

static bool time_to_show()
{
    std::int64_t now = monotonic_ns();
    if (now - last_shown < PROGRESS_INTERVAL_NS)
        return false;
    last_shown = now;
    return true;
}

// The scan works on ed, so st is ed: the page comes in through the load path like any other.
static int load_scan_page(editor_state& st, bool passing)
{
    (void)st;
    // A signal that ends the program ends it here too, however long the search, and a
    // stop stops it here.
    act_on_signals();
    return passing ? load_page_showing(time_to_show()) : load_page();
}

// The page start the block reads have reached becomes the position, as the page steps made
// it, and the status shows it now and then.
static void show_scan_progress(std::int32_t page_start)
{
    // Called once a block: the place where a signal that ends the program ends a long
    // search, and where a stop takes effect between two reads.
    act_on_signals();
    if (!time_to_show())
        return;
    ed.file_pos = page_start;
    show_position_status();
    refresh();
}

scan_end scan_pages(page_matcher match, const unsigned char* needle, int n, int start)
{
    last_shown = monotonic_ns();
    const block_scan blocks{ed.file_fd, read_block_at, show_scan_progress, SEARCH_BLOCK, ed.file_base};
    const scan_end end = scan_file(ed, load_scan_page, match, needle, n, start, &blocks);
    // The page where such a search stops is full of bytes and would pass for a match; the
    // rest of a larger file lies beyond the positions, where only another base reaches.
    if (end == scan_end::window_end) {
        show_position_status();
        show_message(WINDOW_END);
    }
    return end;
}

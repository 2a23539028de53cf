#include "page/editor_state.h"
#include "page/page.h"
#include "page/page_file.h"
#include "page/window.h"
#include "search/scan_file.h"
#include "search/search.h"
#include "terminal/terminal.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <curses.h>

// How often a search sends its position to the terminal. The block reads pass thousands
// of pages a millisecond, far more than a terminal can show or anybody read.
constexpr std::int64_t PROGRESS_INTERVAL_NS = 20'000'000;  // 20 ms

// A search that met the largest position, the window moved on: the new window's base goes in.
constexpr const char* WINDOW_MOVED = "Not found before base %" PRIX64 ": F or H with an empty line searches on";
// The same in the last window there is, where no base reaches further.
constexpr const char* LAST_WINDOW = "Not found up to 7FFFFFFF: no window lies further";
constexpr int WINDOW_MESSAGE_SIZE = 96;  // room for WINDOW_MOVED with 16 digits

// The file offset of the page where a search stopped at its window's end, while it is
// the one shown: the search from there tests its first byte too.
static std::int64_t resume_offset = -1;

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

bool search_resumes_here()
{
    return resume_offset >= 0 && resume_offset == page_offset();
}

// A search that found nothing up to the window's end goes on in the next window, with the
// next search: one search never reads more than a window. Where the file ends with the
// window, the page after its end is shown, as after any search that met the end.
static void leave_the_window()
{
    const file_reach reach = reach_now();
    const std::int64_t after = window_offset(ed.file_base, WINDOW_SPAN);
    if (std::optional<window_place> next = next_window(reach, ed.file_base)) {
        move_page(*next);
        resume_offset = after;
        // The page the next search starts from stands while the message is read.
        reload_page();
        char text[WINDOW_MESSAGE_SIZE];
        (void)std::snprintf(text, sizeof text, WINDOW_MOVED, next->base);
        show_message(text);
    } else if (in_reach(reach, after)) {
        move_page(place_of(reach, after));
    } else {
        // The page where such a search stops is full of bytes and would pass for a match.
        show_position_status();
        show_message(LAST_WINDOW);
    }
}

scan_end scan_pages(page_matcher match, const unsigned char* needle, int n, int start)
{
    resume_offset = -1;
    last_shown = monotonic_ns();
    const block_scan blocks{ed.file_fd, read_block_at, show_scan_progress, SEARCH_BLOCK, ed.file_base};
    const scan_end end = scan_file(ed, load_scan_page, match, needle, n, start, &blocks);
    if (end == scan_end::window_end)
        leave_the_window();
    return end;
}

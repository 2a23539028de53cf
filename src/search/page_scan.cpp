#include "page/editor_state.h"
#include "page/page.h"
#include "page/page_file.h"
#include "page/window.h"
#include "search/scan_file.h"
#include "search/search.h"
#include "terminal/terminal.h"

#include <cstdint>
#include <ctime>
#include <curses.h>
#include <optional>

// How often a search sends its position to the terminal. The block reads pass thousands
// of pages a millisecond, far more than a terminal can show or anybody read.
constexpr std::int64_t PROGRESS_INTERVAL_NS = 20'000'000;  // 20 ms

// A search that the interrupt key stopped, with the key of the search that goes on.
constexpr const char* TEXT_STOPPED = "Search stopped: F with an empty line searches on from here";
constexpr const char* HEX_STOPPED = "Search stopped: H with an empty line searches on from here";
// A search that found nothing in the last window there is, where no base reaches further.
constexpr const char* LAST_WINDOW = "Not found up to 7FFFFFFF: no window lies further";

// Where a search that the interrupt key stopped goes on, until the next search starts.
struct resume_point {
    bool set = false;
    search_kind kind = search_kind::text;
    std::int64_t offset = 0;  // the file offset of the page where it stopped
    int start = 0;            // the offset in that page where it goes on
};

static resume_point resume;
static bool searching = false;  // a search runs: the interrupt key stops it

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

int search_start(search_kind kind, bool repeat, int rule_start)
{
    if (repeat && resume.set && resume.kind == kind && resume.offset == page_offset())
        return resume.start;
    return rule_start;
}

bool search_interrupted()
{
    return searching && interrupted_since_watch();
}

// A search that found nothing up to its window's end goes on in the next window, where
// the file has a byte there: false where it has none.
static bool move_to_next_window()
{
    const std::optional<window_place> next = next_window(reach_now(), ed.file_base);
    if (!next)
        return false;
    // The banner shows the base being read from the next page load on, which refreshes.
    move_page(*next);
    // The buffer holds the last window's page: the new one is read before it is compared.
    ed.page_len = 0;
    return true;
}

// Where the file ends with the window, the page after its end is shown, as after any
// search that met the end; in the last window there is, the page the search ended on.
static void end_in_the_last_window()
{
    const file_reach reach = reach_now();
    const std::int64_t after = window_offset(ed.file_base, WINDOW_SPAN);
    if (in_reach(reach, after)) {
        move_page(place_of(reach, after));
        return;
    }
    // The page where such a search stops is full of bytes and would pass for a match.
    show_position_status();
    show_message(LAST_WINDOW);
}

// The page the search reached stands while the message is read, and the repeat of the
// search goes on from start there.
static void tell_the_stop(search_kind kind, int start)
{
    resume = {true, kind, page_offset(), start};
    // Unless the terminal keeps its output at the interrupt key, the kernel dropped what
    // was on its way to the screen: the whole screen goes out again.
    clearok(curscr, TRUE);
    reload_page();
    show_message(kind == search_kind::text ? TEXT_STOPPED : HEX_STOPPED);
}

scan_end scan_pages(search_kind kind, page_matcher match, const unsigned char* needle, int n, int start)
{
    resume.set = false;
    // An interrupt at the prompt or in the line does not stop the search that follows.
    begin_interrupt_watch();
    searching = true;
    last_shown = monotonic_ns();
    // Only a regular file is asked where its holes lie.
    const data_finder data = is_regular_file(ed.file_fd) ? data_extent_at : nullptr;
    scan_end end = scan_end::no_bytes;
    for (;;) {
        const block_scan blocks{ed.file_fd,    read_block_at, show_scan_progress, SEARCH_BLOCK,
                                ed.file_base, data,          search_interrupted};
        end = scan_file(ed, load_scan_page, match, needle, n, start, &blocks);
        if (end != scan_end::window_end || !move_to_next_window())
            break;
        // Every start of the window before was tested: the next one's first byte is not yet.
        start = 0;
    }
    searching = false;
    if (end == scan_end::window_end)
        end_in_the_last_window();
    else if (end == scan_end::stopped)
        tell_the_stop(kind, 0);
    else if (end == scan_end::stopped_at_start)
        tell_the_stop(kind, start);
    return end;
}

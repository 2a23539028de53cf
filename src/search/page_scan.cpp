#include "page/editor_state.h"
#include "page/page.h"
#include "search/scan.h"
#include "search/search.h"

#include <cstdint>

bool scan_pages(page_matcher match, const unsigned char* needle, int n, int start)
{
    // With no bytes in the buffer (nothing loaded yet, or a load that failed) the scan
    // starts from a fresh read, so that nothing at the position is passed over.
    if (ed.page_len <= 0 && load_page() <= 0)
        return false;
    int i = start;
    for (;;) {
        int found = match(ed.page_buf, ed.page_len, i, needle, n);
        // A match at a byte beyond the largest position could not be shown: none is taken.
        if (found >= 0 && std::int64_t{ed.file_pos} + found <= INT32_MAX) {
            ed.file_pos += found;
            // Loaded again so that the status shows the match.
            load_page();
            return true;
        }
        auto next = next_scan_pos(ed.file_pos, n);
        if (!next)
            return false;
        ed.file_pos = *next;
        i = 0;
        // The end of the file, a failed read and a position that cannot be read all end it.
        if (load_page() <= 0)
            return false;
    }
}

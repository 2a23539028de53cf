/*
 * Counts consecutive naps per state and holds the current state's count against its limit.
 */
#include "terminal/end_wait.h"

end_wait count_nap(end_wait counts, const nap_seen& seen)
{
    counts.quiet_naps = seen.writing_back || seen.ending ? 0 : counts.quiet_naps + 1;
    // A call back after 249 held naps restarts the count at 0.
    counts.held_naps = seen.writing_back && !seen.call_came_back ? counts.held_naps + 1 : 0;
    counts.ending_naps = seen.ending ? counts.ending_naps + 1 : 0;
    return counts;
}

bool main_line_has_time(const end_wait& counts, const nap_seen& seen)
{
    // Tested first, so a write-back outranks an end under way.
    if (seen.writing_back)
        return counts.held_naps < WRITE_LIMIT_NAPS;
    if (seen.ending)
        return counts.ending_naps < ENDING_LIMIT_NAPS;
    return counts.quiet_naps < END_GRACE_NAPS;
}

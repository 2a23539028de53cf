// How long the signal thread leaves the end of the run to the main line, free of the
// terminal. The thread naps in steps of END_NAP_MS and counts them, so that the waits are
// in a unit of its own, the same on a busy machine as on an idle one.
#pragma once

constexpr int END_NAP_MS = 20;          // one step of the signal thread's wait
constexpr int END_GRACE_NAPS = 25;      // about half a second for the main line to end the run
constexpr int WRITE_LIMIT_NAPS = 250;   // a write-back under way gets some five seconds at most
constexpr int ENDING_LIMIT_NAPS = 150;  // the main line's own end under way, some three seconds at most

// Whether the main line still has time to end the run itself, naps steps after an ending
// signal came, of which the last quiet_naps went by with neither a write-back nor the end
// under way. A write-back is finished first, and the main line, once in its end, is left
// to it, each up to its limit; otherwise the main line gets the grace, counted afresh
// from the end of the last write-back.
bool main_line_has_time(int naps, int quiet_naps, bool writing_back, bool ending);

// How long the signal thread leaves the end of the run to the main line, free of the
// terminal. The thread naps in steps of END_NAP_MS and counts them, so that the waits are
// in a unit of its own, the same on a busy machine as on an idle one.
#pragma once

constexpr int END_NAP_MS = 20;          // one step of the signal thread's wait
constexpr int END_GRACE_NAPS = 25;      // about half a second for the main line to end the run
constexpr int WRITE_LIMIT_NAPS = 250;   // some five seconds for one write or the sync of W to come back
constexpr int ENDING_LIMIT_NAPS = 150;  // the main line's own end under way, some three seconds at most

// What the thread has counted since the ending signal came, nap by nap.
struct end_wait {
    int quiet_naps = 0;   // in a row, with neither a write-back nor the end under way
    int held_naps = 0;    // in a row, of a write-back none of whose calls came back meanwhile
    int ending_naps = 0;  // since the main line began its own end
};

// What the main line did during one nap.
struct nap_seen {
    bool writing_back;    // W's writes and sync are under way
    bool call_came_back;  // one of them came back during the nap
    bool ending;          // the main line is ending the run itself
};

// The counts after one more nap.
end_wait count_nap(end_wait counts, const nap_seen& seen);

// Whether the main line still has time to end the run itself. A write-back is finished
// first, for as long as each of its writes and its sync comes back within the limit: the
// wait counts afresh from the last one that came back. The main line, once in its end, is
// left to it up to its limit; otherwise it gets the grace, counted afresh from the end of
// the last write-back.
bool main_line_has_time(const end_wait& counts, const nap_seen& seen);

// How long the signal thread leaves the end of the run to the main line, in its naps.
#include "terminal/end_wait.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int NEARLY_HALF_A_SECOND = 440;     // ms: the main line still has time to end the run
constexpr int WELL_PAST_HALF_A_SECOND = 600;  // ms: the thread ends it

constexpr nap_seen QUIET{false, false, false};
constexpr nap_seen WRITE_HELD{true, false, false};
constexpr nap_seen WRITE_CAME_BACK{true, true, false};
constexpr nap_seen ENDING{false, false, true};

// A run of naps, each seen the same way.
struct stretch {
    int naps;
    nap_seen seen;
};

// Counts the stretches' naps one by one; false as soon as one leaves the main line no time.
bool has_time_through(const std::vector<stretch>& naps)
{
    end_wait counts;
    for (const stretch& run : naps) {
        for (int k = 0; k < run.naps; ++k) {
            counts = count_nap(counts, run.seen);
            if (!main_line_has_time(counts, run.seen))
                return false;
        }
    }
    return true;
}

TEST(MainLineHasTime, TheGraceAWriteBackWhoseCallsComeBackAndTheEndUnderWayEachUpToItsLimit)
{
    struct wait_case {
        std::vector<stretch> naps;
        bool has_time;
        const char* why;
    };
    const wait_case cases[] = {
        {{{1, QUIET}}, true, "just after the signal"},
        {{{END_GRACE_NAPS - 1, QUIET}}, true, "the last nap of the grace"},
        {{{END_GRACE_NAPS, QUIET}}, false, "the grace is over"},
        // The grace is about half a second, in the thread's naps.
        {{{NEARLY_HALF_A_SECOND / END_NAP_MS, QUIET}}, true, "nearly half a second after the signal"},
        {{{WELL_PAST_HALF_A_SECOND / END_NAP_MS, QUIET}}, false, "well past half a second after it"},
        {{{END_GRACE_NAPS, WRITE_HELD}}, true, "a write-back under way outlasts the grace"},
        {{{WRITE_LIMIT_NAPS - 1, WRITE_HELD}}, true, "the last nap a call of it gets"},
        {{{WRITE_LIMIT_NAPS, WRITE_HELD}}, false, "a call that never comes back is not waited for"},
        {{{WRITE_LIMIT_NAPS - 1, WRITE_HELD}, {1, WRITE_CAME_BACK}, {WRITE_LIMIT_NAPS - 1, WRITE_HELD}},
         true, "the wait counts afresh from the last call that came back"},
        {{{WRITE_LIMIT_NAPS - 1, WRITE_HELD},
          {1, WRITE_CAME_BACK},
          {WRITE_LIMIT_NAPS - 1, WRITE_HELD},
          {1, WRITE_CAME_BACK},
          {WRITE_LIMIT_NAPS - 1, WRITE_HELD},
          {1, WRITE_CAME_BACK}},
         true, "a write-back of many slow calls, far longer than one limit, is finished"},
        {{{WRITE_LIMIT_NAPS - 1, WRITE_HELD}, {1, WRITE_CAME_BACK}, {WRITE_LIMIT_NAPS, WRITE_HELD}}, false,
         "and one call held longer than the limit ends the wait"},
        {{{WRITE_LIMIT_NAPS - 1, WRITE_HELD}, {END_GRACE_NAPS - 1, QUIET}}, true,
         "after a long write-back the main line gets the grace afresh"},
        {{{WRITE_LIMIT_NAPS - 1, WRITE_HELD}, {END_GRACE_NAPS, QUIET}}, false, "and no more"},
        {{{END_GRACE_NAPS, ENDING}}, true, "the main line's own end outlasts the grace"},
        {{{ENDING_LIMIT_NAPS - 1, ENDING}}, true, "the last nap the end gets"},
        {{{ENDING_LIMIT_NAPS, ENDING}}, false, "an end held at the terminal is not waited for"},
        {{{WRITE_LIMIT_NAPS - 1, WRITE_HELD}, {1, WRITE_CAME_BACK}, {ENDING_LIMIT_NAPS - 1, ENDING}}, true,
         "the end after a long write-back gets its own limit"},
    };
    for (const wait_case& c : cases)
        EXPECT_EQ(has_time_through(c.naps), c.has_time) << c.why;
}

}  // namespace

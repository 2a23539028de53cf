// How long the signal thread leaves the end of the run to the main line, in its naps.
#include "terminal/end_wait.h"

#include <gtest/gtest.h>

namespace {

constexpr int NEARLY_HALF_A_SECOND = 440;     // ms: the main line still has time to end the run
constexpr int WELL_PAST_HALF_A_SECOND = 600;  // ms: the thread ends it

TEST(MainLineHasTime, TheGraceAWriteBackUnderWayAndTheEndUnderWayEachUpToItsLimit)
{
    struct wait_case {
        int naps;
        int quiet_naps;
        bool writing_back;
        bool ending;
        bool has_time;
        const char* why;
    };
    const wait_case cases[] = {
        {1, 1, false, false, true, "just after the signal"},
        {END_GRACE_NAPS - 1, END_GRACE_NAPS - 1, false, false, true, "the last nap of the grace"},
        {END_GRACE_NAPS, END_GRACE_NAPS, false, false, false, "the grace is over"},
        // The grace is about half a second, in the thread's naps.
        {NEARLY_HALF_A_SECOND / END_NAP_MS, NEARLY_HALF_A_SECOND / END_NAP_MS, false, false, true,
         "nearly half a second after the signal"},
        {WELL_PAST_HALF_A_SECOND / END_NAP_MS, WELL_PAST_HALF_A_SECOND / END_NAP_MS, false, false, false,
         "well past half a second after it"},
        {END_GRACE_NAPS, 0, true, false, true, "a write-back under way outlasts the grace"},
        {WRITE_LIMIT_NAPS - 1, 0, true, false, true, "the last nap a write-back gets"},
        {WRITE_LIMIT_NAPS, 0, true, false, false, "a write-back that never ends is not waited for"},
        {WRITE_LIMIT_NAPS + 1, END_GRACE_NAPS - 1, false, false, true,
         "after a long write-back the main line gets the grace afresh"},
        {WRITE_LIMIT_NAPS + 1, END_GRACE_NAPS, false, false, false, "and no more"},
        {END_GRACE_NAPS, 0, false, true, true, "the main line's own end outlasts the grace"},
        {ENDING_LIMIT_NAPS - 1, 0, false, true, true, "the last nap the end gets"},
        {ENDING_LIMIT_NAPS, 0, false, true, false, "an end held at the terminal is not waited for"},
    };
    for (const wait_case& c : cases)
        EXPECT_EQ(main_line_has_time(c.naps, c.quiet_naps, c.writing_back, c.ending), c.has_time) << c.why;
}

}  // namespace

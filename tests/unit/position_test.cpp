// Position arithmetic of the page keys +, -, N, P and the row addresses of the dump.
#include "page/position.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// Shared by the forward and the back test. The step is a positive size in both; the function
// called sets the direction.
struct step_case {
    const char* what;
    std::int32_t pos;
    std::int32_t step;
    std::int32_t expected;
};

// The limit is tested from both sides: POS_MAX - 32 plus 32 lands on it, while POS_MAX - 31 plus
// 32 would be one past it and is held there. A plain 32-bit sum would overflow in that case.
// Negative positions are not clamped on the way up: -16 plus 32 gives 16.
TEST(StepForward, MovesByTheStepAndStopsAtTheLargestPosition)
{
    const step_case cases[] = {
        {"+ at 0", 0, SCROLL_STEP, 0x20},
        {"N after +", 0x20, PAGE_STEP, 0x120},
        {"N at 0", 0, PAGE_STEP, 0x100},
        {"+ at an unaligned position", 0x13, SCROLL_STEP, 0x33},
        {"+ from a negative position", -16, SCROLL_STEP, 16},
        {"N from the smallest position", INT32_MIN, PAGE_STEP, INT32_MIN + 256},
        {"+ landing exactly on the limit", POS_MAX - 32, SCROLL_STEP, POS_MAX},
        {"N landing exactly on the limit", POS_MAX - 256, PAGE_STEP, POS_MAX},
        {"+ one byte short of the limit", POS_MAX - 31, SCROLL_STEP, POS_MAX},
        {"N past the limit", POS_MAX - 10, PAGE_STEP, POS_MAX},
        {"+ at the limit", POS_MAX, SCROLL_STEP, POS_MAX},
        {"N at the limit", POS_MAX, PAGE_STEP, POS_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(step_forward(c.pos, c.step), c.expected);
    }
}

// 0x21 less 0x20 leaves 1, but 0x1F less 0x20 would be -1 and becomes 0. A position that is
// already negative also ends at 0, so -16 moves up. From INT32_MIN the plain difference does not
// fit in 32 bits, so the clamp must not depend on an overflowing subtraction.
TEST(StepBack, MovesByTheStepAndClampsNegativesToZero)
{
    const step_case cases[] = {
        {"- at 0x40", 0x40, SCROLL_STEP, 0x20},
        {"- at 0x20", 0x20, SCROLL_STEP, 0},
        {"- at 0x10", 0x10, SCROLL_STEP, 0},
        {"- one byte short of a whole step", 0x1F, SCROLL_STEP, 0},
        {"- one byte more than a whole step", 0x21, SCROLL_STEP, 1},
        {"- at 0", 0, SCROLL_STEP, 0},
        {"P at 0x50", 0x50, PAGE_STEP, 0},
        {"P at 0x1F0", 0x1F0, PAGE_STEP, 0xF0},
        {"P at 0x100", 0x100, PAGE_STEP, 0},
        {"P at 0xFF", 0xFF, PAGE_STEP, 0},
        {"P at the limit", POS_MAX, PAGE_STEP, POS_MAX - 256},
        {"- at a negative position", -16, SCROLL_STEP, 0},
        {"P at -1", -1, PAGE_STEP, 0},
        {"P at the smallest position", INT32_MIN, PAGE_STEP, 0},
        {"- at the smallest position", INT32_MIN, SCROLL_STEP, 0},
        {"- just above the smallest position", INT32_MIN + 1, SCROLL_STEP, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(step_back(c.pos, c.step), c.expected);
    }
}

// The position counts as its unsigned bit pattern: -16 is FFFFFFF0, so row 1 adds 0x10 and wraps
// to 0, and row 15 adds 0xF0 and gives 0xE0.
TEST(RowAddress, IsThePositionPlusSixteenPerRowModuloTwoToThe32)
{
    struct row_case {
        std::int32_t pos;
        int row;
        // Unsigned, since rows after POS_MAX run past 7FFFFFFF: row 1 is at 8000000F.
        std::uint32_t expected;
    };
    const row_case cases[] = {
        {0, 0, 0x0},
        {0, 15, 0xF0},
        {0x10, 15, 0x100},
        {0x1A2B, 1, 0x1A3B},
        {-16, 0, 0xFFFFFFF0u},
        {-16, 1, 0x0},
        {-16, 15, 0xE0},
        {-1, 1, 0xF},
        {INT32_MIN, 0, 0x80000000u},
        {POS_MAX, 0, 0x7FFFFFFFu},
        {POS_MAX, 1, 0x8000000Fu},
        {POS_MAX, 15, 0x800000EFu},
    };
    for (const auto& c : cases) {
        // These cases carry no text of their own, so the inputs name the failing one.
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " row " << c.row);
        EXPECT_EQ(row_address(c.pos, c.row), c.expected);
    }
}

}  // namespace

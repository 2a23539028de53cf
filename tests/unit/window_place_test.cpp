// The windows of positions: where N, +, P, - and set position put the page, and the window
// after one, on files of many sizes, with and without a starting base. Set position counts
// from the start whatever window the page is in.
#include "page/position.h"
#include "page/window.h"
#include "search/scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <ostream>

// Found by GoogleTest beside the type, so that a failure shows the place in hex.
void PrintTo(const window_place& p, std::ostream* os)
{
    *os << std::hex << "base " << p.base << " pos " << p.pos;
}

namespace {

// Built from a 64-bit one because 2 * GiB already overflows a 32-bit int, and the offsets below go
// up to 8 * GiB.
constexpr std::int64_t GiB = std::int64_t{1} << 30;
const file_reach SMALL{0, 0x12C};              // a file of 12C bytes
const file_reach THREE{0, 3 * GiB};            // a file of 3 GiB
const file_reach SIX{0, 6 * GiB};              // a file of 6 GiB
// The second number is an offset in the file, not a length counted from the start: with the start
// at 4 GiB the end stays 6 GiB, which leaves one window of 80000000 bytes.
const file_reach SIX_FROM_4{4 * GiB, 6 * GiB};  // the same with -b 100000000
const file_reach SIX_FROM_2{2 * GiB, 6 * GiB};  // with -b 80000000
// Windows lie 80000000 apart counted from the start, so the second one here has base 80000010 and
// not 80000000.
const file_reach ODD_START{0x10, 6 * GiB};     // with -b 10: windows from offset 10 on
// The last byte is at 7FFFFFFF. A next window would have base 80000000, which equals the size, so
// it would hold no byte.
const file_reach TWO{0, 2 * GiB};              // the window's end is the file's end
const file_reach ENDLESS{0, std::nullopt};     // a device of unknown size
// With no size to stop at, the limit on the base itself is what ends the windows here.
const file_reach ENDLESS_AT_TOP{BASE_MAX, std::nullopt};

// Shared by both step tests. The step is a positive distance in each row, and the function called
// gives the direction. A place names the byte at base + pos, where pos may be negative.
struct step_case {
    const char* what;
    file_reach reach;
    window_place at;
    std::int32_t step;
    window_place want;
};

// A step that takes pos past INT32_MAX moves to the next window if the file has the byte landed
// on. Otherwise the window stays and pos stops at INT32_MAX.
TEST(StepOn, MovesTheWindowOnWhereTheFileHasTheByte)
{
    // For N at 7FFFFF80, adding 100 gives 80000080, which is base 80000000 and pos 80. In the
    // small file 7FFFFF00 + 100 is past the size of 12C, so pos stops at 7FFFFFFF. From 7FFFFFFF
    // the sum 800000FF no longer fits the 32-bit pos, so it has to be formed in a wider type.
    const step_case cases[] = {
        {"N within the window", THREE, {0, 0x100}, PAGE_STEP, {0, 0x200}},
        {"N at 7FFFFF80 in 3 GiB", THREE, {0, 0x7FFFFF80}, PAGE_STEP, {0x80000000, 0x80}},
        {"+ at 7FFFFFE0 onto the edge", THREE, {0, 0x7FFFFFE0}, SCROLL_STEP, {0x80000000, 0}},
        {"+ at 7FFFFFF0 over the edge", THREE, {0, 0x7FFFFFF0}, SCROLL_STEP, {0x80000000, 0x10}},
        {"N at the largest position", SIX, {0x80000000, 0x7FFFFFFF}, PAGE_STEP, {0x100000000, 0xFF}},
        {"N past the end of a small file stops", SMALL, {0, 0x7FFFFF00}, PAGE_STEP, {0, INT32_MAX}},
        {"N past the end in the last window", SIX_FROM_4, {4 * GiB, 0x7FFFFF80}, PAGE_STEP, {4 * GiB, INT32_MAX}},
        {"N where the window ends with the file", TWO, {0, 0x7FFFFF80}, PAGE_STEP, {0, INT32_MAX}},
        {"N with a base", SIX_FROM_2, {2 * GiB, 0x7FFFFF80}, PAGE_STEP, {4 * GiB, 0x80}},
        {"N from an odd start", ODD_START, {0x10, 0x7FFFFF80}, PAGE_STEP, {0x80000010, 0x80}},
        {"N on a device without a size", ENDLESS, {0, 0x7FFFFF80}, PAGE_STEP, {0x80000000, 0x80}},
        {"N in the last window there is", ENDLESS_AT_TOP, {BASE_MAX, 0x7FFFFF80}, PAGE_STEP, {BASE_MAX, INT32_MAX}},
        {"N from a negative position", THREE, {0x80000000, -16}, PAGE_STEP, {0x80000000, 0xF0}},
    };
    for (const auto& c : cases) {
        // The expectation below does not end the loop on failure, so the trace is what tells which
        // row went wrong.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(step_on(c.reach, c.at, c.step), c.want);
    }
}

// A step below pos 0 borrows 80000000 from the window before, unless the page is in the starting
// window, where pos stops at 0.
TEST(StepBefore, MovesTheWindowBackButNeverBeforeTheStart)
{
    // For P at 80, 80 - 100 is -80, and with the base 80000000 lower that is pos 7FFFFF80. From 4
    // GiB with pos -16 the byte is FFFFFEF0 after the step, so base 80000000 and pos 7FFFFEF0. The
    // INT32_MIN row starts at byte 0 already, so one window back is not enough and the start has
    // to hold it. In the small file, P from -16 ends at 0, which is a higher position.
    const step_case cases[] = {
        {"P within the window", THREE, {0x80000000, 0x200}, PAGE_STEP, {0x80000000, 0x100}},
        {"P at 80 past 2 GiB", THREE, {0x80000000, 0x80}, PAGE_STEP, {0, 0x7FFFFF80}},
        {"- at 10 past 2 GiB", THREE, {0x80000000, 0x10}, SCROLL_STEP, {0, 0x7FFFFFF0}},
        {"- at 0 past 2 GiB", THREE, {0x80000000, 0}, SCROLL_STEP, {0, 0x7FFFFFE0}},
        {"P in the starting window stops at 0", THREE, {0, 0x80}, PAGE_STEP, {0, 0}},
        {"P at the -b offset stops at 0", SIX_FROM_2, {2 * GiB, 0x10}, PAGE_STEP, {2 * GiB, 0}},
        {"P in the window after the -b offset", SIX_FROM_2, {4 * GiB, 0x80}, PAGE_STEP, {2 * GiB, 0x7FFFFF80}},
        {"P from an odd start", ODD_START, {0x80000010, 5}, PAGE_STEP, {0x10, 0x7FFFFF05}},
        {"P from a negative position past 2 GiB", SIX, {4 * GiB, -16}, PAGE_STEP, {0x80000000, 0x7FFFFEF0}},
        {"P far below a window never passes the start", SIX, {0x80000000, INT32_MIN}, PAGE_STEP, {0, 0}},
        {"P from a negative position in the first window", SMALL, {0, -16}, PAGE_STEP, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(step_before(c.reach, c.at, c.step), c.want);
    }
}

// Unlike a step, this takes no position and has no place to stop at: where there is no further
// window the answer is empty. The place found is the first byte of the next window.
TEST(NextWindow, IsThereOnlyWhereTheFileGoesOnPastTheWindow)
{
    struct next_case {
        const char* what;
        file_reach reach;
        std::int64_t base;
        std::optional<window_place> want;
    };
    // The next base is base + 80000000 and must lie below the size. From 80000000 in 6 GiB it is 4
    // GiB, which is inside; from 4 GiB it is 6 GiB, the size itself, so there is none. In the file
    // of 80000100 bytes the second window holds just 100 bytes, and that is enough.
    const next_case cases[] = {
        {"the first of three", SIX, 0, window_place{0x80000000, 0}},
        {"the last one", SIX, 0x80000000, window_place{4 * GiB, 0}},
        {"after the last one", SIX, 4 * GiB, std::nullopt},
        {"after a window that ends with the file", TWO, 0, std::nullopt},
        {"a file a page past 2 GiB", file_reach{0, 0x80000100}, 0, window_place{0x80000000, 0}},
        {"with a base", SIX_FROM_2, 2 * GiB, window_place{4 * GiB, 0}},
        {"a device without a size", ENDLESS, 0, window_place{0x80000000, 0}},
        {"past the last base there is", ENDLESS_AT_TOP, BASE_MAX, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(next_window(c.reach, c.base), c.want);
    }
}

// The order of the readings matters: a byte the file has wins over the 32-bit reading, so FFFFFFF0
// is a real offset in 6 GiB but -16 in the small file.
TEST(PlaceTyped, NamesTheByteTypedOrNothing)
{
    struct typed_case {
        const char* line;
        file_reach reach;
        // Rows that are placed vary this to show that it does not sway the result; rows that are
        // refused expect it back unchanged.
        window_place at;
        set_answer answer;
        window_place want;  // the place set, or the place kept
    };
    constexpr set_answer placed = set_answer::placed;
    // With a base, the typed number is added to the start: 80000000 from a start of 2 GiB is
    // offset 4 GiB, so base 4 GiB and pos 0. In the 3 GiB file C0000000 is the first offset past
    // the end, so it is read in 32 bits as C0000000 - 100000000 = -40000000. At the top,
    // 7FFFFFFF7FFFFFFF is the last position of the window at BASE_MAX, and one more is too large.
    const typed_case cases[] = {
        // Where the file has the byte, the window that holds it.
        {"100100438", SIX, {0, 0}, placed, {4 * GiB, 0x100438}},
        {"17FFFBF00", SIX, {0, 0}, placed, {4 * GiB, 0x7FFFBF00}},
        {"FFFFFFF0", SIX, {0, 0}, placed, {0x80000000, 0x7FFFFFF0}},
        {"100", ENDLESS, {0, 0}, placed, {0, 0x100}},
        {"100000000", ENDLESS, {0, 0}, placed, {4 * GiB, 0}},
        // Counted from the start, whatever window the page is in.
        {"0", SIX, {4 * GiB, 0x100}, placed, {0, 0}},
        {"100000", SIX, {4 * GiB, 0x100438}, placed, {0, 0x100000}},
        {"FFFFFFF0", SIX, {4 * GiB, 0}, placed, {0x80000000, 0x7FFFFFF0}},
        {"140000000", SIX, {0x80000000, 0x10}, placed, {4 * GiB, 0x40000000}},
        {"0", SIX_FROM_2, {4 * GiB, 0x100}, placed, {2 * GiB, 0}},
        {"80000000", SIX_FROM_2, {2 * GiB, 0}, placed, {4 * GiB, 0}},
        {"80000010", SIX_FROM_2, {4 * GiB, 0x20}, placed, {4 * GiB, 0x10}},
        {"0", ODD_START, {0x80000010, 5}, placed, {0x10, 0}},
        // No byte there: the 32-bit reading for -80000000 to FFFFFFFF, in the starting window.
        {"100", SMALL, {0, 0}, placed, {0, 0x100}},
        {"FFFFFFF0", SMALL, {0, 0}, placed, {0, -16}},
        {"FFFFFFFF", SMALL, {0, 0}, placed, {0, -1}},
        {"-10", SMALL, {0, 0}, placed, {0, -16}},
        {"80000000", SMALL, {0, 0}, placed, {0, INT32_MIN}},
        {"-80000000", SMALL, {0, 0}, placed, {0, INT32_MIN}},
        {"7FFFFFFF", SMALL, {0, 0}, placed, {0, INT32_MAX}},
        {"-10", SIX, {4 * GiB, 0}, placed, {0, -16}},
        {"C0000000", THREE, {0x80000000, 0x100}, placed, {0, -0x40000000}},
        {"-80000000", SIX_FROM_2, {4 * GiB, 0x100}, placed, {2 * GiB, INT32_MIN}},
        {"-10", SIX_FROM_4, {4 * GiB, 0x100}, placed, {4 * GiB, -16}},
        // A larger number: the window of that offset past the end.
        {"100000000", SMALL, {0, 0}, placed, {4 * GiB, 0}},
        {"17FFFBF00", SMALL, {0, 0}, placed, {4 * GiB, 0x7FFFBF00}},
        {"200000010", SIX, {0, 0}, placed, {8 * GiB, 0x10}},
        {"200000010", THREE, {0x80000000, 0}, placed, {8 * GiB, 0x10}},
        {"100000010", SIX_FROM_2, {2 * GiB, 0}, placed, {6 * GiB, 0x10}},
        {"7FFFFFFF00000000", SMALL, {0, 0}, placed, {BASE_MAX, 0}},
        {"7FFFFFFF7FFFFFFF", SMALL, {0, 0}, placed, {BASE_MAX, INT32_MAX}},
        // Nothing else: the position stays.
        {"", SMALL, {0, 0x20}, set_answer::unchanged, {0, 0x20}},
        {"zz", SIX, {4 * GiB, 0x20}, set_answer::unchanged, {4 * GiB, 0x20}},
        {"-80000001", SMALL, {0, 0x20}, set_answer::too_negative, {0, 0x20}},
        {"-80000001", THREE, {0x80000000, 0x20}, set_answer::too_negative, {0x80000000, 0x20}},
        {"-100000000", SIX, {4 * GiB, 0x100438}, set_answer::too_negative, {4 * GiB, 0x100438}},
        {"-100000000", SIX_FROM_4, {4 * GiB, 0x20}, set_answer::too_negative, {4 * GiB, 0x20}},
        {"-8000000000000000", SIX, {4 * GiB, 0x20}, set_answer::too_negative, {4 * GiB, 0x20}},
        {"7FFFFFFF80000000", SMALL, {0, 0x20}, set_answer::too_large, {0, 0x20}},
        {"7FFFFFFFFFFFFFFF", SIX, {4 * GiB, 0x20}, set_answer::too_large, {4 * GiB, 0x20}},
        {"8000000000000000", SMALL, {0, 0x20}, set_answer::too_large, {0, 0x20}},
        {"123456789012345678901234567890", SMALL, {0, 0x20}, set_answer::too_large, {0, 0x20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Text that is empty or no number goes through both calls as well, so the parsed value has
        // to carry that outcome on to place_typed.
        const set_result got = place_typed(c.reach, c.at, parse_typed_number(c.line));
        // Compared as int so that a failure prints plain numbers.
        EXPECT_EQ(static_cast<int>(got.answer), static_cast<int>(c.answer));
        // Checked for refused input too, since the caller gets a place back with every answer.
        EXPECT_EQ(got.place, c.want);
    }
}

}  // namespace

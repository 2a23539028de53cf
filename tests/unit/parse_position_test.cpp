// The hexadecimal number typed at set position, read whole as a signed 64-bit number.
#include "page/window.h"
#include "search/scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

// Each row gives one typed line to parse_typed_number; blanks, one sign and a 0x prefix may come
// before the digits, and the first character that is no hex digit ends the number.
TEST(ParseTypedNumber, ReadsTheLeadingHexNumberWholeAsSigned64Bits)
{
    struct number_case {
        std::string line;
        typed_kind kind;
        // Rows of kind none and too_long expect 0 here, so only the kind tells them from a typed
        // "0".
        std::int64_t value;
    };
    constexpr typed_kind none = typed_kind::none;
    constexpr typed_kind number = typed_kind::number;
    constexpr typed_kind too_long = typed_kind::too_long;
    // The LL in -0x80000000LL matters: without it the literal is a 32-bit unsigned int, and its
    // negation wraps to +2147483648. The limits are uneven: 8000000000000000 is too long, yet with
    // a minus it is INT64_MIN and fits.
    const number_case cases[] = {
        {"100", number, 256},
        {"1a2B", number, 0x1A2B},
        {"0", number, 0},
        {"7FFFFFFF", number, INT32_MAX},
        {"", none, 0},
        {"   ", none, 0},
        {"zz", none, 0},
        {"g1", none, 0},
        {"-", none, 0},
        {"+", none, 0},
        {"- 5", none, 0},
        {"+-1", none, 0},
        {"12zz", number, 0x12},
        {"12 34", number, 0x12},
        {"FFFFFFF0", number, 0xFFFFFFF0},
        {"ffffffff", number, 0xFFFFFFFF},
        {"80000000", number, 0x80000000},
        {"-10", number, -16},
        {"-1", number, -1},
        {"-0", number, 0},
        {"-80000000", number, -0x80000000LL},
        {"+10", number, 16},
        {"  7f", number, 0x7F},
        {"\t 7f", number, 0x7F},
        {"0x100", number, 256},
        {"0X100", number, 256},
        {"-0x10", number, -16},
        {"0xg", number, 0},  // the 0 is the number; the x ends it
        {"0x", number, 0},
        // Past 32 bits, every digit counts.
        {"100000000", number, 0x100000000},
        {"100100438", number, 0x100100438},
        {"17FFFBF00", number, 0x17FFFBF00},
        {"123456789A", number, 0x123456789A},
        {"-100000000", number, -0x100000000LL},
        {"7FFFFFFFFFFFFFFF", number, INT64_MAX},
        {"-8000000000000000", number, INT64_MIN},
        {"0000000000000000000000000001", number, 1},  // leading zeros are no length
        {"8000000000000000", too_long, 0},
        {"-8000000000000001", too_long, 0},
        {"FFFFFFFFFFFFFFFF", too_long, 0},
        {"10000000000000000", too_long, 0},
        {"1234567890123456789012345678901234567890", too_long, 0},
        {"ffffffffffffffffffffffffffffffffffffffff", too_long, 0},
        {"-1234567890123456789012345678901234567890", too_long, 0},
    };
    for (const auto& c : cases) {
        // The quotes keep the empty and the blank lines visible in a failure message.
        SCOPED_TRACE("\"" + c.line + "\"");
        const typed_number got = parse_typed_number(c.line.c_str());
        EXPECT_EQ(got.kind, c.kind);
        // Checked for the failing kinds too: a too long line must leave 0, not the digits read so
        // far.
        EXPECT_EQ(got.value, c.value);
    }
}

}  // namespace

// The hexadecimal number typed at set position.
#include "search/scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// Every text is handed over as a C string and the result compared as an optional, so a line
// without a number stays distinct from one that holds 0.
TEST(ParsePosition, ConvertsTheLeadingHexNumberToItsLow32Bits)
{
    struct position_case {
        std::string line;
        // nullopt where no hex digit follows the optional blanks and sign, as in "- 5".
        std::optional<std::int32_t> expected;
    };
    // The low 32 bits are read as signed: FFFFFFF0 is 4294967280, less 4294967296 gives -16.
    // Digits beyond eight push the leading ones out, so 123456789A leaves 3456789A.
    const position_case cases[] = {
        {"100", 256},
        {"1a2B", 0x1A2B},
        {"0", 0},
        {"7FFFFFFF", INT32_MAX},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"zz", std::nullopt},
        {"g1", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"- 5", std::nullopt},
        {"+-1", std::nullopt},
        {"12zz", 0x12},
        {"12 34", 0x12},
        {"FFFFFFF0", -16},
        {"ffffffff", -1},
        {"80000000", INT32_MIN},
        {"-10", -16},
        {"-1", -1},
        {"-0", 0},
        {"-80000000", INT32_MIN},
        {"+10", 16},
        {"  7f", 0x7F},
        {"\t 7f", 0x7F},
        {"0x100", 256},
        {"0X100", 256},
        {"-0x10", -16},
        {"0xg", 0},  // the 0 is the number; the x ends it
        {"0x", 0},
        {"100000000", 0},
        {"123456789A", 0x3456789A},
        {"1234567890123456789012345678901234567890", 0x34567890},
        {"ffffffffffffffffffffffffffffffffffffffff", -1},
        {"-1234567890123456789012345678901234567890", -0x34567890},
    };
    for (const auto& c : cases) {
        // The quotes make empty and blank lines visible in a failure message.
        SCOPED_TRACE("\"" + c.line + "\"");
        EXPECT_EQ(parse_position(c.line.c_str()), c.expected);
    }
}

}  // namespace

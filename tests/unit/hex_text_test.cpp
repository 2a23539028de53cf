// The conversion of the hex search's typed line into the bytes it looks for.
#include "search/scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fills the output before a conversion so that a write past the closing 0 shows. It must differ
// from 0, or a stray zero would go unseen.
constexpr unsigned char UNTOUCHED = 0xEE;

// -1 cannot be mistaken for a pair, since FF gives 255. Both characters must be digits: a good one
// beside a bad one, in either order, still gives -1.
TEST(HexPairValue, TwoDigitsOfEitherCaseOrMinusOne)
{
    struct pair_case {
        char hi;
        char lo;
        int expected;
    };
    // Neighbours in ASCII catch a range that is one too wide: / and : enclose 0 to 9, @ comes
    // before A, G after F and ` before a. The bytes 0xC1 and 0xFF are negative where char is
    // signed.
    const pair_case cases[] = {
        {'0', '0', 0x00},
        {'0', '9', 0x09},
        {'4', '1', 0x41},
        {'9', '0', 0x90},
        {'a', 'B', 0xAB},
        {'C', 'd', 0xCD},
        {'f', 'f', 0xFF},
        {'F', 'F', 0xFF},
        {'0', 'a', 0x0A},
        {'G', '0', -1},
        {'0', 'g', -1},
        {' ', '1', -1},
        {'1', ' ', -1},
        {'1', '\0', -1},
        {'\0', '1', -1},
        {'/', '0', -1},  // the characters on either side of the digit ranges
        {':', '0', -1},
        {'@', '0', -1},
        {'0', '`', -1},
        {'0', 'G', -1},
        {'x', '1', -1},
        {static_cast<char>(0xC1), '1', -1},
        {'1', static_cast<char>(0xFF), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.hi << "' '" << c.lo << "'");
        EXPECT_EQ(hex_pair_value(c.hi, c.lo), c.expected);
    }
}

TEST(ParseHexText, ConvertsPairsAndClosesWithAZeroByte)
{
    struct parse_case {
        const char* text;
        int count;
        std::vector<unsigned char> bytes;  // the converted bytes when count >= 0
    };
    // An odd length is refused, and so is any character that is no digit, even after good pairs as
    // in 41zz. 012 34 has an even length but its second pair is "2 ". An empty text is no error:
    // it gives count 0 and only the closing 0.
    const parse_case cases[] = {
        {"41", 1, {0x41}},
        {"0A", 1, {0x0A}},
        {"0abc", 2, {0x0A, 0xBC}},
        {"ffFF", 2, {0xFF, 0xFF}},
        {"00", 1, {0x00}},
        {"DEADbeef", 4, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"", 0, {}},
        {"4", -1, {}},
        {"abc", -1, {}},
        {"012 34", -1, {}},
        {"4G", -1, {}},
        {"G4", -1, {}},
        {"41zz", -1, {}},
        {"  ", -1, {}},
        {"0x41", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\"");
        unsigned char out[HEX_BYTES_SIZE];
        std::memset(out, UNTOUCHED, sizeof out);
        int count = parse_hex_text(c.text, out);
        EXPECT_EQ(count, c.count);
        // After a refusal the buffer's contents are not checked, so the table promises nothing
        // about them.
        if (count < 0 || c.count < 0)
            continue;
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(out[k], c.bytes[static_cast<std::size_t>(k)]) << "byte " << k;
        // The closing 0 does not tell the length, for 00 converts to a 0 byte as well; only the
        // count does.
        EXPECT_EQ(out[count], 0) << "the closing 0";
        for (int k = count + 1; k < HEX_BYTES_SIZE; ++k)
            EXPECT_EQ(out[k], UNTOUCHED) << "byte " << k;
    }
}

TEST(ParseHexText, FiftyEightDigitsFillTwentyNineBytesAndTheClosingZero)
{
    std::string text;
    // Both digits change with k, so a swapped pair or a byte in the wrong place shows: k = 0 gives
    // "10", k = 1 gives "63" and k = 28 gives "d4".
    for (int k = 0; k < 29; ++k) {
        static const char digits[] = "0123456789abcdef";
        text += digits[(k * 5 + 1) % 16];
        text += digits[(k * 3) % 16];
    }
    ASSERT_EQ(text.size(), 58u);
    // Room for exactly the result and its closing 0: the sanitizer build reports one more.
    auto out = std::make_unique<unsigned char[]>(30);
    ASSERT_EQ(parse_hex_text(text.c_str(), out.get()), 29);
    for (int k = 0; k < 29; ++k)
        EXPECT_EQ(out[static_cast<std::size_t>(k)], ((k * 5 + 1) % 16) * 16 + (k * 3) % 16) << "byte " << k;
    EXPECT_EQ(out[29], 0);
}

TEST(NormaliseHexText, PutsAZeroInFrontOfAnOddCount)
{
    struct normalise_case {
        const char* typed;
        const char* expected;
        bool from_slot;  // the text begins at the 0 slot
    };
    const normalise_case cases[] = {
        {"41", "41", false},
        {"A", "0A", true},
        {"abc", "0abc", true},
        {"12 34", "012 34", true},
        {"ff", "ff", false},
        {"0", "00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The input buffer of the hex search: slot 0 holds the digit 0, the typed line follows.
        char line[LINE_SIZE];
        line[0] = '0';
        // Leaves room for slot 0 in front and the terminator behind, so that strcpy stays inside
        // the line.
        ASSERT_LT(std::strlen(c.typed), static_cast<std::size_t>(LINE_SIZE - 1));
        std::strcpy(line + 1, c.typed);
        // The result points into line and is no copy. With A typed, the line holds 0A and the text
        // begins at slot 0; with 41 typed, it begins one further on. Blanks count as characters,
        // so 12 34 is odd and becomes 012 34.
        const char* text = normalise_hex_text(line);
        EXPECT_EQ(text, c.from_slot ? line : line + 1);
        EXPECT_STREQ(text, c.expected);
        EXPECT_EQ(std::strlen(text) % 2, 0u);
    }
}

TEST(NormaliseHexText, FiftyEightTypedDigitsStayAsTyped)
{
    char line[LINE_SIZE];
    line[0] = '0';
    std::memset(line + 1, 'a', 58);
    // The 58 digits fill slots 1 to 58. Their count is even, so the 0 in slot 0 is left out.
    line[59] = '\0';
    const char* text = normalise_hex_text(line);
    EXPECT_EQ(text, line + 1);
    unsigned char out[HEX_BYTES_SIZE];
    EXPECT_EQ(parse_hex_text(text, out), 29);
}

}  // namespace

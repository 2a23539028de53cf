/*
 * Tests single pages for a needle and turns typed text into bytes or numbers, keeping no state
 * between calls. The two finders search one page from a given start, and next_scan_pos gives the
 * position to load after a miss. Pair conversion and the number parser both rest on hex_digit,
 * whose -1 covers the closing NUL as well, so their loops end there.
 */
#include "search/scan.h"
#include "page/editor_state.h"

#include <cctype>
#include <cstring>

// Magnitudes a signed 64-bit number can have: one more on the negative side.
constexpr std::uint64_t MAGNITUDE_POSITIVE = INT64_MAX;
constexpr std::uint64_t MAGNITUDE_NEGATIVE = std::uint64_t{INT64_MAX} + 1;

int bytes_equal(const unsigned char* a, const unsigned char* b, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        if (a[k] != b[k])
            return 1;
    return 0;
}

int find_text(const unsigned char* page, int len, int start, const unsigned char* text, int n)
{
    if (n <= 0 || start < 0)
        return -1;
    for (int i = start; i <= len - n; ++i)
        if (bytes_equal(page + i, text, static_cast<std::size_t>(n)) == 0)
            return i;
    return -1;
}

int find_bytes(const unsigned char* page, int len, int start, const unsigned char* bytes, int n)
{
    if (n <= 0 || start < 0)
        return -1;
    // A page shorter than n makes len - n negative, so the loop never runs. With n of 1, memcmp
    // compares zero bytes and the first byte decides alone.
    for (int i = start; i <= len - n; ++i)
        if (page[i] == bytes[0] && std::memcmp(page + i + 1, bytes + 1, static_cast<std::size_t>(n - 1)) == 0)
            return i;
    return -1;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int hex_pair_value(char hi, char lo)
{
    int h = hex_digit(hi);
    int l = hex_digit(lo);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

int parse_hex_text(const char* text, unsigned char* bytes)
{
    int count = 0;
    while (*text != '\0') {
        // Rejecting a lone last digit also keeps the step of two from jumping over the NUL. Bytes
        // stored before a failure stay in the buffer.
        if (text[1] == '\0')
            return -1;
        int value = hex_pair_value(text[0], text[1]);
        if (value < 0)
            return -1;
        bytes[count++] = static_cast<unsigned char>(value);
        text += 2;
    }
    bytes[count] = 0;
    return count;
}

const char* normalise_hex_text(const char* line_with_slot)
{
    // The slot's 0 completes the first pair exactly when the typed count is odd.
    return std::strlen(line_with_slot) % 2 == 0 ? line_with_slot : line_with_slot + 1;
}

std::optional<std::int32_t> next_scan_pos(std::int32_t pos, int n)
{
    // For n = 4 the step is 253: offset 252 was the last start with all four bytes in the page, so
    // 253 is the first untested.
    std::int64_t next = std::int64_t{pos} + (PAGE_SIZE + 1 - n);
    if (next > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(next);
}

typed_number parse_typed_number(const char* line)
{
    const char* p = line;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The prefix is skipped only with a digit behind it; "0x" alone reads as 0 and stops at the x.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0)
        p += 2;
    if (hex_digit(*p) < 0)
        return {typed_kind::none, 0};
    // 8000000000000000 is therefore too long without a minus sign, yet accepted with one.
    const std::uint64_t most = negative ? MAGNITUDE_NEGATIVE : MAGNITUDE_POSITIVE;
    std::uint64_t magnitude = 0;
    for (; hex_digit(*p) >= 0; ++p) {
        const auto digit = static_cast<std::uint64_t>(hex_digit(*p));
        // Checked before every step: leading zeros are free, a digit too many is not.
        if (magnitude > (most - digit) / 16)
            return {typed_kind::too_long, 0};
        magnitude = magnitude * 16 + digit;
    }
    if (!negative)
        return {typed_kind::number, static_cast<std::int64_t>(magnitude)};
    // -8000000000000000 has no positive counterpart: its two's complement is the magnitude.
    return {typed_kind::number, static_cast<std::int64_t>(0 - magnitude)};
}

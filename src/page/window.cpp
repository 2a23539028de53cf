#include "page/window.h"
#include "page/page_file.h"
#include "page/position.h"

#include <algorithm>
#include <cctype>

namespace {

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The 32-bit reading of a typed number keeps these as they are: -80000000 to 7FFFFFFF as
// themselves, 80000000 to FFFFFFFF as the negative positions their 32 bits make.
constexpr std::int64_t READING_LOW = -0x80000000LL;  // the lowest number the 32-bit reading takes
constexpr std::int64_t READING_HIGH = 0xFFFFFFFFLL;  // the highest

// Magnitudes a signed 64-bit number can have: one more on the negative side.
constexpr std::uint64_t MAGNITUDE_POSITIVE = INT64_MAX;
constexpr std::uint64_t MAGNITUDE_NEGATIVE = std::uint64_t{INT64_MAX} + 1;

}  // namespace

bool in_reach(const file_reach& reach, std::int64_t offset)
{
    if (offset < reach.start)
        return false;
    // Counted in whole windows from the start, so that nothing here can overflow.
    const std::int64_t last_window = reach.start <= BASE_MAX ? (BASE_MAX - reach.start) / WINDOW_SPAN : 0;
    return (offset - reach.start) / WINDOW_SPAN <= last_window;
}

bool has_byte(const file_reach& reach, std::int64_t offset)
{
    return in_reach(reach, offset) && (!reach.end || offset < *reach.end);
}

window_place place_of(const file_reach& reach, std::int64_t offset)
{
    const std::int64_t base = reach.start + (offset - reach.start) / WINDOW_SPAN * WINDOW_SPAN;
    return {base, static_cast<std::int32_t>(offset - base)};
}

window_place step_on(const file_reach& reach, window_place at, std::int32_t step)
{
    const std::int64_t next = std::int64_t{at.pos} + step;
    if (next <= POS_MAX)
        return {at.base, static_cast<std::int32_t>(next)};
    const std::int64_t offset = window_offset(at.base, next);
    if (has_byte(reach, offset))
        return place_of(reach, offset);
    // Past the end of the file the step stops at the largest position, as in one window.
    return {at.base, step_forward(at.pos, step)};
}

window_place step_before(const file_reach& reach, window_place at, std::int32_t step)
{
    const std::int64_t next = std::int64_t{at.pos} - step;
    if (next >= 0 || at.base <= reach.start)
        return {at.base, step_back(at.pos, step)};
    // The windows before this one hold every offset from the start on.
    return place_of(reach, std::max(window_offset(at.base, next), reach.start));
}

std::optional<window_place> next_window(const file_reach& reach, std::int64_t base)
{
    const std::int64_t offset = window_offset(base, WINDOW_SPAN);
    if (!has_byte(reach, offset))
        return std::nullopt;
    return place_of(reach, offset);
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
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) >= 0)
        p += 2;
    if (digit_value(*p) < 0)
        return {typed_kind::none, 0};
    const std::uint64_t most = negative ? MAGNITUDE_NEGATIVE : MAGNITUDE_POSITIVE;
    std::uint64_t magnitude = 0;
    for (; digit_value(*p) >= 0; ++p) {
        const auto digit = static_cast<std::uint64_t>(digit_value(*p));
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

set_result place_typed(const file_reach& reach, window_place at, const typed_number& typed)
{
    if (typed.kind == typed_kind::none)
        return {set_answer::unchanged, at};
    if (typed.kind == typed_kind::too_long)
        return {set_answer::too_large, at};
    const std::int64_t v = typed.value;
    std::int64_t offset = 0;
    // No window reaches an offset that a 64-bit sum cannot hold.
    const bool overflow = __builtin_add_overflow(at.base, v, &offset);
    if (!overflow && has_byte(reach, offset))
        return {set_answer::placed, place_of(reach, offset)};
    // No byte there: the 32-bit reading, whose negative positions read nothing.
    if (v >= READING_LOW && v <= READING_HIGH)
        return {set_answer::placed, {at.base, static_cast<std::int32_t>(static_cast<std::uint32_t>(v))}};
    if (v < 0)
        return {set_answer::too_negative, at};
    if (!overflow && in_reach(reach, offset))
        return {set_answer::placed, place_of(reach, offset)};
    return {set_answer::too_large, at};
}

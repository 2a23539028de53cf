#include "page/window.h"
#include "page/page_file.h"
#include "page/position.h"

#include <algorithm>

namespace {

// The 32-bit reading of a typed number keeps these as they are: -80000000 to 7FFFFFFF as
// themselves, 80000000 to FFFFFFFF as the negative positions their 32 bits make.
constexpr std::int64_t READING_LOW = -0x80000000LL;  // the lowest number the 32-bit reading takes
constexpr std::int64_t READING_HIGH = 0xFFFFFFFFLL;  // the highest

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

set_result place_typed(const file_reach& reach, window_place at, const typed_number& typed)
{
    if (typed.kind == typed_kind::none)
        return {set_answer::unchanged, at};
    if (typed.kind == typed_kind::too_long)
        return {set_answer::too_large, at};
    const std::int64_t v = typed.value;
    std::int64_t offset = 0;
    // Counted from the start, as a disk tool counts offsets from the start of the disk or
    // of the partition that -b names. No window reaches an offset that a 64-bit sum cannot hold.
    const bool overflow = __builtin_add_overflow(reach.start, v, &offset);
    if (!overflow && has_byte(reach, offset))
        return {set_answer::placed, place_of(reach, offset)};
    // No byte there: the 32-bit reading in the starting window, whose negative positions
    // read nothing.
    if (v >= READING_LOW && v <= READING_HIGH)
        return {set_answer::placed, {reach.start, static_cast<std::int32_t>(static_cast<std::uint32_t>(v))}};
    if (v < 0)
        return {set_answer::too_negative, at};
    if (!overflow && in_reach(reach, offset))
        return {set_answer::placed, place_of(reach, offset)};
    return {set_answer::too_large, at};
}

// The windows of positions over a file that reaches past them, free of the terminal.
//
// A position is signed 32-bit, so one window of positions covers 2 GiB of the file. The
// windows tile the file from the starting base (the offset of -b, or 0) in whole steps of
// WINDOW_SPAN; a command that asks for a byte outside the window moves it to the window
// that holds that byte. Nothing before the starting base is ever reached.
#pragma once

#include <cstdint>
#include <optional>

constexpr std::int64_t BASE_MAX = 0x7FFFFFFF00000000;  // the largest base: base + 7FFFFFFF + a page still fits an off_t
constexpr std::int64_t WINDOW_SPAN = 0x80000000;       // offsets a window covers: positions 0 to 7FFFFFFF

// What the file lets the windows reach.
struct file_reach {
    std::int64_t start = 0;                  // the starting base
    std::optional<std::int64_t> end = {};    // the file's end; none for a device of unknown size, which goes on
};

// A window and a position in it.
struct window_place {
    std::int64_t base;  // the file offset of position 0
    std::int32_t pos;   // the position, from base
};

inline bool operator==(const window_place& a, const window_place& b)
{
    return a.base == b.base && a.pos == b.pos;
}

// Whether some window can hold offset: at or after the start, in a window whose base is
// at most BASE_MAX.
bool in_reach(const file_reach& reach, std::int64_t offset);

// Whether the file has a byte at offset that a window can hold.
bool has_byte(const file_reach& reach, std::int64_t offset);

// The window that holds offset, which must be in reach, and offset's position there.
window_place place_of(const file_reach& reach, std::int64_t offset);

// N and +: the position step bytes on. Where that passes the largest position to a byte
// the file has, the window that holds the byte; otherwise the step stops at the largest
// position.
window_place step_on(const file_reach& reach, window_place at, std::int32_t step);

// P and -: the position step bytes back. Below position 0 of a window past the start, the
// window before (never before the start); in the starting window the step stops at 0.
window_place step_before(const file_reach& reach, window_place at, std::int32_t step);

// The window after the one at base, when the file has a byte there.
std::optional<window_place> next_window(const file_reach& reach, std::int64_t base);

// What the number typed at set position asks for (parse_typed_number, search/scan.h).
enum class typed_kind {
    none,      // no digit: the position stays
    number,    // value holds it
    too_long,  // more than a signed 64-bit number holds
};

struct typed_number {
    typed_kind kind = typed_kind::none;
    std::int64_t value = 0;
};

// Where set position goes.
enum class set_answer {
    unchanged,     // nothing typed: the position stays
    placed,        // place holds the new window and position
    too_negative,  // before the start, and below -80000000: the position stays
    too_large,     // past every window, or too long: the position stays
};

struct set_result {
    set_answer answer;
    window_place place;
};

// The number typed, an offset from the starting base whatever window `at` is in: the
// window that holds the byte where the file has one; otherwise the number's 32-bit reading
// in the starting window for -80000000 to FFFFFFFF, and the window of that offset past the
// end for a larger one. `at` is kept where the position stays.
set_result place_typed(const file_reach& reach, window_place at, const typed_number& typed);

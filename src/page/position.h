// Position arithmetic of the page keys, free of the terminal.
#pragma once

#include <cstdint>

constexpr std::int32_t SCROLL_STEP = 32;   // + and -: two dump rows
constexpr std::int32_t PAGE_STEP = 256;    // N and P: one page
constexpr std::int32_t POS_MAX = INT32_MAX; // + and N stop here; the position is signed 32-bit

// pos moved forward by step; stops at POS_MAX instead of wrapping.
std::int32_t step_forward(std::int32_t pos, std::int32_t step);

// pos moved back by step; any negative result becomes 0.
std::int32_t step_back(std::int32_t pos, std::int32_t step);

// The file address of dump row r of a page at pos, modulo 2^32 as the dump shows it.
std::uint32_t row_address(std::int32_t pos, int r);

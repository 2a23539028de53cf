#include "page/position.h"

std::int32_t step_forward(std::int32_t pos, std::int32_t step)
{
    std::int64_t next = std::int64_t{pos} + step;
    return next > POS_MAX ? POS_MAX : static_cast<std::int32_t>(next);
}

std::int32_t step_back(std::int32_t pos, std::int32_t step)
{
    // Widened so that a position near the lower limit (set with S) cannot overflow.
    std::int64_t next = std::int64_t{pos} - step;
    return next < 0 ? 0 : static_cast<std::int32_t>(next);
}

std::uint32_t row_address(std::int32_t pos, int r)
{
    return static_cast<std::uint32_t>(pos) + static_cast<std::uint32_t>(r * 16);
}

// The position arithmetic of the page keys and of the scan, against 64-bit reference sums.
#include "fuzz_check.h"
#include "page/editor_state.h"
#include "page/position.h"
#include "search/scan.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>

static void check_steps(std::int32_t pos, std::int32_t step)
{
    std::int64_t up = std::int64_t{pos} + step;
    std::int64_t want_up = up > INT32_MAX ? INT32_MAX : up;
    std::int32_t got_up = step_forward(pos, step);
    FUZZ_CHECK(got_up == want_up, "step_forward(%d, %d) = %d, want %lld", pos, step, got_up,
               static_cast<long long>(want_up));

    std::int64_t down = std::int64_t{pos} - step;
    std::int64_t want_down = down < 0 ? 0 : down;
    std::int32_t got_down = step_back(pos, step);
    FUZZ_CHECK(got_down == want_down, "step_back(%d, %d) = %d, want %lld", pos, step, got_down,
               static_cast<long long>(want_down));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    auto pos = in.ConsumeIntegral<std::int32_t>();
    // Steps of the keys, and any other step that is not negative.
    auto step = in.ConsumeIntegralInRange<std::int32_t>(0, INT32_MAX);
    // The count of needle bytes of a scan: 1 up to a whole page.
    int n = in.ConsumeIntegralInRange<int>(1, PAGE_SIZE);
    // Dump rows, and rows far beyond them while r * 16 stays an int.
    int r = in.ConsumeIntegralInRange<int>(-(1 << 27), (1 << 27) - 1);

    check_steps(pos, step);
    check_steps(pos, SCROLL_STEP);
    check_steps(pos, PAGE_STEP);

    std::int64_t next = std::int64_t{pos} + PAGE_SIZE + 1 - n;
    std::optional<std::int32_t> got_next = next_scan_pos(pos, n);
    if (next > INT32_MAX) {
        FUZZ_CHECK(!got_next, "next_scan_pos(%d, %d) = %d, want nothing", pos, n, *got_next);
    } else {
        FUZZ_CHECK(got_next && *got_next == next, "next_scan_pos(%d, %d) = %s%d, want %lld", pos, n,
                   got_next ? "" : "nothing ", got_next ? *got_next : 0, static_cast<long long>(next));
        // Every step moves on, so a scan ends.
        FUZZ_CHECK(*got_next > pos, "next_scan_pos(%d, %d) does not move on", pos, n);
    }

    for (int row : {r, r & 15}) {
        auto want_row = static_cast<std::uint32_t>((std::uint64_t{static_cast<std::uint32_t>(pos)} +
                                                    static_cast<std::uint64_t>(std::int64_t{row} * 16)) &
                                                   0xFFFFFFFFu);
        std::uint32_t got_row = row_address(pos, row);
        FUZZ_CHECK(got_row == want_row, "row_address(%d, %d) = %08X, want %08X", pos, row, got_row, want_row);
    }
    return 0;
}

// hex_pair_value against a table-driven reference, for any two characters.
#include "fuzz_check.h"
#include "search/scan.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Every neighbouring pair of the input is one case.
    for (std::size_t k = 0; k + 1 < size; ++k) {
        char hi = static_cast<char>(data[k]);
        char lo = static_cast<char>(data[k + 1]);
        int h = reference_hex_digit(hi);
        int l = reference_hex_digit(lo);
        int want = h < 0 || l < 0 ? -1 : h * 16 + l;
        int got = hex_pair_value(hi, lo);
        FUZZ_CHECK(got == want, "hex_pair_value(0x%02X, 0x%02X) = %d, want %d", data[k], data[k + 1],
                   got, want);
    }
    return 0;
}

// bytes_equal against memcmp, on buffers of exactly n bytes so that a read past n is caught.
#include "fuzz_check.h"
#include "search/scan.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // Half the cases compare a copy with at most one byte changed, so that equal runs and
    // late differences are common.
    bool copy = in.ConsumeBool();
    std::size_t flip_at = in.ConsumeIntegral<std::uint16_t>();
    std::uint8_t flip = in.ConsumeIntegral<std::uint8_t>();
    std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();

    std::size_t n = copy ? rest.size() : rest.size() / 2;
    auto a = std::make_unique<unsigned char[]>(n);
    auto b = std::make_unique<unsigned char[]>(n);
    for (std::size_t k = 0; k < n; ++k) {
        a[k] = rest[k];
        b[k] = copy ? rest[k] : rest[n + k];
    }
    if (copy && n > 0)
        b[flip_at % n] ^= flip;

    int want = std::memcmp(a.get(), b.get(), n) == 0 ? 0 : 1;
    int got = bytes_equal(a.get(), b.get(), n);
    FUZZ_CHECK(got == want, "bytes_equal over %zu bytes = %d, want %d", n, got, want);
    FUZZ_CHECK(bytes_equal(b.get(), a.get(), n) == want, "bytes_equal is not symmetric over %zu bytes", n);
    FUZZ_CHECK(bytes_equal(a.get(), a.get(), n) == 0, "a buffer differs from itself over %zu bytes", n);
    // Every shorter prefix of equal buffers is equal too.
    if (want == 0 && n > 0)
        FUZZ_CHECK(bytes_equal(a.get(), b.get(), n - 1) == 0, "a prefix of equal buffers differs");
    return 0;
}

// parse_position against strtoull: the same characters converted, the low 32 bits of the
// value read as signed, nothing when no digit could be converted. The line sits in a buffer
// of exactly its length and NUL, so a read past the NUL is caught.
#include "fuzz_check.h"
#include "search/scan.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

// The low 32 bits of the hex digits that end just before end: only the last eight count.
static std::uint32_t low_bits_before(const char* line, const char* end)
{
    const char* first = end;
    while (first > line && end - first < 8 && reference_hex_digit(first[-1]) >= 0)
        --first;
    std::uint32_t value = 0;
    for (const char* p = first; p < end; ++p)
        value = value * 16 + static_cast<std::uint32_t>(reference_hex_digit(*p));
    return value;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string typed(reinterpret_cast<const char*>(data), size);
    typed.resize(std::strlen(typed.c_str()));
    auto line = std::make_unique<char[]>(typed.size() + 1);
    std::memcpy(line.get(), typed.c_str(), typed.size() + 1);

    std::optional<std::int32_t> got = parse_position(line.get());

    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(line.get(), &end, 16);
    bool overflow = errno == ERANGE;
    if (end == line.get()) {
        FUZZ_CHECK(!got, "parse_position(\"%s\") = %d, want nothing", line.get(), got ? *got : 0);
        return 0;
    }
    FUZZ_CHECK(got.has_value(), "parse_position(\"%s\") gave nothing, want a value", line.get());
    std::uint32_t want = 0;
    if (!overflow) {
        want = static_cast<std::uint32_t>(value);
    } else {
        // strtoull saturates; the low 32 bits come from the last eight digits, negated for a '-'.
        const char* p = line.get();
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;
        want = low_bits_before(line.get(), end);
        if (*p == '-')
            want = 0u - want;
    }
    FUZZ_CHECK(static_cast<std::uint32_t>(*got) == want, "parse_position(\"%s\") = %08X, want %08X", line.get(),
               static_cast<std::uint32_t>(*got), want);
    return 0;
}

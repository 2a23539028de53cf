// Shared by the two page-scan targets: one page and one needle from the input, the scan
// checked against a naive reference on the same page and needle.
#pragma once

#include "fuzz_check.h"
#include "page/editor_state.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using page_scan = int (*)(const unsigned char* page, int len, int start, const unsigned char* needle, int n);

// The first i >= start with i + n <= len where needle lies in page, or -1; a negative
// start and an empty needle find nothing.
inline int reference_scan(const unsigned char* page, int len, int start, const unsigned char* needle, int n)
{
    if (n <= 0 || start < 0)
        return -1;
    for (std::int64_t i = start; i + n <= len; ++i) {
        int k = 0;
        while (k < n && page[i + k] == needle[k])
            ++k;
        if (k == n)
            return static_cast<int>(i);
    }
    return -1;
}

inline void check_page_scan(const std::uint8_t* data, std::size_t size, page_scan scan, const char* name)
{
    FuzzedDataProvider in(data, size);
    // page_len is -1 after a failed read, 0 past the end, up to a full page otherwise.
    int len = in.ConsumeIntegralInRange<int>(-2, PAGE_SIZE);
    int start = in.ConsumeIntegralInRange<int>(-4, PAGE_SIZE + 4);
    int n = in.ConsumeIntegralInRange<int>(-2, PAGE_SIZE + 2);
    // A small alphabet makes near matches common.
    static const unsigned char masks[] = {0xFF, 0x01, 0x03, 0x0F};
    unsigned char mask = masks[in.ConsumeIntegralInRange<int>(0, 3)];
    bool from_page = in.ConsumeBool();
    int take_at = in.ConsumeIntegralInRange<int>(0, PAGE_SIZE - 1);
    int flip_at = in.ConsumeIntegralInRange<int>(0, PAGE_SIZE + 2);
    unsigned char flip = in.ConsumeIntegral<unsigned char>();

    // The page lives in a buffer of PAGE_SIZE like page_buf; only its first len bytes count.
    auto page = std::make_unique<unsigned char[]>(PAGE_SIZE);
    std::vector<std::uint8_t> page_bytes = in.ConsumeBytes<std::uint8_t>(PAGE_SIZE);
    for (int k = 0; k < PAGE_SIZE; ++k)
        page[k] = static_cast<unsigned char>(k < static_cast<int>(page_bytes.size()) ? page_bytes[k] & mask : 0);

    // The needle in a buffer of exactly n bytes: taken from the page (perhaps with one byte
    // changed) or from the input.
    int room = std::max(n, 0);
    auto needle = std::make_unique<unsigned char[]>(static_cast<std::size_t>(room));
    std::vector<std::uint8_t> needle_bytes = in.ConsumeBytes<std::uint8_t>(static_cast<std::size_t>(room));
    for (int k = 0; k < room; ++k) {
        if (from_page)
            needle[k] = page[(take_at + k) % PAGE_SIZE];
        else
            needle[k] = static_cast<unsigned char>(k < static_cast<int>(needle_bytes.size()) ? needle_bytes[k] & mask : 0);
    }
    if (flip_at < room)
        needle[flip_at] ^= flip;

    int want = reference_scan(page.get(), len, start, needle.get(), n);
    // What lies past len must not matter: once the rest of the buffer is filled with copies of
    // the needle, once with their complement.
    int used = std::clamp(len, 0, PAGE_SIZE);
    for (int round = 0; round < 2; ++round) {
        for (int k = used; k < PAGE_SIZE; ++k) {
            unsigned char b = room > 0 ? needle[(k - used) % room] : 0;
            page[k] = round == 0 ? b : static_cast<unsigned char>(~b);
        }
        int got = scan(page.get(), len, start, needle.get(), n);
        FUZZ_CHECK(got == want, "%s(len %d, start %d, n %d) = %d, want %d", name, len, start, n, got, want);
    }
}

// Shared by the fuzz targets: stop the run, loudly, on a disagreement with the reference.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, ...)                                                      \
    do {                                                                           \
        if (!(cond)) {                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, \
                         #cond);                                                   \
            std::fprintf(stderr, __VA_ARGS__);                                     \
            std::fputc('\n', stderr);                                              \
            std::abort();                                                          \
        }                                                                          \
    } while (0)

// The value of a hex digit of either case, found by a different route than the program's.
inline int reference_hex_digit(char c)
{
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    for (int k = 0; k < 16; ++k)
        if (lower[k] == c || upper[k] == c)
            return k;
    return -1;
}

// parse_typed_number against strtoll: the same characters converted, the value whole,
// too long where strtoll finds it out of range, nothing when no digit could be converted.
// The line sits in a buffer of exactly its length and NUL, so a read past the NUL is caught.
#include "fuzz_check.h"
#include "page/window.h"
#include "search/scan.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string typed(reinterpret_cast<const char*>(data), size);
    typed.resize(std::strlen(typed.c_str()));
    auto line = std::make_unique<char[]>(typed.size() + 1);
    std::memcpy(line.get(), typed.c_str(), typed.size() + 1);

    const typed_number got = parse_typed_number(line.get());

    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(line.get(), &end, 16);
    if (end == line.get()) {
        FUZZ_CHECK(got.kind == typed_kind::none, "parse_typed_number(\"%s\") gave a number, want nothing",
                   line.get());
        return 0;
    }
    if (errno == ERANGE) {
        FUZZ_CHECK(got.kind == typed_kind::too_long, "parse_typed_number(\"%s\") is not too long", line.get());
        return 0;
    }
    FUZZ_CHECK(got.kind == typed_kind::number, "parse_typed_number(\"%s\") gave no number", line.get());
    FUZZ_CHECK(got.value == value, "parse_typed_number(\"%s\") = %llX, want %llX", line.get(),
               static_cast<unsigned long long>(got.value), static_cast<unsigned long long>(value));
    return 0;
}

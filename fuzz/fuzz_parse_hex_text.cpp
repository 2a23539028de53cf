// parse_hex_text, on its own and after normalise_hex_text as the hex search calls them,
// against a reference decoder. Buffers are sized exactly, so a read past the text's NUL
// or a write past the room the result needs is caught by AddressSanitizer.
#include "fuzz_check.h"
#include "search/scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// The count of bytes in text, or -1; fills want with them.
static int reference_parse(const std::string& text, std::string& want)
{
    want.clear();
    if (text.size() % 2 != 0)
        return -1;
    for (std::size_t k = 0; k < text.size(); k += 2) {
        int hi = reference_hex_digit(text[k]);
        int lo = reference_hex_digit(text[k + 1]);
        if (hi < 0 || lo < 0)
            return -1;
        want.push_back(static_cast<char>(hi * 16 + lo));
    }
    return static_cast<int>(want.size());
}

static void check_parse(const char* text, unsigned char* bytes, std::size_t room)
{
    std::string want;
    int want_count = reference_parse(text, want);
    // Not zero, so that a missing closing 0 shows.
    std::memset(bytes, 0xA5, room);
    int got = parse_hex_text(text, bytes);
    FUZZ_CHECK(got == want_count, "parse_hex_text(\"%s\") = %d, want %d", text, got, want_count);
    if (got < 0)
        return;
    FUZZ_CHECK(static_cast<std::size_t>(got) < room, "%d bytes and the closing 0 overflow %zu", got, room);
    FUZZ_CHECK(std::memcmp(bytes, want.data(), want.size()) == 0, "parse_hex_text(\"%s\"): wrong bytes", text);
    FUZZ_CHECK(bytes[got] == 0, "parse_hex_text(\"%s\"): no closing 0", text);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The typed text: the input up to its first NUL.
    std::string typed(reinterpret_cast<const char*>(data), size);
    typed.resize(std::strlen(typed.c_str()));

    // Alone: a text of any length, into exactly the room its result needs.
    {
        auto text = std::make_unique<char[]>(typed.size() + 1);
        std::memcpy(text.get(), typed.c_str(), typed.size() + 1);
        std::size_t room = typed.size() / 2 + 1;
        auto bytes = std::make_unique<unsigned char[]>(room);
        check_parse(text.get(), bytes.get(), room);
    }

    // As the hex search has it: a line of at most LINE_SIZE - 2 typed characters after the
    // slot that holds '0', converted into a buffer of HEX_BYTES_SIZE.
    if (typed.size() <= static_cast<std::size_t>(LINE_SIZE - 2)) {
        std::size_t line_size = typed.size() + 2;
        auto line = std::make_unique<char[]>(line_size);
        line[0] = '0';
        std::memcpy(line.get() + 1, typed.c_str(), typed.size() + 1);
        const char* text = normalise_hex_text(line.get());
        // An odd count of typed characters gets the 0 in front; an even count goes as typed.
        const char* want = typed.size() % 2 != 0 ? line.get() : line.get() + 1;
        FUZZ_CHECK(text == want, "normalise_hex_text(\"0%s\") picked offset %td", typed.c_str(),
                   text - line.get());
        FUZZ_CHECK(std::strlen(text) % 2 == 0, "normalise_hex_text left an odd count");
        auto bytes = std::make_unique<unsigned char[]>(HEX_BYTES_SIZE);
        check_parse(text, bytes.get(), HEX_BYTES_SIZE);
    }
    return 0;
}

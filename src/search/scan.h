// Comparison, page scans and conversions of the searches and of set position,
// free of the terminal.
#pragma once

#include "page/window.h"

#include <cstddef>
#include <cstdint>
#include <optional>

constexpr int LINE_SIZE = 60;      // line buffers of the prompts, NUL included
constexpr int HEX_BYTES_SIZE = 32; // converted hex text: up to 29 bytes and a closing 0

// 0 when the first n bytes of a and b are equal, 1 at the first difference.
int bytes_equal(const unsigned char* a, const unsigned char* b, std::size_t n);

// The first offset i >= start with i + n <= len where text occurs in page, or -1.
// Only the len bytes the page really holds can take part in a match.
int find_text(const unsigned char* page, int len, int start, const unsigned char* text, int n);

// The same scan for the hex search: the first byte decides before the rest is compared.
int find_bytes(const unsigned char* page, int len, int start, const unsigned char* bytes, int n);

// The value of one hex digit of either case, or -1.
int hex_digit(char c);

// 16 x hi + lo for two hex digits of either case, or -1.
int hex_pair_value(char hi, char lo);

// Converts pairs of hex digits into bytes and a closing 0 byte; returns the count, or -1
// for an odd length or a character that is no hex digit. bytes needs room for the
// result plus one.
int parse_hex_text(const char* text, unsigned char* bytes);

// The text the hex search converts: the typed line, with a 0 put in front of an odd count.
// line_with_slot is the input buffer whose slot 0 holds the digit 0.
const char* normalise_hex_text(const char* line_with_slot);

// The start of the page after one that was scanned for a text of n bytes, 257 - n further
// on so that pages overlap by n - 1 bytes; empty when it would pass the largest position.
std::optional<std::int32_t> next_scan_pos(std::int32_t pos, int n);

// The number typed at set position: white space skipped, an optional sign, an optional
// 0x, hex digits of either case up to the first other character, read whole as a signed
// 64-bit number.
typed_number parse_typed_number(const char* line);

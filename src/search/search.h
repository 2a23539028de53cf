// The searches and set position.
#pragma once

#include <cstdint>

void search_text();
void search_hex();
void set_position();

// Compares one page for the scan: the offset of a match at or after start within the
// first len bytes of page, or -1.
using page_matcher = int (*)(const unsigned char* page, int len, int start,
                             const unsigned char* needle, int n);

// Steps through the file from the page in the buffer, pages 257 - n apart, until a
// match or the end of the file, leaving file_pos at the match or where the scan ended.
// Returns true on a match.
bool scan_pages(page_matcher match, const unsigned char* needle, int n, int start);

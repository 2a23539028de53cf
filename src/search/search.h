// The searches and set position.
#pragma once

#include "search/scan_file.h"

#include <cstdint>

void search_text();
void search_hex();
void set_position();

// Whether the page shown is the one where the last search stopped at its window's end:
// the search from there starts at its first byte, which no search has tested yet.
bool search_resumes_here();

// Steps through the file from the page in the buffer, pages 257 - n apart, until a
// match or the end of the file, leaving file_pos at the match or where the scan ended.
// One that ends at the largest position moves the page to the next window, where the
// file goes on, and says so on the message row.
scan_end scan_pages(page_matcher match, const unsigned char* needle, int n, int start);

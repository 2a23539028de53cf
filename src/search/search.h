// The searches and set position.
#pragma once

#include "search/scan_file.h"

#include <cstdint>

void search_text();
void search_hex();
void set_position();

// Steps through the file from the page in the buffer, pages 257 - n apart, until a
// match or the end of the file, leaving file_pos at the match or where the scan ended.
// One that ends at the largest position says so on the message row.
scan_end scan_pages(page_matcher match, const unsigned char* needle, int n, int start);

// The searches and set position.
#pragma once

#include "search/scan_file.h"

#include <cstdint>

void search_text();
void search_hex();
void set_position();

// The two searches: each has its own key in the message of a stop.
enum class search_kind { text, hex };

// Where a search of this kind starts in the page shown: the repeat (an empty line) of a
// search that the interrupt key stopped goes on where it stopped, on the page where it
// stopped and only there, as long as no other search started since; any other search
// starts at rule_start, its own rule's.
int search_start(search_kind kind, bool repeat, int rule_start);

// Whether the interrupt key came while a search runs: a read of the file that a signal
// cut short is then given up, and the search stops.
bool search_interrupted();

// Steps through the file from the page in the buffer, pages 257 - n apart, window after
// window, until a match, the end of the file or the interrupt key, leaving file_pos at
// the match or where the scan ended. One stopped by the interrupt key shows the page it
// reached and says so on the message row.
scan_end scan_pages(search_kind kind, page_matcher match, const unsigned char* needle, int n, int start);

// The hex search's page scan against a naive reference.
#include "page_scan_check.h"
#include "search/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check_page_scan(data, size, find_bytes, "find_bytes");
    return 0;
}

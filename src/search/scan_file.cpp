#include "search/scan_file.h"
#include "search/scan.h"

#include <algorithm>
#include <array>
#include <cstring>

// Why the block reads give the answer of the page steps.
//
// The pages of a search start 257 - n bytes apart, so each overlaps the next by n - 1
// bytes, and a page of 256 bytes tests exactly the starts at its offsets 0 to 256 - n:
// every start position from the first page after the one in the buffer onward falls in
// exactly one page and is tested there exactly once, with all n of its bytes inside that
// page. As long as the pages are whole, stepping through them therefore asks the same as
// one pass over the file's bytes: where does the needle first occur from the first page
// start on? The block reads answer that at memory speed; each block keeps the last n - 1
// bytes of the one before, so an occurrence across a block end is seen whole, and every
// start is tested once there too.
//
// Only the pages near the end of that answer differ: a short page, the end of the file, a
// read that fails, the largest position. So the block reads never decide the outcome; they
// only pass over the pages that were read whole and hold no match, and the page steps go
// on from the last whole page before the match or the end, loading the few pages left one
// by one. That page is loaded whole, so the page buffer and the count come out as the
// page steps leave them, and what happens at the end is the page rule's own doing. (A
// source that hands out short reads in the middle of the file may leave other stale bytes
// past the count than the page steps would; nothing shows, writes or compares those.)
//
// A hole of a file reads as zeros, so where the needle holds a byte other than 0 no match
// lies wholly inside one. The block reads then ask where the data lies, once for each
// stretch of it, and read only the data; of a hole they take the first n - 1 bytes and the
// last n - 1 as the zeros they are, so that a match that runs into a hole or out of one is
// seen as a read of every byte would see it. Where the file cannot tell, every byte is read.

namespace {

// A read lands at the same offset in a page of memory as its first byte has in a page of
// the file: where the copy's destination runs a few bytes ahead of its source in their
// pages, the kernel copies the page cache some four times slower.
constexpr std::size_t READ_ALIGN = 4096;

// The block and, before it, the last n - 1 bytes of the block before: room for those in
// front of the block wherever in its first page the block lands.
alignas(READ_ALIGN) unsigned char block_buf[2 * READ_ALIGN + SEARCH_BLOCK];

// Candidates found by memchr that fail the rest of the comparison, allowed for every so
// many bytes scanned before the scan looks for a rarer byte or gives the rest to memmem.
constexpr std::ptrdiff_t FALSE_START_SPACING = 64;  // bytes scanned per allowed false start
constexpr std::ptrdiff_t FALSE_START_GRACE = 16;    // false starts allowed at once
constexpr std::size_t RARITY_SAMPLE = 4096;         // bytes counted to choose a rarer byte

// The page starts of one search: first, first + step, ... up to last, the last one not
// past the largest position.
struct page_lattice {
    std::int64_t first;
    std::int64_t step;
    std::int64_t last;
};

page_lattice lattice_from(std::int32_t first, int n)
{
    std::int64_t step = PAGE_SIZE + 1 - n;
    return {first, step, first + (INT32_MAX - std::int64_t{first}) / step * step};
}

// The last page start at or before pos, but no earlier than the first.
std::int32_t page_at_or_before(const page_lattice& pages, std::int64_t pos)
{
    pos = std::min(pos, pages.last);
    if (pos <= pages.first)
        return static_cast<std::int32_t>(pages.first);
    return static_cast<std::int32_t>(pages.first + (pos - pages.first) / pages.step * pages.step);
}

constexpr std::int64_t TOO_COMMON = -2;  // scan_on_byte: its byte stops memchr too often

// Tests the starts from `from` on in the len bytes of data, each candidate found by
// memchr for the needle's byte at offset k. Returns the first match, -1 when there is
// none, or TOO_COMMON when that byte proves common here; `from` is then the first start
// not yet tested.
std::int64_t scan_on_byte(const unsigned char* data, std::size_t len, const unsigned char* needle,
                          std::size_t need, std::size_t k, std::size_t& from)
{
    const unsigned char* starts_end = data + (len - need) + 1;  // one past the last start
    const unsigned char* began = data + from;
    const unsigned char* c = began;
    std::ptrdiff_t false_starts = 0;
    while (c < starts_end) {
        const auto* hit = static_cast<const unsigned char*>(
            std::memchr(c + k, needle[k], static_cast<std::size_t>(starts_end - c)));
        if (hit == nullptr)
            return -1;
        c = hit - k;
        if (std::memcmp(c, needle, need) == 0)
            return c - data;
        ++c;
        if (++false_starts > (c - began) / FALSE_START_SPACING + FALSE_START_GRACE) {
            from = static_cast<std::size_t>(c - data);
            return TOO_COMMON;
        }
    }
    return -1;
}

// The offset in the needle of its byte that occurs least often in the sample.
std::size_t rarest_needle_byte(const unsigned char* sample, std::size_t len, const unsigned char* needle,
                               std::size_t need, std::size_t& count)
{
    std::array<std::size_t, 256> seen{};
    for (std::size_t i = 0; i < len; ++i)
        ++seen[sample[i]];
    std::size_t best = 0;
    for (std::size_t k = 1; k < need; ++k)
        if (seen[needle[k]] < seen[needle[best]])
            best = k;
    count = seen[needle[best]];
    return best;
}

// Whether the needle holds a byte other than 0: only then can no match lie wholly in a hole.
bool has_nonzero_byte(const unsigned char* needle, int n)
{
    return std::any_of(needle, needle + n, [](unsigned char b) { return b != 0; });
}

// The bytes of the file the block reads hold in block_buf: the last n - 1 of those before,
// then the new ones.
struct held_bytes {
    unsigned char* data;  // the first of them in block_buf
    std::int64_t pos;     // its position
    std::size_t held;     // bytes held
    std::int64_t end;     // the position just past them
};

// Moves the bytes held to just before the place where the next read lands, at file offset
// offset, and returns that place (see READ_ALIGN).
unsigned char* place_for_read(held_bytes& b, std::int64_t offset)
{
    unsigned char* at = block_buf + READ_ALIGN + static_cast<std::size_t>(offset) % READ_ALIGN;
    std::memmove(at - b.held, b.data, b.held);
    b.data = at - b.held;
    return at;
}

}  // namespace

std::int64_t find_in_block(const unsigned char* data, std::size_t len, const unsigned char* needle, int n)
{
    auto need = static_cast<std::size_t>(n);
    if (n < 1 || len < need)
        return -1;
    std::size_t from = 0;
    std::int64_t found = scan_on_byte(data, len, needle, need, 0, from);
    if (found != TOO_COMMON)
        return found;
    // The first byte is common here (zeros before 01 in a disk image, say): memchr goes on
    // with the needle's byte that is rarest in the next stretch of the block.
    std::size_t count = 0;
    std::size_t k = rarest_needle_byte(data + from, std::min(len - from, RARITY_SAMPLE), needle, need, count);
    if (count < RARITY_SAMPLE / FALSE_START_SPACING) {
        found = scan_on_byte(data, len, needle, need, k, from);
        if (found != TOO_COMMON)
            return found;
    }
    // Every byte of the needle is common: memmem's algorithm does not depend on them.
    const void* at = memmem(data + from, len - from, needle, need);
    return at == nullptr ? -1 : static_cast<const unsigned char*>(at) - data;
}

namespace {

// After new bytes came in: the position of the first match among the bytes held, or -1;
// then only the last n - 1 are kept, for a match that runs on into the next bytes.
std::int64_t scan_and_keep(held_bytes& b, const unsigned char* needle, int n)
{
    const std::int64_t at = find_in_block(b.data, b.held, needle, n);
    if (at >= 0)
        return b.pos + at;
    const std::size_t keep = std::min(b.held, static_cast<std::size_t>(n - 1));
    std::memmove(b.data, b.data + b.held - keep, keep);
    b.held = keep;
    b.pos = b.end - static_cast<std::int64_t>(keep);
    return -1;
}

// Takes the hole from b.end to hole_end as the zeros it holds, without reading it: its
// first n - 1 bytes, for a match that runs into it from the bytes before; its last n - 1,
// for one that runs out of it into the data after. No match lies wholly inside, as the
// needle holds a byte other than 0. The position of a match, or -1.
std::int64_t pass_hole(held_bytes& b, std::int64_t hole_end, const unsigned char* needle, int n)
{
    const auto first_zeros = static_cast<std::size_t>(std::min<std::int64_t>(hole_end - b.end, n - 1));
    std::memset(b.data + b.held, 0, first_zeros);
    b.held += first_zeros;
    b.end += static_cast<std::int64_t>(first_zeros);
    const std::int64_t at = scan_and_keep(b, needle, n);
    if (at >= 0)
        return at;
    // The bytes kept are zeros, the last n - 1 of the hole once it is longer than that.
    b.end = hole_end;
    b.pos = hole_end - static_cast<std::int64_t>(b.held);
    return -1;
}

// Whether the stop check asks for the end. Only a read that failed can have been given up
// for it: one that gave no bytes is the end of the file.
bool stop_asked(const block_scan* blocks)
{
    return blocks != nullptr && blocks->stop != nullptr && blocks->stop();
}

}  // namespace

cleared_pages pass_clear_pages(const block_scan& blocks, std::int32_t first, const unsigned char* needle, int n)
{
    // No page can be read before the start of the file, and no step is made for a needle
    // that a page cannot hold.
    if (first < 0 || n < 1 || n > PAGE_SIZE)
        return {first, false};
    const page_lattice pages = lattice_from(first, n);
    const std::int64_t limit = pages.last + PAGE_SIZE;  // no page reaches further
    const auto block = std::int64_t{std::clamp(blocks.block_size, 1, SEARCH_BLOCK)};
    // Zeros all through a needle would match inside a hole: then every byte is read.
    data_finder data = has_nonzero_byte(needle, n) ? blocks.data : nullptr;
    std::int64_t data_end = first;  // the end of the data known to lie ahead; asked again there
    held_bytes b{block_buf + READ_ALIGN, first, 0, first};
    for (;;) {
        const std::int32_t reached = page_at_or_before(pages, b.end - PAGE_SIZE);
        // Once for every block: the progress display, and the place for anything else that
        // must be looked at while a long search runs.
        if (blocks.progress != nullptr)
            blocks.progress(reached);
        if (stop_asked(&blocks))
            return {reached, true};
        if (data != nullptr && b.end >= data_end && b.end < limit) {
            const data_extent e = data(blocks.fd, window_offset(blocks.base, b.end));
            const std::int64_t data_start = e.start - blocks.base;
            data_end = e.end - blocks.base;
            // A file that cannot tell, or one that changed under the search (data that ends
            // before it begins): from here on every byte is read.
            if (!e.known || data_end <= b.end) {
                data = nullptr;
            } else if (data_start > b.end) {
                const std::int64_t at = pass_hole(b, std::min(data_start, limit), needle, n);
                if (at >= 0)
                    return {page_at_or_before(pages, std::min(at, b.end - PAGE_SIZE)), false};
                continue;
            }
        }
        std::int64_t want = std::min(block, limit - b.end);
        if (data != nullptr)
            want = std::min(want, data_end - b.end);
        if (want <= 0)
            break;
        const std::int64_t offset = window_offset(blocks.base, b.end);
        ssize_t got = blocks.read(blocks.fd, place_for_read(b, offset), static_cast<std::size_t>(want), offset);
        // The end of the file or a read that fails; the page steps see which, and where.
        // A read with fewer bytes than asked is taken as it comes, and the next one goes on
        // after them: only a read with none ends the file, so a device that hands out less
        // than a block at a time is still read through.
        if (got <= 0)
            break;
        b.held += static_cast<std::size_t>(got);
        b.end += got;
        const std::int64_t at = scan_and_keep(b, needle, n);
        if (at >= 0)
            return {page_at_or_before(pages, std::min(at, b.end - PAGE_SIZE)), false};
    }
    return {page_at_or_before(pages, b.end - PAGE_SIZE), false};
}

scan_end scan_file(editor_state& st, page_loader load, page_matcher match,
                   const unsigned char* needle, int n, int start, const block_scan* blocks)
{
    // With no bytes in the buffer (nothing loaded yet, or a load that failed) the scan
    // starts from a fresh read, so that nothing at the position is passed over.
    if (st.page_len <= 0) {
        const int got = load(st, false);
        if (got <= 0)
            return got < 0 && stop_asked(blocks) ? scan_end::stopped_at_start : scan_end::no_bytes;
    }
    int i = start;
    for (;;) {
        int found = match(st.page_buf, st.page_len, i, needle, n);
        // A match at a byte beyond the largest position could not be shown: none is taken.
        if (found >= 0 && std::int64_t{st.file_pos} + found <= INT32_MAX) {
            st.file_pos += found;
            // Loaded again, and shown, so that the status shows the match.
            load(st, false);
            return scan_end::match;
        }
        auto next = next_scan_pos(st.file_pos, n);
        // Only a page with bytes gets here: the file may well go on past the window.
        if (!next)
            return scan_end::window_end;
        const cleared_pages passed =
            blocks != nullptr ? pass_clear_pages(*blocks, *next, needle, n) : cleared_pages{*next, false};
        st.file_pos = passed.next;
        i = 0;
        if (passed.stopped || stop_asked(blocks))
            return scan_end::stopped;
        // The end of the file, a failed read and a position that cannot be read all end it.
        const int got = load(st, true);
        if (got <= 0)
            return got < 0 && stop_asked(blocks) ? scan_end::stopped : scan_end::no_bytes;
    }
}

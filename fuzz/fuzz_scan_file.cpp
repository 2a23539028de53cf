// The searches' block reads against the page steps alone, on a file in memory made from
// the input: the same outcome, position, page count and page buffer, the last load at the
// same page, and no more loads. With holes, the block reads are told that the runs of
// zeros are holes, as a file system tells of a sparse file, and pass over them; the page
// steps read every byte. The input is a header of HEADER_SIZE bytes and then the
// file's bytes:
//   0      n - 1 (mod 59)
//   1      flags: 1 start one byte on, 2 needle cut from the file, 4 page edited,
//          8 file near the largest position, 16 a failing place, 32 short reads,
//          64 the runs of zeros are holes the block reads are told of, 128 only
//          runs of 64 zeros and more
//   2      alphabet: the file's and needle's bytes are masked with one of 0xFF 01 03 0F
//   3-4    where the search starts, from 300 bytes before the file's bytes on
//   5-6    block size - 1 (mod 4096); FFFF: the program's own
//   7-8    holes after the file's bytes (mod 1024)
//   9-10   where the needle is cut from, or the bytes of a needle of two
//   11-12  the page count when edited, -1 to 256; the edit's offset
//   13-14  the failing place, from the start on; the short reads' size
//   15     how far below 7FFFFFFF the bytes start near the top, in 16s
#include "fuzz_check.h"
#include "page/editor_state.h"
#include "page/page_file.h"
#include "search/scan.h"
#include "search/scan_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t HEADER_SIZE = 16;
constexpr std::size_t MOST_BYTES = 6000;  // the file's bytes taken from the input

struct fault_model {
    std::int64_t bad_at = -1;
    std::int64_t clip = 0;
};

fault_model faults;

ssize_t faulty_read(int fd, unsigned char* buf, std::size_t len, std::int64_t pos)
{
    if (faults.bad_at >= 0 && pos <= faults.bad_at && faults.bad_at < pos + static_cast<std::int64_t>(len)) {
        errno = EIO;
        return -1;
    }
    if (faults.clip > 0)
        len = std::min<std::size_t>(len, static_cast<std::size_t>(faults.clip - pos % faults.clip));
    return read_block_at(fd, buf, len, pos);
}

int load_count = 0;
std::int32_t last_load_pos = 0;
bool last_load_passing = false;

int test_load(editor_state& st, bool passing)
{
    ++load_count;
    last_load_pos = st.file_pos;
    last_load_passing = passing;
    if (faults.bad_at < 0 && faults.clip == 0) {
        st.page_len = read_page_at(st.file_fd, st.file_pos, st.page_buf);
    } else if (st.file_pos < 0) {
        st.page_len = 0;
    } else {
        ssize_t got = faulty_read(st.file_fd, st.page_buf, PAGE_SIZE, st.file_pos);
        st.page_len = got < 0 ? -1 : static_cast<int>(got);
    }
    return st.page_len;
}

std::int64_t last_progress = -1;
std::int64_t progress_from = 0;
std::int64_t progress_step = 1;

void check_progress(std::int32_t page_start)
{
    FUZZ_CHECK(page_start > progress_from && (page_start - progress_from) % progress_step == 0,
               "progress at %d is no page start after %lld", page_start, static_cast<long long>(progress_from));
    FUZZ_CHECK(page_start >= last_progress, "progress went back from %lld to %d",
               static_cast<long long>(last_progress), page_start);
    last_progress = page_start;
}

// The holes of the file as the block reads are told of them: the runs of zeros of at least
// so many bytes, before, in and after the file's bytes; data between them.
struct data_run {
    std::int64_t start;
    std::int64_t end;
};

std::vector<data_run> data_runs;
std::int64_t data_file_size = 0;

void find_data_runs(const std::vector<unsigned char>& content, std::int64_t base, std::int64_t size,
                    std::size_t shortest_hole)
{
    data_runs.clear();
    data_file_size = size;
    // Zeros at either end of the bytes run on into the holes around them.
    std::vector<bool> hole(content.size(), false);
    for (std::size_t k = 0; k < content.size();) {
        std::size_t end = k;
        while (end < content.size() && content[end] == 0)
            ++end;
        if (end > k && (end - k >= shortest_hole || k == 0 || end == content.size()))
            std::fill(hole.begin() + static_cast<std::ptrdiff_t>(k), hole.begin() + static_cast<std::ptrdiff_t>(end),
                      true);
        k = end > k ? end : k + 1;
    }
    for (std::size_t k = 0; k < content.size();) {
        std::size_t end = k;
        while (end < content.size() && !hole[end])
            ++end;
        if (end > k)
            data_runs.push_back({base + static_cast<std::int64_t>(k), base + static_cast<std::int64_t>(end)});
        k = end > k ? end : k + 1;
    }
}

data_extent told_data(int /*fd*/, std::int64_t pos)
{
    for (const data_run& r : data_runs)
        if (r.end > pos)
            return {true, std::max(r.start, pos), r.end};
    return {true, data_file_size, data_file_size};
}

unsigned u16(const std::uint8_t* p)
{
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

struct run_result {
    scan_end end;
    editor_state st;
    int loads;
    std::int32_t last_pos;
    bool last_passing;
};

run_result run(const editor_state& first, const unsigned char* needle, int n, int start, const block_scan* blocks)
{
    run_result r{};
    r.st = first;
    load_count = 0;
    last_progress = -1;
    r.end = scan_file(r.st, test_load, find_bytes, needle, n, start, blocks);
    r.loads = load_count;
    r.last_pos = last_load_pos;
    r.last_passing = last_load_passing;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int fd = memfd_create("tav-fuzz-scan", MFD_CLOEXEC);
    if (size < HEADER_SIZE || fd < 0)
        return 0;
    const std::uint8_t* h = data;
    const int n = 1 + h[0] % 59;
    const unsigned flags = h[1];
    static const unsigned char masks[] = {0xFF, 0x01, 0x03, 0x0F};
    const unsigned char mask = masks[h[2] % 4];

    std::vector<unsigned char> content(data + HEADER_SIZE, data + std::min(size, HEADER_SIZE + MOST_BYTES));
    for (auto& b : content)
        b &= mask;
    const auto len = static_cast<std::int64_t>(content.size());
    const std::int64_t base = (flags & 8) != 0 ? INT32_MAX - 16 * std::int64_t{h[15]} : 0;
    const std::int64_t file_size = base + len + u16(h + 7) % 1024;
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, file_size) != 0)
        return 0;
    if (len > 0 && pwrite(fd, content.data(), content.size(), base) != len)
        return 0;

    std::int64_t pos = base - 300 + u16(h + 3) % (len + 600);
    pos = std::clamp<std::int64_t>(pos, INT32_MIN, INT32_MAX);

    // The needle: cut from the file's bytes, or two bytes from the header.
    std::vector<unsigned char> needle(static_cast<std::size_t>(n));
    unsigned cut = u16(h + 9);
    for (int k = 0; k < n; ++k) {
        if ((flags & 2) != 0 && len > 0)
            needle[static_cast<std::size_t>(k)] = content[(cut + static_cast<unsigned>(k)) % content.size()];
        else
            needle[static_cast<std::size_t>(k)] = static_cast<unsigned char>(h[9 + k % 2] & mask);
    }

    // The first page: as loaded at pos, or edited, with some count.
    editor_state first{};
    first.file_fd = fd;
    first.file_pos = static_cast<std::int32_t>(pos);
    first.page_len = read_page_at(fd, first.file_pos, first.page_buf);
    if ((flags & 4) != 0) {
        first.page_len = static_cast<int>(h[11] % 258) - 1;
        int at = h[12];
        for (int k = 0; k < n && at + k < PAGE_SIZE; ++k)
            first.page_buf[at + k] = needle[static_cast<std::size_t>(k)];
    }

    faults = {};
    if ((flags & 16) != 0)
        faults.bad_at = std::max<std::int64_t>(pos, 0) + u16(h + 13) % (len + 300);
    if ((flags & 32) != 0)
        faults.clip = 1 + h[14] * 3;

    unsigned block_code = u16(h + 5);
    const int block_size = block_code == 0xFFFF ? SEARCH_BLOCK : 1 + static_cast<int>(block_code % 4096);
    if ((flags & 64) != 0) {
        find_data_runs(content, base, file_size, (flags & 128) != 0 ? 64 : 1);
        // A hole has no place on the disk that could fail: only data can.
        if (std::none_of(data_runs.begin(), data_runs.end(),
                         [](const data_run& r) { return r.start <= faults.bad_at && faults.bad_at < r.end; }))
            faults.bad_at = -1;
    }
    const block_scan blocks{fd, faulty_read, check_progress, block_size, 0, (flags & 64) != 0 ? told_data : nullptr};
    const int start = (flags & 1) != 0 ? 1 : 0;
    progress_from = pos;
    progress_step = PAGE_SIZE + 1 - n;

    run_result want = run(first, needle.data(), n, start, nullptr);
    run_result got = run(first, needle.data(), n, start, &blocks);

    FUZZ_CHECK(got.end == want.end, "end %d, want %d", static_cast<int>(got.end), static_cast<int>(want.end));
    FUZZ_CHECK(got.end != scan_end::window_end || got.st.page_len > 0, "the window's end on a page of %d bytes",
               got.st.page_len);
    FUZZ_CHECK(got.st.file_pos == want.st.file_pos, "position %d, want %d", got.st.file_pos, want.st.file_pos);
    FUZZ_CHECK(got.st.page_len == want.st.page_len, "page_len %d, want %d", got.st.page_len, want.st.page_len);
    // Past the count the buffer keeps what earlier loads left, the same as long as pages
    // in the middle of the file are read whole.
    std::size_t compared = faults.clip == 0 ? PAGE_SIZE : static_cast<std::size_t>(std::max(got.st.page_len, 0));
    FUZZ_CHECK(std::memcmp(got.st.page_buf, want.st.page_buf, compared) == 0, "the page buffers differ");
    FUZZ_CHECK((got.loads > 0) == (want.loads > 0), "loads %d, want %d", got.loads, want.loads);
    FUZZ_CHECK(got.loads <= want.loads, "%d loads, more than the %d of the page steps", got.loads, want.loads);
    if (got.loads > 0 && want.loads > 0) {
        FUZZ_CHECK(got.last_pos == want.last_pos, "last load at %d, want %d", got.last_pos, want.last_pos);
        FUZZ_CHECK(got.last_passing == want.last_passing, "last load passing %d, want %d", got.last_passing,
                   want.last_passing);
    }
    return 0;
}

// The searches' walk through the file: the block reads against the page steps alone, on
// files in memory (memfd), with the same first page, needle and start for both. They must
// agree on the outcome, the final position and the page they leave in the buffer.
#include "page/editor_state.h"
#include "page/page_file.h"
#include "search/scan.h"
#include "search/scan_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// A failed comparison names the end of the scan.
void PrintTo(scan_end end, std::ostream* os)
{
    switch (end) {
    case scan_end::match: *os << "match"; break;
    case scan_end::no_bytes: *os << "no_bytes"; break;
    case scan_end::window_end: *os << "window_end"; break;
    case scan_end::stopped: *os << "stopped"; break;
    case scan_end::stopped_at_start: *os << "stopped_at_start"; break;
    }
}

namespace {

using bytes = std::vector<unsigned char>;

constexpr std::int64_t TOP = INT32_MAX;  // the largest position

// Reads that fail or come up short, as a failing disk or a device would give them, or
// that the interrupt key cuts short; both the block reads and the page loads of a case go
// through them.
struct fault_model {
    std::int64_t bad_at = -1;  // a read that covers this offset fails
    std::int64_t clip = 0;     // reads end at the next multiple of this (0: never)
    std::int64_t cut_at = -1;  // a read that covers this offset waits, and the interrupt key cuts it short
    int stop_after = -1;       // the stop check asks for the end from its call after this many on (-1: never)
    bool any() const { return bad_at >= 0 || clip > 0 || cut_at >= 0; }
};

fault_model faults;                      // of the case that runs
std::vector<std::int32_t> progress_seen;  // the page starts the block reads reported
bool interrupted = false;                 // the interrupt key came in the run
int stop_checks = 0;                      // calls of the stop check in the run
std::int64_t bytes_asked = 0;             // bytes the block reads asked for

bool covers(std::int64_t at, std::int64_t pos, std::size_t len)
{
    return at >= 0 && pos <= at && at < pos + static_cast<std::int64_t>(len);
}

ssize_t faulty_read(int fd, unsigned char* buf, std::size_t len, std::int64_t pos)
{
    if (covers(faults.bad_at, pos, len)) {
        errno = EIO;
        return -1;
    }
    // The program's own read gives the read up once the key came: it fails so, as often as
    // it is asked.
    if (covers(faults.cut_at, pos, len)) {
        interrupted = true;
        errno = EINTR;
        return -1;
    }
    if (faults.clip > 0)
        len = std::min<std::size_t>(len, static_cast<std::size_t>(faults.clip - pos % faults.clip));
    return read_block_at(fd, buf, len, pos);
}

// What the loads of one run did.
struct load_log {
    int count = 0;
    std::int32_t last_pos = 0;
    bool last_passing = false;
};

load_log loads;

// The program's page load without the screen: the page read of the program itself, or
// the same through the fault model.
int test_load(editor_state& st, bool passing)
{
    ++loads.count;
    loads.last_pos = st.file_pos;
    loads.last_passing = passing;
    if (!faults.any()) {
        st.page_len = read_page_at(st.file_fd, st.file_pos, st.page_buf);
    } else if (st.file_pos < 0) {
        st.page_len = 0;
    } else {
        ssize_t got = faulty_read(st.file_fd, st.page_buf, PAGE_SIZE, st.file_pos);
        st.page_len = got < 0 ? -1 : static_cast<int>(got);
    }
    return st.page_len;
}

void note_progress(std::int32_t page_start)
{
    progress_seen.push_back(page_start);
}

ssize_t counted_read(int fd, unsigned char* buf, std::size_t len, std::int64_t pos)
{
    bytes_asked += static_cast<std::int64_t>(len);
    return faulty_read(fd, buf, len, pos);
}

// The search's stop check: the interrupt key came, or the case's count of checks ran out.
bool stop_now()
{
    ++stop_checks;
    return interrupted || (faults.stop_after >= 0 && stop_checks > faults.stop_after);
}

// A file of holes and data as a table lays it out: where data lies, the rest holes. The
// data finder of the block reads answers from it, as lseek would for such a file.
struct extent {
    std::int64_t start;
    std::int64_t end;
};

std::vector<extent> layout;       // of the case that runs, first to last
std::int64_t layout_size = 0;     // the file's size
std::int64_t unknown_from = -1;   // from this offset on the file cannot tell (-1: it always can)
int data_asks = 0;                // calls of the finder in the run

data_extent table_data(int /*fd*/, std::int64_t pos)
{
    ++data_asks;
    if (unknown_from >= 0 && pos >= unknown_from)
        return {false, 0, 0};
    for (const extent& e : layout)
        if (e.end > pos)
            return {true, std::max(e.start, pos), e.end};
    return {true, layout_size, layout_size};
}

// A file in memory: holes up to base, the content there, holes up to size.
class memory_file {
public:
    memory_file(const bytes& content, std::int64_t base, std::int64_t size)
        : fd_(memfd_create("tav-scan", MFD_CLOEXEC))
    {
        if (fd_ < 0 || ftruncate(fd_, size) != 0)
            throw std::runtime_error(std::string("memfd: ") + std::strerror(errno));
        std::size_t done = 0;
        while (done < content.size()) {
            ssize_t put = pwrite(fd_, content.data() + done, content.size() - done,
                                 static_cast<off_t>(base + static_cast<std::int64_t>(done)));
            if (put <= 0)
                throw std::runtime_error(std::string("memfd write: ") + std::strerror(errno));
            done += static_cast<std::size_t>(put);
        }
    }
    ~memory_file() { close(fd_); }
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

// One search: the file, the page in the buffer when it starts, and what is searched for.
struct scan_case {
    bytes content;               // the file's bytes from base on
    std::int64_t base = 0;       // holes before them
    std::int64_t size = 0;       // the file's size, at least base + the content's
    std::int32_t pos = 0;        // file_pos
    bytes page = bytes(PAGE_SIZE);  // page_buf
    int page_len = 0;
    bytes needle;
    int start = 0;               // 1 for the hex search and after the text search's last match
    int block_size = SEARCH_BLOCK;
    fault_model faults{};
    page_matcher match = find_bytes;  // the hex search's; find_text for the text search
    data_finder data = nullptr;       // where the data lies, for the block reads
    std::string what;            // for the failure message
};

struct outcome {
    scan_end end = scan_end::no_bytes;
    bool found = false;  // end is a match
    editor_state st{};
    load_log loads;
    std::vector<std::int32_t> progress;
    std::int64_t bytes_asked = 0;  // by the block reads
};

outcome run(const scan_case& c, int fd, bool with_blocks)
{
    outcome out;
    out.st.file_fd = fd;
    out.st.file_pos = c.pos;
    std::memcpy(out.st.page_buf, c.page.data(), PAGE_SIZE);
    out.st.page_len = c.page_len;
    faults = c.faults;
    loads = {};
    progress_seen.clear();
    interrupted = false;
    stop_checks = 0;
    bytes_asked = 0;
    const block_scan blocks{fd, counted_read, note_progress, c.block_size, 0, c.data, stop_now};
    // An allocation of exactly n bytes: the sanitizer build sees any read past the needle.
    bytes needle = c.needle;
    needle.shrink_to_fit();
    out.end = scan_file(out.st, test_load, c.match, needle.data(), static_cast<int>(needle.size()), c.start,
                        with_blocks ? &blocks : nullptr);
    out.found = out.end == scan_end::match;
    out.loads = loads;
    out.progress = progress_seen;
    out.bytes_asked = bytes_asked;
    return out;
}

// The block reads against the page steps on one case. Returns the block run for checks
// of their own.
outcome expect_same(const scan_case& c)
{
    memory_file file(c.content, c.base, std::max(c.size, c.base + static_cast<std::int64_t>(c.content.size())));
    outcome want = run(c, file.fd(), false);
    outcome got = run(c, file.fd(), true);
    SCOPED_TRACE(c.what + " (pos " + std::to_string(c.pos) + ", page_len " + std::to_string(c.page_len) + ", n " +
                 std::to_string(c.needle.size()) + ", start " + std::to_string(c.start) + ", block " +
                 std::to_string(c.block_size) + ", size " + std::to_string(c.size) + ")");
    EXPECT_EQ(got.end, want.end);
    // The window's end is told only where the page has bytes that could pass for a match.
    if (got.end == scan_end::window_end) {
        EXPECT_GT(got.st.page_len, 0);
    }
    EXPECT_EQ(got.st.file_pos, want.st.file_pos);
    EXPECT_EQ(got.st.page_len, want.st.page_len);
    // The page as loaded; and past its count what earlier loads left there, as long as the
    // pages in the middle of the file are read whole. A source that hands out fewer bytes
    // mid-file may leave other stale bytes there, which nothing shows, writes or compares.
    std::size_t compared = c.faults.clip == 0 ? PAGE_SIZE : static_cast<std::size_t>(std::max(got.st.page_len, 0));
    EXPECT_EQ(0, std::memcmp(got.st.page_buf, want.st.page_buf, compared)) << "the page buffers differ";
    // The last load is at the same page and of the same kind: shown at once for a match.
    EXPECT_EQ(got.loads.count > 0, want.loads.count > 0);
    if (got.loads.count > 0 && want.loads.count > 0) {
        EXPECT_EQ(got.loads.last_pos, want.loads.last_pos);
        EXPECT_EQ(got.loads.last_passing, want.loads.last_passing);
    }
    EXPECT_LE(got.loads.count, want.loads.count);
    // The progress follows the same page starts, forward only.
    const std::int64_t step = PAGE_SIZE + 1 - static_cast<std::int64_t>(c.needle.size());
    const std::int64_t from = c.pos;  // the page the search begins with
    for (std::size_t k = 0; k < got.progress.size(); ++k) {
        std::int64_t p = got.progress[k];
        EXPECT_GT(p, from);
        EXPECT_EQ((p - from) % step, 0) << "progress at " << p;
        if (k > 0) {
            EXPECT_GE(p, got.progress[k - 1]);
        }
    }
    return got;
}

// Without faults the block reads leave only a few pages to load: the first page, the last
// whole page before the match or the end, the short pages and the page of the match.
constexpr int FEW_LOADS = 6;

bytes random_bytes(std::mt19937& rng, std::size_t n, const bytes& alphabet)
{
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    bytes out(n);
    for (auto& b : out)
        b = alphabet[pick(rng)];
    return out;
}

void plant(bytes& content, std::int64_t at, const bytes& what)
{
    for (std::size_t k = 0; k < what.size(); ++k) {
        std::int64_t p = at + static_cast<std::int64_t>(k);
        if (p >= 0 && p < static_cast<std::int64_t>(content.size()))
            content[static_cast<std::size_t>(p)] = what[k];
    }
}

// The first page as a search finds it: loaded from the file at pos, or nothing loaded yet.
void load_first_page(scan_case& c)
{
    std::fill(c.page.begin(), c.page.end(), 0);
    c.page_len = 0;
    std::int64_t off = c.pos - c.base;
    if (c.pos < 0 || off < 0)
        return;
    for (int k = 0; k < PAGE_SIZE && off + k < static_cast<std::int64_t>(c.content.size()); ++k) {
        c.page[static_cast<std::size_t>(k)] = c.content[static_cast<std::size_t>(off + k)];
        c.page_len = k + 1;
    }
}

const bytes SMALL_ALPHABET = {'a', 'b', 0x00, 0xFF};  // near misses everywhere

// ---------------------------------------------------------------------------

TEST(FindInBlock, AgreesWithAPlainScan)
{
    std::mt19937 rng(7411u);
    const bytes alphabets[] = {{'a', 'b'}, {'a', 'b', 'c', 0x00}, {0x00, 0x01, 0x02, 0xFF, 'x', 'y', 'z', 'q'}};
    for (int round = 0; round < 4000; ++round) {
        const bytes& alphabet = alphabets[round % 3];
        std::size_t len = std::uniform_int_distribution<std::size_t>(0, round % 10 == 0 ? 5000 : 300)(rng);
        int n = std::uniform_int_distribution<int>(1, round % 7 == 0 ? 59 : 8)(rng);
        bytes data = random_bytes(rng, len, alphabet);
        bytes needle = random_bytes(rng, static_cast<std::size_t>(n), alphabet);
        if (round % 2 == 0 && len >= static_cast<std::size_t>(n)) {
            std::size_t at = std::uniform_int_distribution<std::size_t>(0, len - static_cast<std::size_t>(n))(rng);
            std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at) + n, needle.begin());
        }
        std::int64_t want = -1;
        for (std::size_t i = 0; i + static_cast<std::size_t>(n) <= len && want < 0; ++i)
            if (std::equal(needle.begin(), needle.end(), data.begin() + static_cast<std::ptrdiff_t>(i)))
                want = static_cast<std::int64_t>(i);
        data.shrink_to_fit();
        needle.shrink_to_fit();
        ASSERT_EQ(find_in_block(data.data(), len, needle.data(), n), want)
            << "round " << round << " len " << len << " n " << n;
    }
}

TEST(FindInBlock, AFirstByteOnEveryOffsetStillFindsTheMatch)
{
    // memchr stops at every byte of zeros for a needle that starts with 00: the scan goes
    // on with the needle's rarest byte, or, when it has none, with memmem.
    struct dense_case {
        std::size_t len;
        std::int64_t at;  // -1: not planted
        bytes needle;
    };
    const dense_case cases[] = {
        {100000, 99990, {0, 0, 0, 1}},
        {100000, -1, {0, 0, 0, 1}},
        {100000, 5, {0, 0, 0, 1}},
        {100000, 99999 - 28, bytes(28, 0)},  // zeros all through: the first place
        {70000, 69999, {1}},
    };
    for (const auto& c : cases) {
        bytes data(c.len, 0);
        if (c.at >= 0)
            plant(data, c.at, c.needle);
        std::int64_t want = c.at;
        if (std::all_of(c.needle.begin(), c.needle.end(), [](unsigned char b) { return b == 0; }))
            want = 0;
        EXPECT_EQ(find_in_block(data.data(), data.size(), c.needle.data(), static_cast<int>(c.needle.size())),
                  want)
            << "len " << c.len << " at " << c.at;
    }
    // Every byte of the needle is everywhere: ab repeated, and the needle abab...abaa.
    bytes data(90000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = i % 2 == 0 ? 'a' : 'b';
    bytes needle(20);
    for (std::size_t i = 0; i < needle.size(); ++i)
        needle[i] = i % 2 == 0 ? 'a' : 'b';
    needle.back() = 'a';
    EXPECT_EQ(find_in_block(data.data(), data.size(), needle.data(), 20), -1);
    plant(data, 80000, needle);
    EXPECT_EQ(find_in_block(data.data(), data.size(), needle.data(), 20), 80000);
}

TEST(BlockScan, AgreesWithThePageStepsOnRandomFiles)
{
    std::mt19937 rng(20240901u);
    for (int round = 0; round < 1500; ++round) {
        scan_case c;
        bool hex = round % 2 == 1;
        int n = hex ? std::uniform_int_distribution<int>(1, 29)(rng) : std::uniform_int_distribution<int>(1, 59)(rng);
        // Small blocks put many block ends into a small file; now and then the real size.
        c.block_size = round % 50 == 0 ? SEARCH_BLOCK : std::uniform_int_distribution<int>(1, 3000)(rng);
        std::size_t len = std::uniform_int_distribution<std::size_t>(0, round % 50 == 0 ? 700000 : 12000)(rng);
        c.content = random_bytes(rng, len, SMALL_ALPHABET);
        c.size = static_cast<std::int64_t>(len);
        c.pos = static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(-300, c.size + 300)(rng));
        c.needle = random_bytes(rng, static_cast<std::size_t>(n), SMALL_ALPHABET);
        // Most needles lie somewhere ahead, a few with one byte changed.
        if (round % 4 != 0 && len > static_cast<std::size_t>(n)) {
            std::int64_t at = std::uniform_int_distribution<std::int64_t>(0, c.size - n)(rng);
            std::copy(c.content.begin() + at, c.content.begin() + at + n, c.needle.begin());
            if (round % 8 == 1)
                c.needle[static_cast<std::size_t>(n / 2)] ^= 0x5A;
        }
        load_first_page(c);
        switch (round % 5) {
        case 0:  // an edit in the page, perhaps past its count, perhaps a match of its own
            plant(c.page, std::uniform_int_distribution<int>(0, PAGE_SIZE - 1)(rng), c.needle);
            break;
        case 1:  // a page that came up short, or a failed load before
            c.page_len = std::uniform_int_distribution<int>(-1, std::max(c.page_len, 0))(rng);
            break;
        default:
            break;
        }
        c.start = hex ? 1 : round % 3 == 0 ? 1 : 0;
        c.what = "round " + std::to_string(round);
        outcome got = expect_same(c);
        ASSERT_FALSE(HasFailure()) << c.what;
        EXPECT_LE(got.loads.count, FEW_LOADS) << c.what;
    }
}

TEST(BlockScan, FileEndsAtEveryPlaceOfTheLastPages)
{
    // The file ends at each offset of the last pages and block, for needles of several
    // lengths: no match, so the end decides.
    const bytes alphabet = {'a', 'b', 'c'};
    std::mt19937 rng(99u);
    for (int n : {1, 2, 6, 29, 59}) {
        const std::int64_t step = PAGE_SIZE + 1 - n;
        for (int block : {100, 257, 1024}) {
            for (std::int64_t tail = 0; tail < step + n + 2; ++tail) {
                scan_case c;
                c.block_size = block;
                c.pos = 37;
                // Three pages after the first and the tail: lengths at every place relative
                // to the page starts; the block ends move with them.
                c.size = c.pos + 4 * step + tail;
                c.content = random_bytes(rng, static_cast<std::size_t>(c.size), alphabet);
                c.needle = bytes(static_cast<std::size_t>(n), 'z');
                load_first_page(c);
                c.what = "tail " + std::to_string(tail);
                outcome got = expect_same(c);
                ASSERT_FALSE(HasFailure());
                EXPECT_FALSE(got.found);
                EXPECT_LE(got.loads.count, FEW_LOADS);
            }
        }
    }
    // And at every place relative to the block size.
    for (int n : {1, 8, 59}) {
        for (std::int64_t d = -70; d <= 70; ++d) {
            scan_case c;
            c.block_size = 4096;
            c.pos = 0;
            c.size = (PAGE_SIZE + 1 - n) + 3 * c.block_size + d;
            c.content = random_bytes(rng, static_cast<std::size_t>(c.size), alphabet);
            c.needle = bytes(static_cast<std::size_t>(n), 'z');
            load_first_page(c);
            c.what = "block end " + std::to_string(d);
            expect_same(c);
            ASSERT_FALSE(HasFailure());
        }
    }
}

TEST(BlockScan, MatchesAcrossBlockAndPageEnds)
{
    const bytes alphabet = {'a', 'b'};
    std::mt19937 rng(5u);
    for (int n : {1, 2, 5, 29, 59}) {
        const std::int64_t step = PAGE_SIZE + 1 - n;
        bytes needle(static_cast<std::size_t>(n), 'y');
        needle.back() = 'z';
        for (int block : {300, SEARCH_BLOCK}) {
            const std::int64_t first = 11 + step;  // the first page start after the buffer
            std::vector<std::int64_t> places;
            // Across the end of a block, and across the end of a page (found in the next);
            // with the program's block size at a few places only, as its file is larger.
            for (int j = 0; j <= n; ++j) {
                if (block == SEARCH_BLOCK && j != 0 && j != 1 && j != n / 2 && j != n - 1 && j != n)
                    continue;
                places.push_back(first + std::int64_t{block} - j);
                places.push_back(first + 5 * step + PAGE_SIZE - j);
            }
            for (std::int64_t at : places) {
                scan_case c;
                c.block_size = block;
                c.pos = 11;
                c.size = at + n + std::uniform_int_distribution<int>(0, 600)(rng);
                c.content = random_bytes(rng, static_cast<std::size_t>(c.size), alphabet);
                plant(c.content, at, needle);
                c.needle = needle;
                load_first_page(c);
                c.start = n % 2;
                c.what = "match at " + std::to_string(at);
                outcome got = expect_same(c);
                ASSERT_FALSE(HasFailure());
                EXPECT_TRUE(got.found);
                EXPECT_EQ(got.st.file_pos, at);
                EXPECT_LE(got.loads.count, FEW_LOADS);
            }
        }
    }
}

TEST(BlockScan, TheLargestPositionEndsTheScanAsThePagesDo)
{
    // A file of holes but for its last bytes, around 7FFFFFFF: the last page start falls at
    // every place below the limit (for n = 4; at some for the others), and needles lie
    // across it, on it and past it, in files that end before it, on it and after it.
    const bytes alphabet = {'a', 'b'};
    std::mt19937 rng(31u);
    const std::int64_t base = TOP - 3000;
    for (int n : {1, 4, 59}) {
        const std::int64_t step = PAGE_SIZE + 1 - n;
        bytes needle(static_cast<std::size_t>(n), 'q');
        needle.front() = 'p';
        const std::vector<std::int64_t> all_places = {-1, TOP - 300, TOP - n, TOP - n + 1, TOP - 1, TOP, TOP + 1,
                                                      TOP + 100};
        const std::vector<std::int64_t> edge_places = {TOP - n + 1, TOP, TOP + 1};
        const std::vector<std::int64_t> all_sizes = {TOP - 100, TOP + 1, TOP + 300};
        const std::vector<std::int64_t> one_size = {TOP + 300};
        for (std::int64_t shift = 0; shift < step; shift += (n == 4 ? 1 : 11)) {
            bool coarse = shift % 11 == 0;
            for (std::int64_t at : coarse ? all_places : edge_places) {
                for (std::int64_t size : coarse ? all_sizes : one_size) {
                    scan_case c;
                    c.base = base;
                    c.size = size;
                    c.content = random_bytes(rng, static_cast<std::size_t>(std::max<std::int64_t>(size - base, 0)),
                                             alphabet);
                    if (at >= 0)
                        plant(c.content, at - base, needle);
                    c.needle = needle;
                    c.pos = static_cast<std::int32_t>(base + 1000 + shift);
                    c.block_size = shift % 2 == 0 ? 1000 : SEARCH_BLOCK;
                    load_first_page(c);
                    c.what = "needle at " + std::to_string(at) + " shift " + std::to_string(shift);
                    outcome got = expect_same(c);
                    ASSERT_FALSE(HasFailure());
                    // A position past 7FFFFFFF would wrap to a negative one.
                    EXPECT_GE(got.st.file_pos, 0);
                    EXPECT_LE(got.st.file_pos, TOP);
                    if (got.found) {
                        EXPECT_LE(at, TOP);
                    }
                }
            }
        }
    }
}

TEST(BlockScan, AStepThatWouldPassTheLargestPositionIsNotMade)
{
    // Only the page in the buffer can be compared: the first step would pass 7FFFFFFF.
    scan_case c;
    c.base = TOP - 1000;
    c.size = TOP + 1000;
    c.content = bytes(2000, 'a');
    c.pos = static_cast<std::int32_t>(TOP - 100);
    c.needle = {'b'};
    load_first_page(c);
    c.page[50] = 'b';  // an unwritten edit; the file holds no b
    c.what = "edit in the last page";
    outcome got = expect_same(c);
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.st.file_pos, TOP - 50);
    c.page[50] = 'a';
    c.what = "no b";
    got = expect_same(c);
    EXPECT_EQ(got.end, scan_end::window_end);
    EXPECT_EQ(got.st.file_pos, TOP - 100);
    EXPECT_EQ(got.loads.count, 0);
}

TEST(BlockScan, TellsTheWindowsEndFromTheEndOfTheFile)
{
    // Pages 253 apart for a needle of 4 from TOP - 1000: the last page start at or below
    // the largest position is TOP - 241. The file's bytes start 2000 before the top.
    constexpr std::int64_t LAST = TOP - 241;
    struct end_case {
        const char* what;
        std::int64_t size;
        std::int64_t needle_at;  // -1: nowhere
        std::int64_t bad_at;     // a read that covers it fails; -1: none
        scan_end end;
        std::int64_t pos;        // where the scan leaves the position
        int page_len;            // and the count of the page there
    };
    const end_case cases[] = {
        {"the file goes on past the window", TOP + 1000, -1, -1, scan_end::window_end, LAST, PAGE_SIZE},
        {"the file ends in the last page", TOP - 100, -1, -1, scan_end::window_end, LAST, 141},
        {"the file ends on the last page start", LAST, -1, -1, scan_end::no_bytes, LAST, 0},
        {"the file ends two pages before", TOP - 600, -1, -1, scan_end::no_bytes, LAST - 253, 0},
        {"a match past the largest position", TOP + 1000, TOP + 5, -1, scan_end::window_end, LAST, PAGE_SIZE},
        {"a match on the largest position", TOP + 1000, TOP, -1, scan_end::match, TOP, PAGE_SIZE},
        {"a read of the last page fails", TOP + 1000, -1, TOP - 200, scan_end::no_bytes, LAST, -1},
    };
    const bytes needle = {'p', 'q', 'q', 'q'};
    for (const end_case& e : cases) {
        scan_case c;
        c.base = TOP - 2000;
        c.size = e.size;
        c.content = bytes(static_cast<std::size_t>(e.size - c.base), 'a');
        if (e.needle_at >= 0)
            plant(c.content, e.needle_at - c.base, needle);
        c.needle = needle;
        c.pos = static_cast<std::int32_t>(TOP - 1000);
        c.block_size = 1000;
        c.faults.bad_at = e.bad_at;
        load_first_page(c);
        c.what = e.what;
        const outcome got = expect_same(c);
        SCOPED_TRACE(e.what);
        EXPECT_EQ(got.end, e.end);
        EXPECT_EQ(got.st.file_pos, e.pos);
        EXPECT_EQ(got.st.page_len, e.page_len);
    }
    // The first page the search reads gives no bytes: a negative position, and a position
    // past the end.
    for (std::int32_t pos : {-5, static_cast<std::int32_t>(TOP - 10)}) {
        scan_case c;
        c.content = bytes(1000, 'a');
        c.size = 1000;
        c.pos = pos;
        c.needle = needle;
        c.what = "first page at " + std::to_string(pos);
        EXPECT_EQ(expect_same(c).end, scan_end::no_bytes) << c.what;
    }
}

TEST(BlockScan, FailedAndShortReadsEndTheScanWhereThePagesEndIt)
{
    const bytes alphabet = {'a', 'b', 'c'};
    std::mt19937 rng(4u);
    for (int round = 0; round < 600; ++round) {
        scan_case c;
        int n = std::uniform_int_distribution<int>(1, 59)(rng);
        c.size = std::uniform_int_distribution<std::int64_t>(0, 20000)(rng);
        c.content = random_bytes(rng, static_cast<std::size_t>(c.size), alphabet);
        c.needle = random_bytes(rng, static_cast<std::size_t>(n), alphabet);
        if (round % 2 == 0 && c.size > 2 * n) {
            std::int64_t at = std::uniform_int_distribution<std::int64_t>(c.size / 2, c.size - n)(rng);
            std::copy(c.content.begin() + at, c.content.begin() + at + n, c.needle.begin());
        }
        c.pos = static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(0, c.size / 2)(rng));
        c.block_size = std::uniform_int_distribution<int>(200, 5000)(rng);
        // A bad place somewhere ahead; reads that end at a device's boundaries; or both.
        if (round % 3 != 1)
            c.faults.bad_at = std::uniform_int_distribution<std::int64_t>(c.pos, c.size + 10)(rng);
        if (round % 3 != 0)
            c.faults.clip = std::uniform_int_distribution<std::int64_t>(1, 1000)(rng);
        load_first_page(c);
        c.start = round % 2;
        c.what = "round " + std::to_string(round) + " bad at " + std::to_string(c.faults.bad_at) + " clip " +
                 std::to_string(c.faults.clip);
        expect_same(c);
        ASSERT_FALSE(HasFailure());
    }
}

TEST(BlockScan, RepeatedSearchesStepThroughTheSameMatches)
{
    // Search after search from where the last one left the page, with the page loaded
    // again in between as the command loop does: the text search's start rule (one byte on
    // from its last match) and the hex search's (always one byte on).
    std::mt19937 rng(12u);
    bytes content = random_bytes(rng, 300000, {'a', 'b', 'c'});
    const bytes needle = {'a', 'b', 'c', 'd'};
    const std::vector<std::int64_t> places = {0, 4, 253, 257, 4094, 65534, 65538, 131071, 200000, 299996};
    for (std::int64_t at : places)
        plant(content, at, needle);
    for (bool hex : {false, true}) {
        std::vector<std::int64_t> found;
        scan_case c;
        c.content = content;
        c.size = static_cast<std::int64_t>(content.size());
        c.needle = needle;
        c.block_size = 65536;
        std::int32_t last_match = 0;
        bool match_seen = false;
        for (int search = 0; search < 400; ++search) {
            c.start = hex || (match_seen && c.pos == last_match) ? 1 : 0;
            c.what = std::string(hex ? "hex" : "text") + " search " + std::to_string(search);
            outcome got = expect_same(c);
            ASSERT_FALSE(HasFailure());
            c.pos = got.st.file_pos;
            load_first_page(c);
            if (!got.found)
                break;
            found.push_back(got.st.file_pos);
            last_match = got.st.file_pos;
            match_seen = true;
        }
        EXPECT_GE(c.pos, c.size);
        // The hex search passes over the match at position 0, where it starts.
        EXPECT_EQ(found, std::vector<std::int64_t>(places.begin() + (hex ? 1 : 0), places.end()));
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Holes

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

// A layout of holes: where the data lies in a file of `size` bytes.
struct hole_layout {
    const char* name;
    std::int64_t size;
    std::vector<extent> data;
};

const hole_layout HOLE_LAYOUTS[] = {
    {"data_at_the_start", 3 * MiB, {{0, 5000}}},
    {"data_in_the_middle", 2 * MiB, {{1 * MiB, 1 * MiB + 3000}}},
    {"data_at_the_end", 2 * MiB, {{2 * MiB - 4000, 2 * MiB}}},
    {"holes_between", 2 * MiB, {{0, 3000}, {600000, 603000}, {1536 * KiB, 1536 * KiB + 100}, {2 * MiB - 50, 2 * MiB}}},
    // Holes shorter than a needle, and data of a byte or two between them.
    {"short_holes", 40000, {{0, 1000}, {1003, 1004}, {1010, 1012}, {1013, 2000}, {2050, 2051}, {2300, 40000}}},
    {"holes_only", 2 * MiB, {}},
    // Data over many blocks: the finder is asked at its ends, not at each block.
    {"long_data", 2 * MiB, {{64 * KiB, 1536 * KiB}}},
};

void PrintTo(const hole_layout& l, std::ostream* os)
{
    *os << l.name;
}

// The file's bytes: random in the data, zeros in the holes.
bytes layout_bytes(const hole_layout& l, std::mt19937& rng)
{
    bytes content(static_cast<std::size_t>(l.size), 0);
    for (const extent& e : l.data) {
        const bytes part = random_bytes(rng, static_cast<std::size_t>(e.end - e.start), {'a', 'b', 0x00, 0xFF});
        std::copy(part.begin(), part.end(), content.begin() + e.start);
    }
    return content;
}

// Needles cut from the file around every edge of data and hole, so that they start in
// data and run into a hole, start in a hole and run into data, or hold zeros at their
// ends, with a few that are zeros all through, and one that is nowhere.
std::vector<std::pair<std::int64_t, bytes>> edge_needles(const hole_layout& l, const bytes& content)
{
    std::vector<std::pair<std::int64_t, bytes>> out;
    for (int n : {1, 3, 8, 29}) {
        for (const extent& e : l.data) {
            for (std::int64_t edge : {e.start, e.end}) {
                for (std::int64_t at : {edge - n, edge - n + 1, edge - n / 2, edge - 1, edge}) {
                    if (at < 0 || at + n > l.size)
                        continue;
                    out.emplace_back(at, bytes(content.begin() + at, content.begin() + at + n));
                }
            }
        }
        out.emplace_back(-1, bytes(static_cast<std::size_t>(n), 0));
    }
    out.emplace_back(-1, bytes{'n', 'o', 'w', 'h', 'e', 'r', 'e', 0x01});
    return out;
}

class HoleLayouts : public ::testing::TestWithParam<hole_layout> {};

TEST_P(HoleLayouts, ArePassedOverWithTheAnswerOfAReadOfEveryByte)
{
    const hole_layout& l = GetParam();
    std::mt19937 rng(77u);
    const bytes content = layout_bytes(l, rng);
    layout = l.data;
    layout_size = l.size;
    unknown_from = -1;
    std::int64_t data_bytes = 0;
    for (const extent& e : l.data)
        data_bytes += e.end - e.start;
    int round = 0;
    for (const auto& [cut_at, needle] : edge_needles(l, content)) {
        const bool has_nonzero = std::any_of(needle.begin(), needle.end(), [](unsigned char b) { return b != 0; });
        for (const bool hex : {false, true}) {
            ++round;
            scan_case c;
            c.content = content;
            c.size = l.size;
            c.needle = needle;
            c.match = hex ? find_bytes : find_text;
            c.data = table_data;
            c.start = hex ? 1 : round % 2;
            c.block_size = round % 3 == 0 ? SEARCH_BLOCK : 1000 + round % 700;
            // From the start, or from a little before the place the needle was cut from.
            c.pos = cut_at < 0 || round % 4 == 0 ? 0 : static_cast<std::int32_t>(std::max<std::int64_t>(0, cut_at - 3000));
            load_first_page(c);
            c.what = std::string(l.name) + (hex ? " hex" : " text") + " needle of " + std::to_string(needle.size()) +
                     " cut at " + std::to_string(cut_at);
            data_asks = 0;
            const outcome got = expect_same(c);
            ASSERT_FALSE(HasFailure()) << c.what;
            if (cut_at >= c.pos + c.start) {
                EXPECT_TRUE(got.found) << c.what;
            }
            // Only the data is read where the needle allows it, and the finder is asked
            // at the ends of each stretch of data, not once a block; the few page steps
            // near the end ask again, and may pass over a few blocks' worth again.
            if (has_nonzero && l.size >= MiB) {
                EXPECT_LE(got.bytes_asked, data_bytes + 4 * c.block_size) << c.what;
                EXPECT_LE(data_asks, 2 * static_cast<int>(l.data.size()) + 8) << c.what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HoleLayouts, ::testing::ValuesIn(HOLE_LAYOUTS),
                         [](const ::testing::TestParamInfo<hole_layout>& p) { return std::string(p.param.name); });

TEST(BlockScan, AFileThatCannotTellWhereItsDataLiesIsReadWhole)
{
    std::mt19937 rng(3u);
    const hole_layout& l = HOLE_LAYOUTS[3];  // holes between
    const bytes content = layout_bytes(l, rng);
    layout = l.data;
    layout_size = l.size;
    // It tells at first, then cannot: from the end of the first stretch of data on, every
    // byte is read.
    unknown_from = 2500;
    scan_case c;
    c.content = content;
    c.size = l.size;
    c.needle = {'z', 'z', 'z'};
    c.data = table_data;
    c.block_size = 65536;
    load_first_page(c);
    c.what = "a finder that fails";
    const outcome got = expect_same(c);
    EXPECT_GE(got.bytes_asked, l.size - 3000);
    unknown_from = -1;
}

TEST(BlockScan, RealHolesOfAFileInMemoryAreAskedForAndPassedOver)
{
    // The file system's own answer: a memfd with holes punched into it.
    constexpr std::int64_t size = 8 * MiB;
    const int fd = memfd_create("tav-holes", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    const bytes tail = {'t', 'a', 'i', 'l', 0, 0};
    const bytes head = {'h', 'e', 'a', 'd'};
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), 4);
    // The needle's last two bytes are the hole's first.
    ASSERT_EQ(pwrite(fd, tail.data(), 4, 6 * MiB - 4), 4);
    const data_extent first = data_extent_at(fd, 4096);
    if (!first.known) {
        close(fd);
        GTEST_SKIP() << "this kernel's memfd cannot tell where its data lies";
    }
    EXPECT_EQ(first.start, 6 * MiB - 4096);  // the page that holds the tail
    EXPECT_EQ(first.end, 6 * MiB);
    const data_extent none = data_extent_at(fd, 6 * MiB);
    EXPECT_TRUE(none.known);
    EXPECT_EQ(none.start, size);
    EXPECT_EQ(none.end, size);
    // Past the end, and a descriptor that is no file.
    EXPECT_EQ(data_extent_at(fd, size + 10).start, size);
    EXPECT_FALSE(data_extent_at(-1, 0).known);

    editor_state st{};
    st.file_fd = fd;
    st.page_len = read_page_at(fd, 0, st.page_buf);
    faults = {};
    bytes_asked = 0;
    const block_scan blocks{fd, counted_read, nullptr, SEARCH_BLOCK, 0, data_extent_at, nullptr};
    EXPECT_EQ(scan_file(st, test_load, find_bytes, tail.data(), 6, 1, &blocks), scan_end::match);
    EXPECT_EQ(st.file_pos, 6 * MiB - 4);
    EXPECT_LT(bytes_asked, 2 * SEARCH_BLOCK) << "the holes were read";
    close(fd);
}

// ---------------------------------------------------------------------------
// The stop

// A search stopped at the stop check, or by a read the interrupt key cut short, then the
// repeat from the page where it stopped, loaded again as the program shows it, from its
// first byte: together they give the answer of the search that ran through, and the page
// where it stopped has no match before it.
TEST(BlockScan, AStoppedSearchAndItsRepeatFromThePageWhereItStoppedFindWhatOneSearchFinds)
{
    std::mt19937 rng(808u);
    for (int round = 0; round < 800; ++round) {
        scan_case c;
        const bool hex = round % 2 == 1;
        const int n = std::uniform_int_distribution<int>(1, 12)(rng);
        c.size = std::uniform_int_distribution<std::int64_t>(0, 60000)(rng);
        c.content = random_bytes(rng, static_cast<std::size_t>(c.size), SMALL_ALPHABET);
        c.needle = random_bytes(rng, static_cast<std::size_t>(n), {'a', 'b', 0xFF});
        if (round % 3 != 0 && c.size > n) {
            const std::int64_t at = std::uniform_int_distribution<std::int64_t>(0, c.size - n)(rng);
            plant(c.content, at, c.needle);
        }
        c.match = hex ? find_bytes : find_text;
        c.start = hex ? 1 : round % 3 == 1 ? 1 : 0;
        c.block_size = std::uniform_int_distribution<int>(100, 4000)(rng);
        c.pos = static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(0, c.size / 2)(rng));
        load_first_page(c);
        if (round % 4 == 0)
            c.page_len = 0;  // nothing loaded yet: the first read can be the one cut short
        memory_file file(c.content, 0, c.size);
        const outcome whole = run(c, file.fd(), true);

        scan_case stopped = c;
        if (round % 2 == 0)
            stopped.faults.stop_after = std::uniform_int_distribution<int>(0, 12)(rng);
        else
            stopped.faults.cut_at = std::uniform_int_distribution<std::int64_t>(c.pos, c.size + 10)(rng);
        stopped.what = "round " + std::to_string(round);
        const outcome first = run(stopped, file.fd(), true);
        SCOPED_TRACE(stopped.what + " stop after " + std::to_string(stopped.faults.stop_after) + " cut at " +
                     std::to_string(stopped.faults.cut_at));
        if (first.end != scan_end::stopped && first.end != scan_end::stopped_at_start) {
            // Stopped at no check, or the read that the key would cut short came after the end.
            EXPECT_EQ(first.end, whole.end);
            EXPECT_EQ(first.st.file_pos, whole.st.file_pos);
            continue;
        }
        if (first.end == scan_end::stopped_at_start) {
            EXPECT_EQ(c.page_len, 0) << "only the first read stops the search before any page";
            EXPECT_EQ(first.st.file_pos, c.pos);
        }
        EXPECT_GE(first.st.file_pos, c.pos);
        if (whole.found) {
            EXPECT_LE(first.st.file_pos, whole.st.file_pos) << "the search stopped past its match";
        }
        // The page the program then shows, and the repeat from its first byte (or from the
        // search's own start where no page was compared).
        scan_case repeat = c;
        repeat.pos = first.st.file_pos;
        load_first_page(repeat);
        repeat.start = first.end == scan_end::stopped_at_start ? c.start : 0;
        const outcome second = run(repeat, file.fd(), true);
        EXPECT_EQ(second.end, whole.end);
        EXPECT_EQ(second.st.file_pos, whole.st.file_pos);
        ASSERT_FALSE(HasFailure());
    }
}

TEST(BlockScan, AStopAsksOnceABlockAndNeverForAPageStepAlone)
{
    // Without blocks the scan has no stop check and runs to its end.
    scan_case c;
    c.content = bytes(50000, 'a');
    c.size = 50000;
    c.needle = {'b'};
    c.block_size = 1000;
    c.faults.stop_after = 3;
    load_first_page(c);
    memory_file file(c.content, 0, c.size);
    const outcome plain = run(c, file.fd(), false);
    EXPECT_EQ(plain.end, scan_end::no_bytes);
    const outcome blocked = run(c, file.fd(), true);
    EXPECT_EQ(blocked.end, scan_end::stopped);
    // Three blocks passed whole: the page it stopped on starts within the fourth.
    EXPECT_EQ(static_cast<int>(blocked.progress.size()), 4);
    EXPECT_GT(blocked.st.file_pos, 2000);
    EXPECT_LE(blocked.st.file_pos, 3000);
    EXPECT_EQ(blocked.bytes_asked, 3000);
}

}  // namespace

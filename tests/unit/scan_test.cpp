// The comparison and page scans of the text and hex searches, and the step to the next page.
#include "page/editor_state.h"
#include "search/scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes in an allocation of exactly their own size, so that the sanitizer build reports
// any read past the last of them.
std::unique_ptr<unsigned char[]> exact_copy(const std::vector<unsigned char>& bytes)
{
    // A size of zero still gives a valid pointer, to an array with no elements, so the empty-page
    // and no-bytes cases need no special handling by callers.
    auto copy = std::make_unique<unsigned char[]>(bytes.size());
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// The length comes from the string, not from a terminator, and each char becomes an unsigned value
// from 0 to 255, the form the scans compare.
std::vector<unsigned char> bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The reference answer for the random test: it tries each offset from start upwards and returns
// the first match, or -1. The caller keeps start non-negative and page at least len bytes long. An
// empty needle would match at start here, whereas the finders are expected to return -1 for it, so
// the random test draws needles of at least one byte.
int naive_find(const std::vector<unsigned char>& page, int len, int start,
               const std::vector<unsigned char>& needle)
{
    int n = static_cast<int>(needle.size());
    // The last offset tried is len - n: with len 7 and n 3 that is 4, whose match covers bytes 4
    // to 6. A start beyond it skips the loop and gives -1.
    for (int i = start; i + n <= len; ++i) {
        bool same = true;
        for (int k = 0; k < n; ++k)
            same = same && page[static_cast<std::size_t>(i + k)] == needle[static_cast<std::size_t>(k)];
        if (same)
            return i;
    }
    return -1;
}

// The result works like memcmp's, not like a boolean: 0 means equal. Unlike memcmp's, a difference
// has to be exactly 1, whichever side holds the larger byte.
TEST(BytesEqual, ComparesExactlyTheFirstNBytes)
{
    struct equal_case {
        const char* what;
        std::vector<unsigned char> a;
        std::vector<unsigned char> b;
        int expected;
    };
    const equal_case cases[] = {
        {"no bytes", {}, {}, 0},
        {"one equal byte", {0x41}, {0x41}, 0},
        {"equal", bytes_of("hello"), bytes_of("hello"), 0},
        {"zero bytes are compared too", {0, 1, 0}, {0, 1, 0}, 0},
        {"first byte differs", bytes_of("xello"), bytes_of("hello"), 1},
        {"last byte differs", bytes_of("hellp"), bytes_of("hello"), 1},
        {"middle byte differs", bytes_of("heLlo"), bytes_of("hello"), 1},
        {"case is significant", bytes_of("abc"), bytes_of("ABC"), 1},
        {"high bytes", {0xFF, 0x80}, {0xFF, 0x80}, 0},
        {"high byte differs", {0xFF, 0x80}, {0xFF, 0x7F}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = exact_copy(c.a);
        auto b = exact_copy(c.b);
        // The length of a serves for both buffers, so the two sides of a row must be equally long.
        // The second check swaps the operands and expects the same value.
        EXPECT_EQ(bytes_equal(a.get(), b.get(), c.a.size()), c.expected);
        EXPECT_EQ(bytes_equal(b.get(), a.get(), c.a.size()), c.expected);
    }
}

TEST(BytesEqual, ADifferenceBeyondNIsNotSeen)
{
    auto a = exact_copy(bytes_of("abcX"));
    auto b = exact_copy(bytes_of("abcY"));
    // The buffers differ only at index 3: a count of 3 stops just before it, a count of 4 takes it
    // in, and a count of 0 compares nothing and so reports equality.
    EXPECT_EQ(bytes_equal(a.get(), b.get(), 3), 0);
    EXPECT_EQ(bytes_equal(a.get(), b.get(), 4), 1);
    EXPECT_EQ(bytes_equal(a.get(), b.get(), 0), 0);
}

using finder = int (*)(const unsigned char*, int, int, const unsigned char*, int);

struct named_finder {
    const char* name;
    finder find;
};

// Both functions share one signature and must give the same answers, so each case below runs
// through this table. Another finder added here gets all the FindInPage tests.
const named_finder finders[] = {{"find_text", find_text}, {"find_bytes", find_bytes}};

TEST(FindInPage, AgreesWithAPlainScanOnRandomPages)
{
    // The constant seed repeats the same sequence on each run with the same standard library, so
    // the round number in a failure message leads back to its data.
    std::mt19937 rng(20240611u);
    // Few byte values, so that matches, near misses and matches at the edges are common.
    const unsigned char alphabet[] = {'a', 'b', 0x00, 0xFF};
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> pick_len(0, PAGE_SIZE);
    std::uniform_int_distribution<int> pick_n(1, 6);
    for (int round = 0; round < 3000; ++round) {
        int len = pick_len(rng);
        // Every fiftieth round takes a long needle. Those rounds are all even, so the needle is
        // cut from the page whenever the page has at least 59 bytes.
        int n = round % 50 == 0 ? 59 : pick_n(rng);
        // Going up to len + 2 also covers a start at the end of the page and past it, where
        // nothing can be found.
        int start = std::uniform_int_distribution<int>(0, len + 2)(rng);
        std::vector<unsigned char> page(static_cast<std::size_t>(len));
        for (auto& b : page)
            b = alphabet[pick(rng)];
        std::vector<unsigned char> needle(static_cast<std::size_t>(n));
        // Half the needles are cut from the page itself, so that they are found.
        int from = len >= n ? std::uniform_int_distribution<int>(0, len - n)(rng) : -1;
        for (int k = 0; k < n; ++k)
            needle[static_cast<std::size_t>(k)] =
                from >= 0 && round % 2 == 0 ? page[static_cast<std::size_t>(from + k)] : alphabet[pick(rng)];
        auto exact_page = exact_copy(page);
        auto exact_needle = exact_copy(needle);
        // The offset the needle was cut from is not used as the answer: an equal run may stand
        // earlier, or start may already lie beyond it.
        int expected = naive_find(page, len, start, needle);
        for (const auto& f : finders) {
            ASSERT_EQ(f.find(exact_page.get(), len, start, exact_needle.get(), n), expected)
                << f.name << " round " << round << " len " << len << " n " << n << " start " << start;
        }
    }
}

TEST(FindInPage, EdgesAndNearMisses)
{
    struct find_case {
        const char* what;
        std::string page;
        int start;
        std::string needle;
        int expected;
    };
    const std::string sixty(60, 'q');
    const std::string long_needle = std::string(58, 'q').append("r");  // 59 bytes
    // In the row with 59 bytes at the end, the page is 118 q's and an r. Offsets 0 to 59 each
    // match 58 bytes and fail on the last, so only a scan that compares the full length reaches
    // 60.
    const find_case cases[] = {
        {"match at offset 0", "abcdef", 0, "abc", 0},
        {"start 1 passes over a match at 0", "abcdef", 1, "abc", -1},
        {"start 1 finds the next occurrence", "abcabc", 1, "abc", 3},
        {"match at len - n", "xxxxabc", 0, "abc", 4},
        {"the whole page", "abc", 0, "abc", 0},
        {"one byte at 0", "zyx", 0, "z", 0},
        {"one byte at the end", "zyx", 0, "x", 2},
        {"one byte absent", "zyx", 0, "w", -1},
        {"first byte matches, rest does not", "aab", 0, "ab", 1},
        {"overlapping occurrences", "aaaa", 1, "aa", 1},
        {"case is significant", "xxabc", 0, "ABC", -1},
        {"upper case found as typed", "xxabcABC", 0, "ABC", 5},
        {"needle longer than the page", "ab", 0, "abc", -1},
        {"start at len", "abc", 3, "c", -1},
        {"start past len", "abc", 5, "c", -1},
        {"empty page", "", 0, "a", -1},
        {"59 bytes at the end", sixty + long_needle, 0, long_needle, 60},
        {"59 bytes not there", sixty + sixty, 0, long_needle, -1},
    };
    for (const auto& c : cases) {
        auto page = exact_copy(bytes_of(c.page));
        auto needle = exact_copy(bytes_of(c.needle));
        for (const auto& f : finders) {
            SCOPED_TRACE(testing::Message() << f.name << ": " << c.what);
            EXPECT_EQ(f.find(page.get(), static_cast<int>(c.page.size()), c.start, needle.get(),
                             static_cast<int>(c.needle.size())),
                      c.expected);
        }
    }
}

TEST(FindInPage, AMatchNeedingBytesPastLenIsNotFound)
{
    // The buffer holds "abc" across offsets 98..100, but only 100 bytes are the page's.
    std::vector<unsigned char> buf(PAGE_SIZE, '.');
    std::memcpy(buf.data() + 98, "abc", 3);
    auto needle = exact_copy(bytes_of("abc"));
    for (const auto& f : finders) {
        SCOPED_TRACE(f.name);
        // With len 100 the last possible offset for three bytes is 97; with 101 it is 98, where
        // the match stands.
        EXPECT_EQ(f.find(buf.data(), 100, 0, needle.get(), 3), -1);
        EXPECT_EQ(f.find(buf.data(), 101, 0, needle.get(), 3), 98);
        // And with the page at the end of its allocation nothing past len is even read.
        std::vector<unsigned char> first(buf.begin(), buf.begin() + 100);
        auto page = exact_copy(first);
        EXPECT_EQ(f.find(page.get(), 100, 0, needle.get(), 3), -1);
    }
}

TEST(FindInPage, ZeroBytesInTheSequence)
{
    // The hex search can look for any byte value, 0 included.
    const std::vector<unsigned char> page = {0x41, 0x00, 0x00, 0x42, 0x00, 0x41, 0x00};
    struct zero_case {
        std::vector<unsigned char> needle;
        int expected;
    };
    // A lone zero is first met at 1. The pair 00 42 fails there, since another zero follows, and
    // matches at 2. Three zeros never stand together, so the last row finds nothing.
    const zero_case cases[] = {
        {{0x00}, 1}, {{0x00, 0x42}, 2}, {{0x00, 0x41, 0x00}, 4}, {{0x00, 0x00, 0x00}, -1},
    };
    auto exact_page = exact_copy(page);
    for (const auto& c : cases) {
        auto needle = exact_copy(c.needle);
        for (const auto& f : finders) {
            SCOPED_TRACE(testing::Message() << f.name << " needle of " << c.needle.size());
            EXPECT_EQ(f.find(exact_page.get(), static_cast<int>(page.size()), 0, needle.get(),
                             static_cast<int>(c.needle.size())),
                      c.expected);
        }
    }
}

TEST(FindInPage, NoNeedleOrNegativeStartFindsNothing)
{
    auto page = exact_copy(bytes_of("abc"));
    auto needle = exact_copy(bytes_of("a"));
    for (const auto& f : finders) {
        SCOPED_TRACE(f.name);
        // The needle does occur at offset 0, so each -1 here can come only from the count or the
        // start being refused. A negative start is not treated as 0.
        EXPECT_EQ(f.find(page.get(), 3, 0, needle.get(), 0), -1);
        EXPECT_EQ(f.find(page.get(), 3, 0, needle.get(), -1), -1);
        EXPECT_EQ(f.find(page.get(), 3, -1, needle.get(), 1), -1);
    }
}

TEST(NextScanPos, StepsSoThatPagesOverlapByNMinusOne)
{
    struct next_case {
        std::int32_t pos;
        int n;
        std::optional<std::int32_t> expected;
    };
    // The step is 256 - (n - 1), so a match straddling the end of one page lies whole in the next:
    // for n 59 it is 198, leaving 58 bytes shared. A next position of exactly INT32_MAX is still
    // valid; one more gives nullopt instead of overflowing.
    const next_case cases[] = {
        {0, 1, 256},
        {0, 2, 255},
        {0, 59, 198},
        {0x1000, 3, 0x1000 + 254},
        {0x10, 29, 0x10 + 228},
        {-16, 1, 240},
        {INT32_MAX - 256, 1, INT32_MAX},
        {INT32_MAX - 255, 1, std::nullopt},
        {INT32_MAX - 198, 59, INT32_MAX},
        {INT32_MAX - 197, 59, std::nullopt},
        {INT32_MAX, 1, std::nullopt},
        {INT32_MAX, 59, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " n " << c.n);
        EXPECT_EQ(next_scan_pos(c.pos, c.n), c.expected);
    }
}

}  // namespace

// -b: a window of positions anywhere in a file larger than they reach. A sparse file of
// 6 GiB (a few KiB on the disk) with a mark at 4 GiB and one 2 GiB further less a page:
// the page, both searches and W work at the base plus the position, and the status and
// the dump show positions from the base.
#include "tav_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tav_test;

constexpr std::int64_t FILE_SIZE = 6LL << 30;        // 6 GiB
constexpr std::int64_t FIRST_MARK = 0x100000000;     // 4 GiB: position 0 of the window
constexpr std::int64_t SECOND_MARK = 0x17FFFFF00;    // position 7FFFFF00 of the window
constexpr std::uint32_t SECOND_POS = 0x7FFFFF00;
const std::string FIRST_TEXT = "the first mark, at 4 GiB";
const std::string SECOND_TEXT = "second mark";
const std::string SECOND_HEX = "7365636F6E64206D61726B";  // the same bytes in hex
const std::string PATCH = "PATCHED";                 // typed over the start of the second mark
const std::string PATCHED_TEXT = "PATCHEDmark";       // the second mark after it
constexpr std::size_t PAGE_BYTES = 256;

bytes of_text(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

// A sparse file of the size with the bytes at each offset.
void make_sparse(const std::string& path, std::int64_t size, const std::vector<std::pair<std::int64_t, bytes>>& marks)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0)
        throw std::runtime_error(path + ": " + std::strerror(errno));
    for (const auto& [at, what] : marks)
        if (pwrite(fd, what.data(), what.size(), at) != static_cast<ssize_t>(what.size()))
            throw std::runtime_error(path + ": pwrite: " + std::strerror(errno));
    close(fd);
}

bytes read_at(int fd, std::int64_t at, std::int64_t n)
{
    bytes got(static_cast<std::size_t>(n));
    std::size_t done = 0;
    while (done < got.size()) {
        const ssize_t k = pread(fd, got.data() + done, got.size() - done, at + static_cast<std::int64_t>(done));
        if (k <= 0)
            break;
        done += static_cast<std::size_t>(k);
    }
    got.resize(done);
    return got;
}

// Whether two sparse files hold the same bytes: the same size, and the same bytes over
// every stretch that holds data in either; the holes of both read as zeros.
::testing::AssertionResult same_bytes(const std::string& a, const std::string& b)
{
    const int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
    if (fa < 0 || fb < 0)
        return ::testing::AssertionFailure() << "cannot open: " << std::strerror(errno);
    const off_t size = lseek(fa, 0, SEEK_END);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (size != lseek(fb, 0, SEEK_END))
        result = ::testing::AssertionFailure() << "sizes differ";
    for (int f : {fa, fb}) {
        off_t at = 0;
        while (result && (at = lseek(f, at, SEEK_DATA)) >= 0) {
            const off_t hole = lseek(f, at, SEEK_HOLE);
            for (off_t k = at; k < hole && result; k += 1 << 20) {
                const std::int64_t n = std::min<std::int64_t>(1 << 20, hole - k);
                if (read_at(fa, k, n) != read_at(fb, k, n))
                    result = ::testing::AssertionFailure() << "the bytes differ in the MiB from offset " << k;
            }
            at = hole;
        }
    }
    close(fa);
    close(fb);
    return result;
}

// The bytes of the window's page at a mark: the mark, then zeros.
bytes page_with(const std::string& text)
{
    bytes page = of_text(text);
    page.resize(PAGE_BYTES);
    return page;
}

// A run of tav with options on the 6 GiB file, started in the file's folder.
struct big_run {
    screen::temp_dir dir;
    std::string path = dir.file("big.img");
    std::unique_ptr<screen::session> s;

    explicit big_run(const std::vector<std::string>& options)
    {
        make_sparse(path, FILE_SIZE, {{FIRST_MARK, of_text(FIRST_TEXT)}, {SECOND_MARK, of_text(SECOND_TEXT)}});
        std::vector<std::string> argv{TAV_BINARY};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("big.img");
        s = std::make_unique<screen::session>(argv, std::vector<std::string>{}, dir.path);
    }

    void need(bool ok, const std::string& what) const
    {
        if (!ok)
            throw std::runtime_error(what + "\n" + s->dump());
    }

    // The command loop waits with the page at pos: the status, the address of row 0, the prompt.
    bool page_at(std::uint32_t pos, std::chrono::milliseconds deadline = WAIT)
    {
        return s->wait_until(
            [&] {
                return at_prompt(*s) && s->text(PROMPT_ROW, 55, 24) == status_text(pos) &&
                       s->text(DUMP_TOP, 0, 8) == hex8(pos);
            },
            deadline);
    }

    // The dump and the rows below it as page_rows draws them.
    void expect_page(std::uint32_t pos, const bytes& page, std::size_t count) const
    {
        const std::vector<std::string> want = page_rows(pos, page, count);
        for (int r = 4; r < 25; ++r)
            EXPECT_EQ(s->row(r), want[static_cast<std::size_t>(r - 4)]) << "row " << r << "\n" << s->dump();
    }

    void line(const std::string& k, const std::string& typed)
    {
        s->send(k);
        need(s->wait_until([&] { return s->cursor().first == PROMPT_ROW && s->text(PROMPT_ROW, 0, 10) != "COMMAND : "; }),
             "the prompt of " + k);
        s->send(typed + "\r");
    }
};

// The title row's right end: the banner, its last character in column 78.
std::string banner_on(const screen::session& s, const std::string& banner)
{
    return s.text(0, 79 - static_cast<int>(banner.size()), static_cast<int>(banner.size()) + 1);
}

TEST(Base, PageSearchesAndWriteReachTheBasePlusThePosition)
{
    big_run t({"-b", "100000000"});
    auto& s = *t.s;
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    EXPECT_EQ(banner_on(s, "base 100000000"), "base 100000000 ") << s.dump();

    s.send("D");
    ASSERT_TRUE(t.page_at(0)) << s.dump();
    t.expect_page(0, page_with(FIRST_TEXT), 256);

    // The text search from position 0, then the hex search from 0 again.
    t.line("F", SECOND_TEXT);
    ASSERT_TRUE(t.page_at(SECOND_POS, LONG_WAIT)) << s.dump();
    t.expect_page(SECOND_POS, page_with(SECOND_TEXT), 256);
    t.line("S", "0");
    ASSERT_TRUE(t.page_at(0)) << s.dump();
    t.line("H", SECOND_HEX);
    ASSERT_TRUE(t.page_at(SECOND_POS, LONG_WAIT)) << s.dump();

    // e over the mark's first bytes, then W: the bytes lose their marks once written.
    s.send("e");
    ASSERT_TRUE(s.wait_until([&] { return s.row_trimmed(PROMPT_ROW) == EDIT_PROMPT; })) << s.dump();
    s.send(PATCH);
    ASSERT_TRUE(s.wait_for_text(DUMP_TOP, CHAR_LEFT, PATCH)) << s.dump();
    s.send(screen::ctrl('e'));
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.row_trimmed(PROMPT_ROW) == "COMMAND :"; })) << s.dump();
    ASSERT_TRUE(s.attrs(DUMP_TOP, CHAR_LEFT).reverse) << s.dump();
    s.send("W");
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && !s.attrs(DUMP_TOP, CHAR_LEFT).reverse; })) << s.dump();
    EXPECT_EQ(s.bells(), 0) << s.dump();
    if (std::getenv("TAV_PRINT_SCREEN") != nullptr)
        for (int r = 0; r < s.rows(); ++r)
            std::cout << s.row_trimmed(r) << "\n";
    const std::vector<std::string> want = page_rows(SECOND_POS, page_with(PATCHED_TEXT), 256);
    for (int r = 4; r < 22; ++r)
        EXPECT_EQ(s.row(r), want[static_cast<std::size_t>(r - 4)]) << "row " << r << "\n" << s.dump();

    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
    const std::string expected = t.dir.file("expected.img");
    make_sparse(expected, FILE_SIZE, {{FIRST_MARK, of_text(FIRST_TEXT)}, {SECOND_MARK, of_text(PATCHED_TEXT)}});
    EXPECT_TRUE(same_bytes(t.path, expected));
}

// Both options: the banner says both, and the name keeps clear of its real length. The
// largest base needs a file that reaches it: a device without a size, where any base opens.
TEST(Base, BannerWithBothOptionsLeavesTheNameItsOwnRoom)
{
    screen::temp_dir dir;
    const std::string name = "a-rather-long-name-of-a-disk-image-0123456789.img";  // 49 characters
    ASSERT_EQ(symlink("/dev/zero", dir.file(name).c_str()), 0) << std::strerror(errno);
    screen::session s({TAV_BINARY, "-rb", "0x7fffffff00000000", name}, {}, dir.path);
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    // The room is columns 16 to 45: "..." and the name's last 27 characters fill it.
    std::string row(80, ' ');
    row.replace(0, 15, "TAV Version 1.3");
    row.replace(16, 30, "..." + name.substr(name.size() - 27));
    row.replace(47, 32, "read-only, base 7FFFFFFF00000000");
    EXPECT_EQ(s.row(0), row) << s.dump();
}

// In the last window there is, on a device without a size at the largest base, a search
// that finds nothing has no window to move to: it stops on its last page, full of bytes,
// and says so, with the bell; the window and the banner stay.
TEST(Base, SearchInTheLastWindowSaysNoWindowLiesFurther)
{
    screen::temp_dir dir;
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0) << std::strerror(errno);
    screen::session s({TAV_BINARY, "-rb", "7fffffff00000000", "zero"}, {}, dir.path);
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    s.send("S7FFFFF00\r");
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.text(DUMP_TOP, 0, 8) == "7FFFFF00"; })) << s.dump();
    s.send("F");
    ASSERT_TRUE(s.wait_for_text(PROMPT_ROW, 0, "String to search : ")) << s.dump();
    s.send("x\r");
    ASSERT_TRUE(s.wait_for_row(24, "Not found up to 7FFFFFFF: no window lies further", WAIT)) << s.dump();
    EXPECT_EQ(s.bells(), 1) << s.dump();
    EXPECT_EQ(banner_on(s, "read-only, base 7FFFFFFF00000000"), "read-only, base 7FFFFFFF00000000 ") << s.dump();
    // Steps of 256 from 7FFFFF00: the page there is the last start of the window.
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.text(DUMP_TOP, 0, 8) == "7FFFFF00"; })) << s.dump();
    EXPECT_EQ(s.text(DUMP_TOP, HEX_LEFT, 2), "00") << s.dump();
}

// A base at or past the end of the file gives no page a byte: it is refused before the
// screen is set up, where a file that cannot be opened is, with the base and the end. A
// base on the last byte opens.
struct end_case {
    const char* base;
    bool refused;
};

void PrintTo(const end_case& c, std::ostream* os)
{
    *os << c.base;
}

class BaseAndTheEnd : public ::testing::TestWithParam<end_case> {};

TEST_P(BaseAndTheEnd, AtOrPastTheEndIsRefusedAndInsideOpens)
{
    const end_case& c = GetParam();
    big_run t({"--base=" + std::string(c.base)});
    auto& s = *t.s;
    if (c.refused) {
        ASSERT_TRUE(s.wait_exit()) << s.dump();
        EXPECT_EQ(s.exit_status(), 1);
        EXPECT_EQ(s.raw_output(), std::string(TAV_BINARY) + ": base " + c.base +
                                      " is past the end of 'big.img', which ends at 180000000\r\n");
        EXPECT_FALSE(s.alt_screen());
        return;
    }
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    EXPECT_EQ(banner_on(s, std::string("base ") + c.base), std::string("base ") + c.base + " ") << s.dump();
    s.send("D");
    ASSERT_TRUE(t.page_at(0)) << s.dump();
    t.expect_page(0, bytes(1, 0), 1);
    EXPECT_EQ(s.bells(), 0) << s.dump();
}

INSTANTIATE_TEST_SUITE_P(Bases, BaseAndTheEnd,
                         ::testing::Values(end_case{"180000000", true}, end_case{"200000000", true},
                                           end_case{"7FFFFFFF00000000", true}, end_case{"17FFFFFFF", false}),
                         [](const ::testing::TestParamInfo<end_case>& p) {
                             return std::string("base_") + p.param.base;
                         });

// A base of 0 is no base: an empty file opens with it, its pages empty.
TEST(Base, ZeroOnAnEmptyFileOpens)
{
    fixture t(bytes{}, {.options = {"-b", "0"}});
    ASSERT_TRUE(t.prompt()) << t.s.dump();
    t.press("D");
    ASSERT_TRUE(t.page_at(0)) << t.s.dump();
    const std::vector<std::string> want = page_rows(0, {}, 0);
    EXPECT_EQ(t.rows(4), want) << t.s.dump();
    EXPECT_EQ(t.s.bells(), 0);
}

}  // namespace

// The window of positions moves to the byte a command asks for: N, +, P and - across each
// window's edge, S to any offset of a sparse file of 3 or 6 GiB (a few KiB on the disk),
// counted from the start (the -b offset or 0) whatever window the page is in, with and
// without -b and -r, and S's own cases on a small file. Every step checks the
// banner, the status and the dump against the file's bytes at the window's base plus the
// position; the writing rows check the file afterwards at the right offset and at the
// offset the low 32 bits of the position would have given.
#include "tav_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;

constexpr std::int64_t GiB = std::int64_t{1} << 30;
constexpr std::int64_t SMALL_SIZE = 0x12C;

// Bytes that tell one place of the file from another: its offset in hex, and a fill.
bytes mark_for(std::int64_t offset)
{
    char text[40];
    (void)std::snprintf(text, sizeof text, "<%" PRIX64 ">", static_cast<std::uint64_t>(offset));
    bytes mark(text, text + std::strlen(text));
    for (int k = 0; mark.size() < 48; ++k)
        mark.push_back(static_cast<unsigned char>(0x80 + k));
    return mark;
}

// Where the sparse files hold marks: on both sides of every window's edge, and the bytes
// S is sent to.
const std::int64_t MARKS[] = {
    0x80,        0x100438,    0x7FFFFF00,  0x7FFFFFF0,  0x80000000,  0x80000080,  0xFFFFFFF0,
    0x100000000, 0x100000080, 0x100100438, 0x17FFFBF00, 0x17FFFFFC0,
};

// A file of size bytes: holes but for the marks inside it, or, for a small one, a pattern.
void make_file(const std::string& path, std::int64_t size)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0)
        throw std::runtime_error(path + ": " + std::strerror(errno));
    if (size == SMALL_SIZE) {
        const bytes all = screen::pattern_bytes(static_cast<std::size_t>(size));
        if (pwrite(fd, all.data(), all.size(), 0) != static_cast<ssize_t>(all.size()))
            throw std::runtime_error(path + ": pwrite: " + std::strerror(errno));
    }
    for (std::int64_t at : MARKS) {
        const bytes mark = mark_for(at);
        if (size != SMALL_SIZE && at + static_cast<std::int64_t>(mark.size()) <= size &&
            pwrite(fd, mark.data(), mark.size(), at) != static_cast<ssize_t>(mark.size()))
            throw std::runtime_error(path + ": pwrite: " + std::strerror(errno));
    }
    close(fd);
}

// Up to n bytes of the file at offset at.
bytes file_bytes(const std::string& path, std::int64_t at, std::size_t n)
{
    bytes got(n);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t k = fd < 0 || at < 0 ? 0 : pread(fd, got.data(), n, at);
    if (fd >= 0)
        close(fd);
    got.resize(k > 0 ? static_cast<std::size_t>(k) : 0);
    return got;
}

// The banner of a run: what -r and the window's base put at the right of the title row.
std::string banner_for(bool read_only, std::int64_t base)
{
    char hex[24];
    (void)std::snprintf(hex, sizeof hex, "%" PRIX64, static_cast<std::uint64_t>(base));
    if (base == 0)
        return read_only ? "read-only" : "by the TAV developers";
    return std::string(read_only ? "read-only, base " : "base ") + hex;
}

// One run of tav on a file of its own, started in its folder.
struct window_run {
    screen::temp_dir dir;
    std::string path = dir.file("disk.img");
    bool read_only = false;
    std::unique_ptr<screen::session> s;

    window_run(std::int64_t size, const std::vector<std::string>& options)
    {
        make_file(path, size);
        std::vector<std::string> argv{TAV_BINARY};
        for (const std::string& o : options) {
            argv.push_back(o);
            read_only = read_only || o == "-r";
        }
        argv.push_back("disk.img");
        s = std::make_unique<screen::session>(argv, std::vector<std::string>{}, dir.path);
    }

    // The title row ends in the banner, with the blank after it; nothing of a longer one
    // stands before it.
    bool banner_shows(std::int64_t base) const
    {
        const std::string banner = banner_for(read_only, base);
        const int from = 79 - static_cast<int>(banner.size());
        return s->text(0, from, static_cast<int>(banner.size()) + 1) == banner + " " &&
               s->text(0, from - 1, 1) == " ";
    }

    // The command loop waits with the page at pos of the window at base.
    bool page_at(std::int64_t base, std::uint32_t pos)
    {
        return s->wait_until(
            [&] {
                return at_prompt(*s) && s->text(PROMPT_ROW, 55, 24) == status_text(pos) &&
                       s->text(DUMP_TOP, 0, 8) == hex8(pos) && banner_shows(base);
            },
            WAIT);
    }

    // The dump and the rows below it show the file's bytes at base + pos.
    void expect_page(std::int64_t base, std::uint32_t pos) const
    {
        const auto signed_pos = static_cast<std::int32_t>(pos);
        const bytes page = signed_pos < 0 ? bytes{} : file_bytes(path, base + signed_pos, 256);
        const std::vector<std::string> want = page_rows(pos, page, page.size());
        for (int r = 4; r < 25; ++r)
            EXPECT_EQ(s->row(r), want[static_cast<std::size_t>(r - 4)]) << "row " << r << "\n" << s->dump();
    }
};

// One step of a row: the keys, and the window and the position they lead to. A step
// with a message leaves the position and rings the bell.
struct step {
    std::string keys;
    std::int64_t base;
    std::uint32_t pos;
    const char* message = nullptr;
};

struct move_case {
    const char* name;
    std::int64_t size;
    std::vector<std::string> options;
    std::vector<step> steps;
};

void PrintTo(const move_case& c, std::ostream* os)
{
    *os << c.name;
}

constexpr const char* TOO_NEGATIVE = "Number too negative: position unchanged";
constexpr const char* TOO_LARGE = "Number too large: position unchanged";

const move_case MOVES[] = {
    {"Next_Plus_Prev_Minus_Across_The_Edge_3GiB",
     3 * GiB,
     {},
     {{"S7fffff80\r", 0, 0x7FFFFF80},
      {"N", 0x80000000, 0x80},
      {"P", 0, 0x7FFFFF80},
      {"S7fffffe0\r", 0, 0x7FFFFFE0},
      {"+", 0x80000000, 0},
      {"-", 0, 0x7FFFFFE0},
      {"S7ffffff0\r", 0, 0x7FFFFFF0},
      {"+", 0x80000000, 0x10},
      {"-", 0, 0x7FFFFFF0},
      {"N", 0x80000000, 0xF0},
      {"SBfffff80\r", 0x80000000, 0x3FFFFF80},
      {"N", 0x80000000, 0x40000080},  // past the end of the file: the window stays
      {"S80000000\r", 0x80000000, 0},
      {"P", 0, 0x7FFFFF00},
      {"S10\r", 0, 0x10},
      {"P", 0, 0}}},
    {"Read_Only_3GiB",
     3 * GiB,
     {"-r"},
     {{"S7fffff80\r", 0, 0x7FFFFF80}, {"N", 0x80000000, 0x80}, {"-", 0x80000000, 0x60}, {"P", 0, 0x7FFFFF60}}},
    {"With_A_Base_6GiB",
     6 * GiB,
     {"-b", "80000000"},
     {{"D", 0x80000000, 0},
      {"S10\r", 0x80000000, 0x10},
      {"P", 0x80000000, 0},  // the -b offset is as far back as P goes
      {"S7fffff80\r", 0x80000000, 0x7FFFFF80},
      {"N", 0x100000000, 0x80},
      {"P", 0x80000000, 0x7FFFFF80},
      {"S80000000\r", 0x100000000, 0},
      {"-", 0x80000000, 0x7FFFFFE0},
      {"S-10\r", 0x80000000, 0xFFFFFFF0},  // before the -b offset: nothing there is read
      {"S100000000\r", 0x180000000, 0},    // the end of the file: its window, an empty page
      {"S0\r", 0x80000000, 0},             // the -b offset, from the window past the end
      {"S80000010\r", 0x100000000, 0x10},
      {"S-80000000\r", 0x80000000, 0x80000000},  // the reading in the starting window
      {"S-100000000\r", 0x80000000, 0x80000000, TOO_NEGATIVE}}},
    {"S_From_The_Start_6GiB",
     6 * GiB,
     {},
     {{"S100100438\r", 0x100000000, 0x100438},
      {"S100000\r", 0, 0x100000},  // from the start, not from the window's base
      {"S17FFFBF00\r", 0x100000000, 0x7FFFBF00},
      {"S-10\r", 0, 0xFFFFFFF0},  // no byte there: the reading in the starting window
      {"S140000000\r", 0x100000000, 0x40000000},
      {"SFFFFFFF0\r", 0x80000000, 0x7FFFFFF0},
      {"S0\r", 0, 0},
      {"S17FFFFFC0\r", 0x100000000, 0x7FFFFFC0},
      {"S180000040\r", 0x180000000, 0x40},  // past the end: the window of that offset
      {"S-100000040\r", 0x180000000, 0x40, TOO_NEGATIVE}}},
    {"S_Cases_On_A_Small_File",
     SMALL_SIZE,
     {},
     {{"S100\r", 0, 0x100},
      {"S1a2B\r", 0, 0x1A2B},
      {"S12zz\r", 0, 0x12},
      {"SFFFFFFF0\r", 0, 0xFFFFFFF0},
      {"SFFFFFFFF\r", 0, 0xFFFFFFFF},
      {"S0\r", 0, 0},
      {"S-10\r", 0, 0xFFFFFFF0},
      {"S7FFFFFFF\r", 0, 0x7FFFFFFF},
      {"S80000000\r", 0, 0x80000000},
      {"S120\r", 0, 0x120},
      {"S-80000000\r", 0, 0x80000000},
      {"S200000010\r", 0x200000000, 0x10},  // past the end, beyond 32 bits
      {"S0\r", 0, 0},
      {"S-200000000\r", 0, 0, TOO_NEGATIVE},
      {"S10000000000000000\r", 0, 0, TOO_LARGE},
      {"S-80000001\r", 0, 0, TOO_NEGATIVE},
      {"S7FFFFFFFFFFFFFFF\r", 0, 0, TOO_LARGE},
      {"S7FFFFFFF00000100\r", 0x7FFFFFFF00000000, 0x100}}},
};

class WindowMoves : public ::testing::TestWithParam<move_case> {};

TEST_P(WindowMoves, EachStepShowsTheWindowThePositionAndTheFilesBytes)
{
    const move_case& c = GetParam();
    window_run t(c.size, c.options);
    auto& s = *t.s;
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    std::int64_t base = c.options.size() == 2 ? std::stoll(c.options[1], nullptr, 16) : 0;
    ASSERT_TRUE(t.banner_shows(base)) << s.dump();
    int bells = 0;
    for (const step& st : c.steps) {
        SCOPED_TRACE(st.keys);
        s.send(st.keys);
        if (st.message != nullptr) {
            // The bell comes with the message, before the page is shown again.
            bool seen = false;
            ASSERT_TRUE(s.wait_until([&] {
                seen = seen || s.row_trimmed(MESSAGE_ROW) == st.message;
                return s.bells() == bells + 1 && seen;
            })) << s.dump();
            ++bells;
        }
        ASSERT_TRUE(t.page_at(st.base, st.pos)) << s.dump();
        t.expect_page(st.base, st.pos);
        EXPECT_EQ(s.bells(), bells) << s.dump();
        base = st.base;
    }
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowMoves, ::testing::ValuesIn(MOVES),
                         [](const ::testing::TestParamInfo<move_case>& p) { return std::string(p.param.name); });

// W after a move: the bytes go to the window's base plus the position, and the offset
// that the low 32 bits of the typed number or the position alone would name keeps its own.
struct write_case {
    const char* name;
    std::int64_t size;
    std::vector<std::string> options;
    std::string keys;       // the moves before E
    std::int64_t base;      // where they lead
    std::uint32_t pos;
    std::int64_t written;   // the file offset E's bytes must reach
    std::int64_t low_cut;   // the offset a cut to 32 bits, or a window that does not move, names
};

void PrintTo(const write_case& c, std::ostream* os)
{
    *os << c.name;
}

const write_case WRITES[] = {
    {"S_Past_4GiB", 6 * GiB, {}, "S100100438\r", 0x100000000, 0x100438, 0x100100438, 0x100438},
    {"S_Past_6GiB_Less_A_Page", 6 * GiB, {}, "S17FFFBF00\r", 0x100000000, 0x7FFFBF00, 0x17FFFBF00, 0x7FFFBF00},
    {"N_Across_The_Edge", 3 * GiB, {}, "S7fffff80\rN", 0x80000000, 0x80, 0x80000080, 0x80},
    {"N_Across_The_Edge_With_A_Base", 6 * GiB, {"-b", "80000000"}, "S7fffff80\rN", 0x100000000, 0x80,
     0x100000080, 0x80000080},
};

class WindowWrites : public ::testing::TestWithParam<write_case> {};

TEST_P(WindowWrites, LandAtTheWindowsBasePlusThePosition)
{
    const write_case& c = GetParam();
    window_run t(c.size, c.options);
    auto& s = *t.s;
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    const bytes low_before = file_bytes(t.path, c.low_cut, 64);
    const bytes high_before = file_bytes(t.path, c.written, 64);
    s.send(c.keys);
    ASSERT_TRUE(t.page_at(c.base, c.pos)) << s.dump();
    s.send("E53EF");
    ASSERT_TRUE(s.wait_for_text(DUMP_TOP, HEX_LEFT, "53 EF")) << s.dump();
    s.send(screen::ctrl('e'));
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    s.send("Wq");
    ASSERT_TRUE(s.wait_exit(LONG_WAIT)) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(s.bells(), 0) << s.dump();

    bytes want = high_before;
    want[0] = 0x53;
    want[1] = 0xEF;
    EXPECT_EQ(file_bytes(t.path, c.written, 64), want);
    EXPECT_EQ(file_bytes(t.path, c.low_cut, 64), low_before) << "the offset of the low 32 bits is untouched";
    struct stat st {};
    ASSERT_EQ(stat(t.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowWrites, ::testing::ValuesIn(WRITES),
                         [](const ::testing::TestParamInfo<write_case>& p) { return std::string(p.param.name); });

}  // namespace

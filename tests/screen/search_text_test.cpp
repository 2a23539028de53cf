// Screen tests of the text search (F, f and /): the prompt and its line input, where the
// page stands after a match, stepping from match to match, the end of the file, and
// what the search compares when the buffer holds edits or bytes of an earlier page.
#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using screen::key;
using screen::session;

constexpr const char* TEXT_PROMPT = "String to search : ";
constexpr int PROMPT_LEN = 19;
constexpr int PROMPT_ROW = 2;
constexpr int DUMP_ROW = 6;
constexpr int MESSAGE_ROW = 24;
// Upper bounds of the waits: for a search through a small file, and through tens of
// megabytes, also in a sanitizer build on a busy machine.
constexpr auto WAIT = 15s;
constexpr auto LONG_WAIT = 120s;

std::string hex8(std::uint32_t v)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    return text;
}

// The prompt row once the command loop waits again: the prompt and the position status.
std::string command_row(std::uint32_t pos)
{
    return "COMMAND : " + std::string(45, ' ') + "Rel. Position : " + hex8(pos);
}

// A dump row as the page shows it: address, hex cells and characters of the given bytes.
std::string dump_row(std::uint32_t address, const std::vector<unsigned char>& bytes)
{
    std::string row(80, ' ');
    row.replace(0, 8, hex8(address));
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        char cell[3];
        std::snprintf(cell, sizeof cell, "%02X", bytes[j]);
        row.replace(12 + 3 * j, 2, cell);
        row[63 + j] = bytes[j] >= 0x20 && bytes[j] <= 0x7E ? static_cast<char>(bytes[j]) : '.';
    }
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

// Filler without letters, so that the texts the tests plant occur only where planted.
std::vector<unsigned char> filler(std::size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>("0123456789.,;:-_"[(i * 7 + i / 16) % 16]);
    return bytes;
}

void plant(std::vector<unsigned char>& bytes, std::size_t at, const std::string& text)
{
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Writes the bytes; a file of size bytes (when larger) has holes after them.
std::string write_fixture(
    const screen::temp_dir& dir, const std::vector<unsigned char>& bytes, std::size_t size)
{
    std::string path = dir.file("data.bin");
    if (bytes.size() < (1u << 20))
        screen::write_file(path, bytes);
    else {
        // A large file of mostly zero bytes is written as holes: only its other bytes take room.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
            throw std::runtime_error("cannot make " + path);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != 0 && pwrite(fd, &bytes[i], 1, static_cast<off_t>(i)) != 1)
                throw std::runtime_error("cannot write " + path);
        close(fd);
    }
    if (size > bytes.size() && truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot extend " + path);
    return path;
}

// One run of tav on its own file, with the steps a test takes at the prompts.
struct tav {
    screen::temp_dir dir;
    std::vector<unsigned char> content;
    std::string path;
    session s;

    // The file holds the bytes, followed by zero bytes up to size when that is larger.
    explicit tav(std::vector<unsigned char> bytes, std::size_t size = 0)
        : content(std::move(bytes))
        , path(write_fixture(dir, content, size))
        , s({TAV_BINARY, path})
    {
        need(s.wait_until([&] {
            return s.text(PROMPT_ROW, 0, 10) == "COMMAND : " && s.cursor() == std::make_pair(PROMPT_ROW, 10);
        }),
            "the first command prompt");
    }

    void need(bool ok, const std::string& what) const
    {
        if (!ok)
            throw std::runtime_error("waited in vain for " + what + "\n" + s.dump());
    }

    // Waits until the command loop waits again with the page at pos.
    void wait_command(std::uint32_t pos, std::chrono::milliseconds deadline = WAIT)
    {
        need(s.wait_until(
                 [&] {
                     return s.row_trimmed(PROMPT_ROW) == command_row(pos)
                         && s.cursor() == std::make_pair(PROMPT_ROW, 10)
                         && s.text(DUMP_ROW, 0, 8) == hex8(pos);
                 },
                 deadline),
            "the command prompt at " + hex8(pos));
    }

    // Waits until the command loop waits again, wherever the page stands.
    void wait_command_anywhere()
    {
        need(s.wait_until(
                 [&] {
                     return s.text(PROMPT_ROW, 0, 10) == "COMMAND : "
                         && s.cursor() == std::make_pair(PROMPT_ROW, 10);
                 },
                 WAIT),
            "the end of the command");
    }

    // A command that moves the page, such as D or N.
    void move_to(const std::string& keys, std::uint32_t pos)
    {
        s.send(keys);
        wait_command(pos);
    }

    // Presses the key of the search and waits for its prompt on a cleared row.
    void open_prompt(const std::string& k = "F")
    {
        s.send(k);
        need(s.wait_until([&] {
            return s.row_trimmed(PROMPT_ROW) == "String to search :"
                && s.cursor() == std::make_pair(PROMPT_ROW, PROMPT_LEN);
        }),
            "the search prompt");
    }

    // Types characters and waits until the line shows what is expected after the prompt.
    void type(const std::string& keys, const std::string& line)
    {
        s.send(keys);
        echoes(line);
    }

    void echoes(const std::string& line)
    {
        need(s.wait_until([&] {
            return s.row_trimmed(PROMPT_ROW) == TEXT_PROMPT + line
                && s.cursor() == std::make_pair(PROMPT_ROW, PROMPT_LEN + static_cast<int>(line.size()));
        }),
            "the echo of '" + line + "'");
    }

    // A whole search: key, text (empty for the remembered one), Enter, and the page at pos.
    void search(const std::string& text, std::uint32_t pos, const std::string& k = "F")
    {
        open_prompt(k);
        if (!text.empty())
            type(text, text);
        s.send_key(key::enter);
        wait_command(pos);
    }

    std::uint32_t shown_pos() const
    {
        return static_cast<std::uint32_t>(std::stoul(s.text(PROMPT_ROW, 71, 8), nullptr, 16));
    }

    // The dump shows the file's bytes at pos, and nothing past its end.
    void expect_file_page(std::uint32_t pos) const
    {
        for (int r = 0; r < 16; ++r) {
            std::size_t from = pos + 16u * static_cast<unsigned>(r);
            if (from >= content.size()) {
                EXPECT_EQ(s.text(DUMP_ROW + r, 8, 72), std::string(72, ' ')) << "row " << r << "\n"
                                                                             << s.dump();
                continue;
            }
            std::size_t to = std::min(from + 16, content.size());
            std::vector<unsigned char> row(content.begin() + static_cast<std::ptrdiff_t>(from),
                content.begin() + static_cast<std::ptrdiff_t>(to));
            EXPECT_EQ(s.row_trimmed(DUMP_ROW + r), dump_row(static_cast<std::uint32_t>(from), row))
                << "row " << r << "\n"
                << s.dump();
        }
    }

    // After a search from `from` that found nothing: the position lies at or past the end,
    // by at most 256 - n, at the first page start whose load gave no bytes (pages are
    // 257 - n apart), the page is empty and no message was given.
    void expect_past_end(std::size_t n, int bells_before, std::uint32_t from) const
    {
        std::uint32_t end = from;
        do
            end += static_cast<std::uint32_t>(257 - n);
        while (end < content.size());
        std::uint32_t pos = shown_pos();
        EXPECT_GE(pos, content.size()) << s.dump();
        EXPECT_LE(pos, content.size() + 256 - n) << s.dump();
        EXPECT_EQ(pos, end) << s.dump();
        EXPECT_EQ(s.row_trimmed(PROMPT_ROW), command_row(pos)) << s.dump();
        EXPECT_EQ(s.row_trimmed(DUMP_ROW), hex8(pos)) << s.dump();
        for (int r = DUMP_ROW + 1; r <= MESSAGE_ROW; ++r)
            EXPECT_EQ(s.row_trimmed(r), "") << "row " << r << "\n" << s.dump();
        EXPECT_EQ(s.bells(), bells_before) << s.dump();
    }
};

// ---------------------------------------------------------------------------

TEST(TextSearch, PromptClearsTheRowAndEchoesWhatIsTyped)
{
    tav t(filler(600));
    t.move_to("N", 0x100);
    t.open_prompt(); // the status at column 55 is gone with the rest of the row
    t.type("a", "a");
    t.type("bc d", "abc d");
    EXPECT_EQ(t.s.bells(), 0);
}

// Each key of the search, with a match far into the file: the page moves to it.
class TextSearchKeys : public ::testing::TestWithParam<const char*> { };

TEST_P(TextSearchKeys, MatchMovesThePageToTheOccurrence)
{
    auto bytes = filler(0x3000);
    plant(bytes, 0x1234, "HELLO");
    tav t(bytes);
    t.search("HELLO", 0x1234, GetParam());
    // The first dump row starts with the occurrence; the labels follow the position.
    EXPECT_EQ(t.s.text(DUMP_ROW, 0, 8), "00001234");
    EXPECT_EQ(t.s.text(DUMP_ROW, 12, 14), "48 45 4C 4C 4F");
    EXPECT_EQ(t.s.text(DUMP_ROW, 63, 5), "HELLO");
    EXPECT_EQ(t.s.text(4, 11, 6), " 04 05");
    t.expect_file_page(0x1234);
    // The prompt row holds nothing of the search: only the prompt and the status.
    EXPECT_EQ(t.s.row_trimmed(2), command_row(0x1234));
    EXPECT_EQ(t.s.row_trimmed(3), "");
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(FfSlash, TextSearchKeys, ::testing::Values("F", "f", "/"));

TEST(TextSearch, EmptyInputWithNothingRememberedRingsAndKeepsThePosition)
{
    auto bytes = filler(0x300);
    tav t(bytes);
    t.move_to("N", 0x100);
    int bells = t.s.bells();
    t.open_prompt();
    t.s.send_key(key::enter);
    t.wait_command(0x100);
    EXPECT_EQ(t.s.bells(), bells + 1);
    t.expect_file_page(0x100);
    // Still nothing remembered: the same again.
    t.open_prompt();
    t.s.send_key(key::enter);
    t.wait_command(0x100);
    EXPECT_EQ(t.s.bells(), bells + 2);
}

TEST(TextSearch, SearchBeforeAnyLoadFindsTheTextAtPositionZero)
{
    auto bytes = filler(0x200);
    plant(bytes, 0, "START");
    plant(bytes, 0x150, "START");
    tav t(bytes);
    t.search("START", 0);
    t.expect_file_page(0);
    // From its own match the next search goes on to the next occurrence.
    t.search("", 0x150);
}

TEST(TextSearch, TextAtThePositionIsFoundThereUnlessItIsTheLastMatch)
{
    auto bytes = filler(0x500);
    plant(bytes, 0x200, "abc");
    plant(bytes, 0x2C0, "abc");
    plant(bytes, 0x3A0, "ab");
    tav t(bytes);
    t.move_to("NN", 0x200);
    t.search("abc", 0x200); // offset 0 of the page: the position stays
    t.search("", 0x2C0); // from the match on: the next one
    // A new text typed at the last match also starts one byte after it.
    t.search("ab", 0x3A0);
    // Away from the last match the text at the position is found there again.
    t.s.send("S");
    t.need(t.s.wait_for_text(2, 0, "New File Position : "), "the prompt of set position");
    t.s.send("2C0");
    t.s.send_key(key::enter);
    t.wait_command(0x2C0);
    t.search("abc", 0x2C0);
}

TEST(TextSearch, RepeatedEmptySearchesStepThroughEveryOccurrenceInFileOrder)
{
    auto bytes = filler(0x10000);
    // Far apart, across page ends, overlapping, and the last one at the very end.
    const std::vector<std::uint32_t> places = {0x10, 0xFE, 0x1FF, 0x5000, 0x5001, 0xA5A5, 0xFFFD};
    for (auto p : places)
        plant(bytes, p, "KKK");
    // 0x5000 and 0x5001 overlap: the bytes there read KKKK.
    tav t(bytes);
    t.move_to("D", 0);
    t.search("KKK", places[0]);
    for (std::size_t k = 1; k < places.size(); ++k) {
        t.search("", places[k]);
        t.expect_file_page(places[k]);
    }
    int bells = t.s.bells();
    t.open_prompt();
    t.s.send_key(key::enter);
    t.wait_command_anywhere();
    t.expect_past_end(3, bells, places.back());
}

// An occurrence that runs across the end of the page being compared is found in the next.
struct across_case {
    std::uint32_t at;
    std::string text;
};

class TextSearchAcross : public ::testing::TestWithParam<across_case> { };

TEST_P(TextSearchAcross, OccurrenceRunningOverThePageEndIsFound)
{
    auto bytes = filler(0x800);
    plant(bytes, GetParam().at, GetParam().text);
    tav t(bytes);
    t.move_to("D", 0);
    t.search(GetParam().text, GetParam().at);
    t.expect_file_page(GetParam().at);
}

INSTANTIATE_TEST_SUITE_P(Places, TextSearchAcross,
    ::testing::Values(
        // 3 bytes before the end of the first page, 6 characters.
        across_case {253, "ABCDEF"},
        // The second page compared starts at 251 for 6 characters: 3 before its end.
        across_case {504, "ABCDEF"},
        // One character: pages 256 apart, the last byte of a page and the first of the next.
        across_case {255, "Z"}, across_case {256, "Z"},
        // 59 characters: pages 198 apart.
        across_case {230, std::string(29, 'M') + "<the middle>" + std::string(18, 'W')}));

struct case_case {
    std::string text;
    std::int64_t at; // -1: not found
};

class TextSearchCase : public ::testing::TestWithParam<case_case> { };

TEST_P(TextSearchCase, CaseIsSignificant)
{
    auto bytes = filler(0x400);
    plant(bytes, 0x40, "ABC");
    plant(bytes, 0x90, "abc");
    plant(bytes, 0x120, "Abc");
    tav t(bytes);
    t.move_to("D", 0);
    int bells = t.s.bells();
    t.open_prompt();
    t.type(GetParam().text, GetParam().text);
    t.s.send_key(key::enter);
    if (GetParam().at >= 0) {
        t.wait_command(static_cast<std::uint32_t>(GetParam().at));
        return;
    }
    t.wait_command_anywhere();
    t.expect_past_end(GetParam().text.size(), bells, 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextSearchCase,
    ::testing::Values(case_case {"abc", 0x90}, case_case {"ABC", 0x40}, case_case {"Abc", 0x120},
        case_case {"aBc", -1}, case_case {"ABc", -1}));

TEST(TextSearch, FiftyNineCharactersAreFoundAndTheSixtiethIsRefused)
{
    const std::string text = "The quick brown fox jumps over the lazy dog at 0123456789!?";
    ASSERT_EQ(text.size(), 59u);
    auto bytes = filler(0x1000);
    plant(bytes, 0x777, text);
    tav t(bytes);
    t.move_to("D", 0);
    t.open_prompt();
    t.type(text, text);
    EXPECT_EQ(t.s.bells(), 0);
    // A Q past the room would quit if it reached the command loop.
    t.s.send("Q");
    t.need(t.s.wait_until([&] { return t.s.bells() == 1; }), "the bell for the 60th character");
    t.echoes(text);
    t.s.send_key(key::enter);
    t.wait_command(0x777);
    EXPECT_FALSE(t.s.exited());
    t.expect_file_page(0x777);
    EXPECT_EQ(t.s.bells(), 1);
}

TEST(TextSearch, NoOccurrenceEndsPastTheEndWithAnEmptyPageAndNoMessage)
{
    struct no_case {
        std::size_t size;
        std::string keys; // where the search starts
        std::uint32_t start;
        std::string text;
    };
    const std::vector<no_case> cases = {
        {1000, "D", 0, "zzz"}, {1000, "NN", 0x200, "q"}, // from the middle of the file
        {515, "D", 0, std::string(59, 'x')}, // steps of 198
        {256, "D", 0, "y"}, // one page, exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys + " " + c.text);
        tav t(filler(c.size));
        t.move_to(c.keys, c.start);
        int bells = t.s.bells();
        t.open_prompt();
        t.type(c.text, c.text);
        t.s.send_key(key::enter);
        t.wait_command_anywhere();
        t.expect_past_end(c.text.size(), bells, c.start);
    }
}

TEST(TextSearch, UnwrittenChangeIsSearchedAndTheFilesPageIsShownAfter)
{
    auto bytes = screen::pattern_bytes(0x400);
    tav t(bytes);
    t.move_to("D", 0);
    t.s.send("e");
    t.need(t.s.wait_until([&] { return t.s.cursor() == std::make_pair(DUMP_ROW, 63); }), "the ASCII editor");
    t.s.send_key(key::down);
    t.s.send("MARK");
    t.need(t.s.wait_for_text(DUMP_ROW + 1, 63, "MARK"), "the change on the page");
    t.s.send_key(key::ctrl_e);
    t.need(t.s.wait_until(
               [&] { return t.s.row_trimmed(2) == "COMMAND :" && t.s.cursor() == std::make_pair(2, 10); }),
        "the end of the editor");
    // The file holds no MARK: only the changed buffer can give this match.
    t.search("MARK", 0x10);
    t.expect_file_page(0x10);
    EXPECT_NE(t.s.text(DUMP_ROW, 63, 4), "MARK");
    EXPECT_EQ(screen::read_file(t.path), bytes);
}

TEST(TextSearch, BytesPastTheEndOfAShortPageAreNotSearched)
{
    // Page 0 puts XYZZY into the buffer at 100; the page at 256 holds 20 bytes, so the
    // buffer past them still holds what page 0 left there.
    auto bytes = filler(256 + 20);
    plant(bytes, 100, "XYZZY");
    tav t(bytes);
    t.move_to("D", 0);
    t.move_to("N", 0x100);
    int bells = t.s.bells();
    t.open_prompt();
    t.type("XYZZY", "XYZZY");
    t.s.send_key(key::enter);
    t.wait_command_anywhere();
    EXPECT_NE(t.shown_pos(), 356u) << t.s.dump();
    t.expect_past_end(5, bells, 0x100);
}

TEST(TextSearch, RememberedTextIsShownWhileTheSearchRuns)
{
    // Megabytes of zero bytes between two occurrences keep the search going long enough
    // to be seen.
    const std::size_t size = 64u << 20;
    std::vector<unsigned char> bytes(size);
    plant(bytes, 0x40, "NEEDLE");
    plant(bytes, size - 16, "NEEDLE");
    tav t(bytes);
    t.move_to("D", 0);
    t.search("NEEDLE", 0x40);
    t.open_prompt();
    t.s.send_key(key::enter);
    // The status of each page the search passes stands at column 55 meanwhile.
    t.need(t.s.wait_until(
               [&] {
                   return t.s.text(2, 0, 22) == "Searching for 'NEEDLE'"
                       && t.s.text(2, 22, 49) == std::string(33, ' ') + "Rel. Position : ";
               },
               LONG_WAIT),
        "the text being searched for");
    t.wait_command(static_cast<std::uint32_t>(size - 16), LONG_WAIT);
    t.expect_file_page(static_cast<std::uint32_t>(size - 16));
}

TEST(TextSearch, InterruptKeyInTheLineStoresNothingAndEndsNothing)
{
    auto bytes = filler(0x400);
    plant(bytes, 0x80, "abc");
    tav t(bytes);
    t.move_to("D", 0);
    t.open_prompt();
    t.type("ab", "ab");
    t.s.send_key(key::ctrl_c);
    t.type("c", "abc");
    t.s.send_key(key::ctrl_c);
    t.s.send_key(key::enter);
    t.wait_command(0x80);
    EXPECT_FALSE(t.s.exited());
    EXPECT_EQ(t.s.bells(), 0);
}

class TextSearchErase : public ::testing::TestWithParam<key> { };

TEST_P(TextSearchErase, EraseKeyTakesBackTheLastCharacter)
{
    auto bytes = filler(0x400);
    plant(bytes, 0x80, "abx");
    plant(bytes, 0x180, "abc");
    tav t(bytes);
    t.move_to("D", 0);
    t.open_prompt();
    t.type("abx", "abx");
    t.s.send_key(GetParam());
    t.echoes("ab");
    t.type("c", "abc");
    t.s.send_key(key::enter);
    t.wait_command(0x180);
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, TextSearchErase, ::testing::Values(key::backspace, key::ctrl_h));

// Where no page can be read after the position, the search ends at once and the position
// stays: before the start of the file, past its end, and where the next page would start
// beyond the largest position (a file of 2 GiB, holes but for its first bytes).
struct unreadable_case {
    std::string typed_pos;
    std::uint32_t pos;
    std::size_t size;
};

class TextSearchUnreadable : public ::testing::TestWithParam<unreadable_case> { };

TEST_P(TextSearchUnreadable, SearchWhereNoFurtherPageCanBeReadEndsAtOnce)
{
    tav t(filler(0x400), GetParam().size);
    t.s.send("S");
    t.need(t.s.wait_for_text(PROMPT_ROW, 0, "New File Position : "), "the prompt of set position");
    t.s.send(GetParam().typed_pos);
    t.s.send_key(key::enter);
    t.wait_command(GetParam().pos);
    t.search("x", GetParam().pos);
    EXPECT_EQ(t.s.bells(), 0);
    EXPECT_EQ(t.s.row_trimmed(MESSAGE_ROW), "");
    // Below the largest position the page is a whole one: only the step beyond ends it.
    if (GetParam().size > 0) {
        EXPECT_EQ(t.s.text(DUMP_ROW + 15, 57, 2), "00") << t.s.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Places, TextSearchUnreadable,
    ::testing::Values(unreadable_case {"-100", 0xFFFFFF00u, 0}, unreadable_case {"10000", 0x10000u, 0},
        unreadable_case {"7FFFFF00", 0x7FFFFF00u, 0x80000100u}));

} // namespace

// Screen tests of the hex search (H and h): the prompt and its line of hex digits, how
// the digits become bytes, the message for an invalid text, where the page stands after
// a match, stepping from match to match, and the end of the file.
#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using screen::key;
using screen::session;

constexpr const char* HEX_PROMPT = "HEX string to search for: ";
constexpr int HEX_PROMPT_LEN = 26;
constexpr const char* TEXT_PROMPT = "String to search : ";
constexpr int TEXT_PROMPT_LEN = 19;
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

std::string hex2(unsigned char b)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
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
        row.replace(12 + 3 * j, 2, hex2(bytes[j]));
        row[63 + j] = bytes[j] >= 0x20 && bytes[j] <= 0x7E ? static_cast<char>(bytes[j]) : '.';
    }
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

// Filler of digits and punctuation only (bytes 2C to 3B and 5F), so that the bytes the
// tests plant occur only where planted.
std::vector<unsigned char> filler(std::size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>("0123456789.,;:-_"[(i * 7 + i / 16) % 16]);
    return bytes;
}

void plant(std::vector<unsigned char>& bytes, std::size_t at, const std::vector<unsigned char>& seq)
{
    std::copy(seq.begin(), seq.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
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

// Where the cursor stands after k characters typed after a prompt of len columns: a long
// line runs on into the row below.
std::pair<int, int> after(int len, std::size_t k)
{
    int col = len + static_cast<int>(k);
    return {PROMPT_ROW + col / 80, col % 80};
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
        need(s.wait_until([&] { return at_command(); }), "the first command prompt");
    }

    void need(bool ok, const std::string& what) const
    {
        if (!ok)
            throw std::runtime_error("waited in vain for " + what + "\n" + s.dump());
    }

    bool at_command() const
    {
        return s.text(PROMPT_ROW, 0, 10) == "COMMAND : " && s.cursor() == std::make_pair(PROMPT_ROW, 10);
    }

    // Waits until the command loop waits again with the page at pos.
    void wait_command(std::uint32_t pos, std::chrono::milliseconds deadline = WAIT)
    {
        need(s.wait_until(
                 [&] {
                     return at_command() && s.row_trimmed(PROMPT_ROW) == command_row(pos)
                         && s.text(DUMP_ROW, 0, 8) == hex8(pos);
                 },
                 deadline),
            "the command prompt at " + hex8(pos));
    }

    // Waits until the command loop waits again, wherever the page stands.
    void wait_command_anywhere()
    {
        need(s.wait_until([&] { return at_command(); }, WAIT), "the end of the command");
    }

    // A command that moves the page, such as D or N.
    void move_to(const std::string& keys, std::uint32_t pos)
    {
        s.send(keys);
        wait_command(pos);
    }

    // Presses the key of a search and waits for its prompt on a cleared row.
    void open_prompt(const std::string& k = "H", const std::string& prompt = HEX_PROMPT)
    {
        s.send(k);
        need(s.wait_until([&] {
            return s.row_trimmed(PROMPT_ROW) == prompt.substr(0, prompt.size() - 1)
                && s.cursor() == std::make_pair(PROMPT_ROW, static_cast<int>(prompt.size()));
        }),
            "the prompt '" + prompt + "'");
    }

    // Types characters and waits until the line after the hex prompt shows line.
    void type(const std::string& keys, const std::string& line)
    {
        s.send(keys);
        echoes(line);
    }

    void echoes(const std::string& line, int prompt_len = HEX_PROMPT_LEN)
    {
        need(s.wait_until([&] {
            std::string shown
                = s.row(PROMPT_ROW).substr(static_cast<std::size_t>(prompt_len)) + s.row(PROMPT_ROW + 1);
            return shown.substr(0, line.size()) == line
                && shown.find_first_not_of(' ', line.size()) == std::string::npos
                && s.cursor() == after(prompt_len, line.size());
        }),
            "the echo of '" + line + "'");
    }

    // A whole hex search: text (empty for the remembered one), Enter, and the page at pos.
    void search(const std::string& text, std::uint32_t pos, const std::string& k = "H")
    {
        open_prompt(k);
        if (!text.empty())
            type(text, text);
        s.send_key(key::enter);
        wait_command(pos);
    }

    // The same with the text search.
    void search_text(const std::string& text, std::uint32_t pos)
    {
        open_prompt("F", TEXT_PROMPT);
        if (!text.empty()) {
            s.send(text);
            echoes(text, TEXT_PROMPT_LEN);
        }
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

// The bytes the digits of the tests stand for, planted in a file of filler.
const std::vector<std::pair<std::size_t, std::vector<unsigned char>>> PLANTED = {
    {0x050, {0x41}},
    {0x120, {0x0A}},
    {0x230, {0x0A, 0xBC}},
    {0x310, {0xFF}},
    {0x400, {0x00}},
    {0x4F0, {0x12, 0x34}},
};

std::vector<unsigned char> planted_file()
{
    auto bytes = filler(0x600);
    for (const auto& [at, seq] : PLANTED)
        plant(bytes, at, seq);
    return bytes;
}

// ---------------------------------------------------------------------------

class HexSearchKeys : public ::testing::TestWithParam<const char*> { };

TEST_P(HexSearchKeys, PromptEchoesAndAMatchMovesThePage)
{
    tav t(planted_file());
    t.move_to("D", 0);
    t.open_prompt(GetParam()); // the status at column 55 is gone with the rest of the row
    t.type("4", "4");
    t.type("1", "41");
    t.s.send_key(key::enter);
    t.wait_command(0x50);
    EXPECT_EQ(t.s.text(DUMP_ROW, 12, 2), "41");
    EXPECT_EQ(t.s.text(DUMP_ROW, 63, 1), "A");
    t.expect_file_page(0x50);
    EXPECT_EQ(t.s.row_trimmed(3), "");
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hh, HexSearchKeys, ::testing::Values("H", "h"));

struct digits_case {
    std::string typed;
    std::uint32_t at;
};

class HexSearchDigits : public ::testing::TestWithParam<digits_case> { };

TEST_P(HexSearchDigits, DigitsBecomeTheBytesSearchedFor)
{
    tav t(planted_file());
    t.move_to("D", 0);
    t.search(GetParam().typed, GetParam().at);
    t.expect_file_page(GetParam().at);
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, HexSearchDigits,
    ::testing::Values(digits_case {"41", 0x50},
        // One digit is completed with a leading 0; the first 0A is on its own.
        digits_case {"A", 0x120}, digits_case {"a", 0x120}, digits_case {"0A", 0x120},
        // Three digits: 0A BC, not the lone 0A before it.
        digits_case {"abc", 0x230}, digits_case {"0ABC", 0x230},
        // A letter has one value in either case.
        digits_case {"ff", 0x310}, digits_case {"FF", 0x310}, digits_case {"fF", 0x310},
        // Any byte value, zero included.
        digits_case {"00", 0x400}, digits_case {"0", 0x400}, digits_case {"1234", 0x4F0}));

struct shown_case {
    std::string typed;
    std::string shown;
    std::vector<unsigned char> bytes;
};

class HexSearchShown : public ::testing::TestWithParam<shown_case> { };

TEST_P(HexSearchShown, NormalisedTextIsShownWhileTheSearchRuns)
{
    // Megabytes of zero bytes before the bytes keep the search going long enough to be
    // seen.
    const std::size_t size = 64u << 20;
    std::vector<unsigned char> bytes(size);
    plant(bytes, size - 16, GetParam().bytes);
    tav t(bytes);
    t.move_to("D", 0);
    t.open_prompt();
    t.type(GetParam().typed, GetParam().typed);
    t.s.send_key(key::enter);
    const std::string line = "Searching for '" + GetParam().shown + "'";
    // Once the pages are read their status stands at column 55 beside it.
    t.need(t.s.wait_until(
               [&] {
                   return t.s.row(2).substr(0, 71)
                       == line + std::string(55 - line.size(), ' ') + "Rel. Position : ";
               },
               LONG_WAIT),
        "the text being searched for");
    t.wait_command(static_cast<std::uint32_t>(size - 16), LONG_WAIT);
    t.expect_file_page(static_cast<std::uint32_t>(size - 16));
}

INSTANTIATE_TEST_SUITE_P(Texts, HexSearchShown,
    ::testing::Values(shown_case {"A", "0A", {0x0A}}, shown_case {"ff", "ff", {0xFF}},
        shown_case {"abc", "0abc", {0x0A, 0xBC}}));

std::size_t count_of(const std::string& haystack, const std::string& needle)
{
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

TEST(HexSearch, InvalidTextIsShownForAMomentAndRepeatedByAnEmptyInput)
{
    tav t(planted_file());
    t.move_to("N", 0x100);
    const std::string message = "Invalid Hex string: 012 34";
    // The pause ends at the next change of the clock's seconds, which may come within a
    // few milliseconds; the message is then on the screen too briefly to be looked at, so
    // the empty input that repeats it is given until it has been seen.
    bool seen = false;
    for (int attempt = 0; attempt < 2 || (!seen && attempt < 8); ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const std::size_t written = count_of(t.s.raw_output(), message);
        t.open_prompt();
        if (attempt == 0)
            t.type("12 34", "12 34");
        t.s.send_key(key::enter);
        std::optional<std::chrono::steady_clock::time_point> shown;
        t.need(t.s.wait_until([&] {
            if (!shown && t.s.row_trimmed(PROMPT_ROW) == message)
                shown = std::chrono::steady_clock::now();
            return t.s.row_trimmed(PROMPT_ROW) == command_row(0x100) && t.at_command();
        }),
            "the command prompt after the message");
        auto gone = std::chrono::steady_clock::now();
        EXPECT_EQ(count_of(t.s.raw_output(), message), written + 1);
        if (shown) {
            seen = true;
            EXPECT_LT(gone - *shown, 2500ms);
        }
        EXPECT_EQ(t.s.bells(), 0);
        t.expect_file_page(0x100);
    }
    EXPECT_TRUE(seen);
    // A valid text typed after it replaces it.
    t.search("1234", 0x4F0);
}

TEST(HexSearch, SequenceAtThePositionIsPassedOver)
{
    auto bytes = filler(0x400);
    plant(bytes, 0x200, {0x77, 0x88});
    plant(bytes, 0x280, {0x77, 0x88});
    tav t(bytes);
    t.move_to("NN", 0x200);
    t.search("7788", 0x280);
}

class HexSearchStart : public ::testing::TestWithParam<const char*> { };

TEST_P(HexSearchStart, SequenceAtTheStartOfTheFileIsNeverFound)
{
    auto bytes = filler(0x200);
    plant(bytes, 0, {0x77});
    plant(bytes, 0x90, {0x77});
    tav t(bytes);
    if (std::string(GetParam()) == "D")
        t.move_to("D", 0);
    t.search("77", 0x90);
}

// Before any page is loaded, and with page 0 on the screen.
INSTANTIATE_TEST_SUITE_P(Loads, HexSearchStart, ::testing::Values("", "D"));

TEST(HexSearch, RepeatedEmptyInputsStepThroughEveryOccurrenceInFileOrder)
{
    auto bytes = filler(0x8000);
    // Far apart, across a page end, overlapping (5A 5A 5A holds two), and at the very end.
    const std::vector<std::uint32_t> places = {0x10, 0xFF, 0x500, 0x501, 0x4321, 0x7FFE};
    plant(bytes, 0x10, {0x5A, 0x5A});
    plant(bytes, 0xFF, {0x5A, 0x5A});
    plant(bytes, 0x500, {0x5A, 0x5A, 0x5A});
    plant(bytes, 0x4321, {0x5A, 0x5A});
    plant(bytes, 0x7FFE, {0x5A, 0x5A});
    tav t(bytes);
    t.move_to("D", 0);
    t.search("5a5A", places[0]);
    for (std::size_t k = 1; k < places.size(); ++k) {
        t.search("", places[k]);
        t.expect_file_page(places[k]);
    }
    int bells = t.s.bells();
    t.open_prompt();
    t.s.send_key(key::enter);
    t.wait_command_anywhere();
    t.expect_past_end(2, bells, places.back());
}

TEST(HexSearch, FiftyEightDigitsGiveTwentyNineBytesAndTheFiftyNinthIsRefused)
{
    std::vector<unsigned char> seq;
    std::string digits;
    for (unsigned char b = 0x80; b < 0x80 + 29; ++b) {
        seq.push_back(b);
        digits += hex2(b);
    }
    ASSERT_EQ(digits.size(), 58u);
    auto bytes = filler(0x800);
    plant(bytes, 0x1F0, seq); // runs across the end of the first page
    tav t(bytes);
    t.move_to("D", 0);
    t.open_prompt();
    t.type(digits, digits); // the line runs on into row 3
    EXPECT_EQ(t.s.cursor(), std::make_pair(3, 4));
    EXPECT_EQ(t.s.bells(), 0);
    t.s.send("7");
    t.need(t.s.wait_until([&] { return t.s.bells() == 1; }), "the bell for the 59th digit");
    t.echoes(digits);
    t.s.send_key(key::enter);
    t.wait_command(0x1F0);
    t.expect_file_page(0x1F0);
    EXPECT_EQ(t.s.row_trimmed(3), "");
    EXPECT_EQ(t.s.bells(), 1);
}

TEST(HexSearch, EmptyInputWithNothingRememberedRingsAndKeepsThePosition)
{
    tav t(planted_file());
    t.move_to("N", 0x100);
    for (int k = 1; k <= 2; ++k) {
        t.open_prompt();
        t.s.send_key(key::enter);
        t.wait_command(0x100);
        EXPECT_EQ(t.s.bells(), k);
        t.expect_file_page(0x100);
    }
}

TEST(HexSearch, NoOccurrenceEndsPastTheEndWithAnEmptyPageAndNoMessage)
{
    struct no_case {
        std::size_t size;
        std::string keys; // where the search starts
        std::uint32_t start;
        std::string typed;
        std::size_t n;
    };
    const std::vector<no_case> cases = {
        {700, "D", 0, "99", 1}, {700, "NN", 0x200, "DEADBEEF", 4},
        {515, "D", 0, std::string(58, 'e'), 29}, // steps of 228
        {256, "D", 0, "41", 1}, // one page, exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys + " " + c.typed);
        tav t(filler(c.size));
        t.move_to(c.keys, c.start);
        int bells = t.s.bells();
        t.open_prompt();
        t.type(c.typed, c.typed);
        t.s.send_key(key::enter);
        t.wait_command_anywhere();
        t.expect_past_end(c.n, bells, c.start);
    }
}

TEST(HexSearch, BytesPastTheEndOfAShortPageAreNotSearched)
{
    // Page 0 puts 58 59 5A 5A 59 into the buffer at 100; the page at 256 holds 20 bytes,
    // so the buffer past them still holds what page 0 left there.
    auto bytes = filler(256 + 20);
    plant(bytes, 100, {0x58, 0x59, 0x5A, 0x5A, 0x59});
    tav t(bytes);
    t.move_to("D", 0);
    t.move_to("N", 0x100);
    int bells = t.s.bells();
    t.open_prompt();
    t.type("58595A5A59", "58595A5A59");
    t.s.send_key(key::enter);
    t.wait_command_anywhere();
    EXPECT_NE(t.shown_pos(), 356u) << t.s.dump();
    t.expect_past_end(5, bells, 0x100);
}

TEST(HexSearch, TextAndHexSearchesRememberTheirOwnTexts)
{
    auto bytes = filler(0x400);
    plant(bytes, 0x100, {'a', 'b', 'c'});
    plant(bytes, 0x180, {0x7E});
    plant(bytes, 0x200, {'a', 'b', 'c'});
    plant(bytes, 0x280, {0x7E});
    tav t(bytes);
    t.move_to("D", 0);
    t.search_text("abc", 0x100);
    // Nothing typed at the hex prompt yet: its bell, whatever the text search holds.
    t.open_prompt();
    t.s.send_key(key::enter);
    t.wait_command(0x100);
    EXPECT_EQ(t.s.bells(), 1);
    t.search("7E", 0x180);
    t.search_text("", 0x200); // abc again, not 7E
    t.search("", 0x280); // 7E again, not abc
    EXPECT_EQ(t.s.bells(), 1);
}

TEST(HexSearch, InterruptKeyInTheLineStoresNothingAndEndsNothing)
{
    tav t(planted_file());
    t.move_to("D", 0);
    t.open_prompt();
    t.type("4", "4");
    t.s.send_key(key::ctrl_c);
    t.type("1", "41");
    t.s.send_key(key::ctrl_c);
    t.s.send_key(key::enter);
    t.wait_command(0x50);
    EXPECT_FALSE(t.s.exited());
    EXPECT_EQ(t.s.bells(), 0);
}

class HexSearchErase : public ::testing::TestWithParam<key> { };

TEST_P(HexSearchErase, EraseKeyTakesBackTheLastDigit)
{
    tav t(planted_file());
    t.move_to("D", 0);
    t.open_prompt();
    t.type("0AB", "0AB");
    t.s.send_key(GetParam());
    t.echoes("0A");
    t.s.send_key(GetParam());
    t.echoes("0");
    t.type("A", "0A");
    t.s.send_key(key::enter);
    t.wait_command(0x120); // 0A alone, not 0A BC
    EXPECT_EQ(t.s.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, HexSearchErase, ::testing::Values(key::backspace, key::ctrl_h));

// Where no page can be read after the position, the search ends at once and the position
// stays: before the start of the file, past its end, and where the next page would start
// beyond the largest position (a file of 2 GiB, holes but for its first bytes).
struct unreadable_case {
    std::string typed_pos;
    std::uint32_t pos;
    std::size_t size;
};

class HexSearchUnreadable : public ::testing::TestWithParam<unreadable_case> { };

TEST_P(HexSearchUnreadable, SearchWhereNoFurtherPageCanBeReadEndsAtOnce)
{
    tav t(filler(0x400), GetParam().size);
    t.s.send("S");
    t.need(t.s.wait_for_text(PROMPT_ROW, 0, "New File Position : "), "the prompt of set position");
    t.s.send(GetParam().typed_pos);
    t.s.send_key(key::enter);
    t.wait_command(GetParam().pos);
    t.search("11", GetParam().pos);
    EXPECT_EQ(t.s.bells(), 0);
    EXPECT_EQ(t.s.row_trimmed(MESSAGE_ROW), "");
    // Below the largest position the page is a whole one: only the step beyond ends it.
    if (GetParam().size > 0) {
        EXPECT_EQ(t.s.text(DUMP_ROW + 15, 57, 2), "00") << t.s.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Places, HexSearchUnreadable,
    ::testing::Values(unreadable_case {"-100", 0xFFFFFF00u, 0}, unreadable_case {"10000", 0x10000u, 0},
        unreadable_case {"7FFFFF00", 0x7FFFFF00u, 0x80000100u}));

} // namespace

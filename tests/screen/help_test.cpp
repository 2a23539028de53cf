// ?: the list of commands over the whole screen, and the main screen given back after one key.
#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tav_test;
using screen::key;
using screen::session;

struct help_line {
    int row;
    int column;
    const char* text;
};

const help_line HELP_LINES[] = {
    {3, 10, "Valid Commands are :"},
    {5, 15, "D - Dump one page from current file position"},
    {6, 15, "S - Set current file pointer"},
    {7, 15, "F - Find string in file (beginning from curr. position)"},
    {8, 15, "H - locate hex bytes in file (beginning from curr. position)"},
    {9, 15, "N - Display next sector"},
    {10, 15, "P - Display previous sector"},
    {11, 15, "+ - Scroll forward 2 lines"},
    {12, 15, "- - Scroll back 2 lines"},
    {13, 15, "e - Edit ASCII portion of file"},
    {14, 15, "E - Edit binary portion of file"},
    {15, 15, "W - Write modified sector back to disk"},
    {16, 15, "Q - Quit Program"},
    {18, 20, "Continue with any char."},
};

// All 25 rows of the help, 80 cells each.
std::vector<std::string> help_screen()
{
    std::vector<std::string> rows(25, std::string(80, ' '));
    for (const help_line& line : HELP_LINES) {
        std::string text = line.text;
        rows[static_cast<std::size_t>(line.row)].replace(static_cast<std::size_t>(line.column), text.size(), text);
    }
    return rows;
}

// What the terminal shows: every row and the cursor.
struct snapshot {
    std::vector<std::string> rows;
    std::pair<int, int> cursor;
    bool operator==(const snapshot&) const = default;
};

snapshot take(const session& s)
{
    snapshot shot;
    for (int r = 0; r < s.rows(); ++r)
        shot.rows.push_back(s.row(r));
    shot.cursor = s.cursor();
    return shot;
}

struct tav_run : fixture {
    explicit tav_run(bytes content) : fixture(std::move(content), {.env = {"ESCDELAY=25"}}) {}

    // Waits for the command loop back at its prompt after a load at pos.
    bool loaded_at(std::uint32_t pos)
    {
        const std::string want = command_row(pos);
        return s.wait_until([&] {
            return s.row_trimmed(2) == want && s.cursor() == std::make_pair(2, 10) && !s.row_trimmed(6).empty();
        });
    }

    bool help_shown()
    {
        const std::vector<std::string> want = help_screen();
        return s.wait_until([&] {
            for (int r = 0; r < 25; ++r) {
                if (s.row(r) != want[static_cast<std::size_t>(r)])
                    return false;
            }
            return true;
        });
    }

    bool shows(const snapshot& before)
    {
        return s.wait_until([&] { return take(s) == before; });
    }

    // The page at 0 with "ok" typed over its first bytes and not written, then the help
    // over it; before is the screen as it was before the ?.
    void help_over_an_edit(snapshot& before)
    {
        ASSERT_TRUE(prompt()) << s.dump();
        s.send("D");
        ASSERT_TRUE(loaded_at(0)) << s.dump();
        ASSERT_TRUE(edits('e', "ok")) << s.dump();
        before = take(s);
        s.send("?");
        ASSERT_TRUE(help_shown()) << s.dump();
    }

    // ? and then the keys: the help shows, and afterwards the screen is what it was before.
    void round_trip(const std::string& leave_with)
    {
        const snapshot before = take(s);
        s.send("?");
        ASSERT_TRUE(help_shown()) << s.dump();
        s.send(leave_with);
        ASSERT_TRUE(shows(before)) << s.dump();
    }

    // Opens the position prompt, which shows only after every key before it has been dealt
    // with, and checks that nothing else on the screen has changed since before; then leaves
    // the prompt with an empty line.
    void nothing_happened_since(const snapshot& before)
    {
        s.send("S");
        ASSERT_TRUE(s.wait_until([&] {
            return s.row_trimmed(2) == "New File Position :" && s.cursor() == std::make_pair(2, 20);
        })) << s.dump();
        EXPECT_FALSE(s.exited());
        for (int r = 0; r < 25; ++r) {
            if (r != 2) {
                EXPECT_EQ(s.row(r), before.rows[static_cast<std::size_t>(r)]) << "row " << r << "\n" << s.dump();
            }
        }
    }
};

TEST(Help, CoversTheScreenAndEndsOnTheFirstScreenBeforeAnyPage)
{
    tav_run t(screen::pattern_bytes(512));
    session& s = t.s;
    ASSERT_TRUE(t.prompt()) << s.dump();
    const snapshot first = take(s);
    ASSERT_NO_FATAL_FAILURE(t.round_trip("x"));
    EXPECT_NE(s.row_trimmed(0), "") << s.dump();
    EXPECT_EQ(s.row_trimmed(2), "COMMAND :") << s.dump();
    for (int r = 0; r < 25; ++r) {
        if (r != 0 && r != 2) {
            EXPECT_EQ(s.row_trimmed(r), "") << "row " << r << "\n" << s.dump();
        }
    }
    ASSERT_NO_FATAL_FAILURE(t.nothing_happened_since(first));
    EXPECT_EQ(s.bells(), 0) << s.dump();
}

// --- Which keys end the help --------------------------------------------------------------

struct key_case {
    const char* name;
    std::string bytes;
};

const key_case KEY_CASES[] = {
    {"Letter", "x"},
    {"Digit", "7"},
    {"Enter", screen::key_bytes(key::enter)},
    {"ArrowUp", screen::key_bytes(key::up)},
    {"ArrowLeft", screen::key_bytes(key::left)},
    {"F1", screen::key_bytes(key::f1)},
    {"F10", screen::key_bytes(key::f10)},
    {"PageDown", screen::key_bytes(key::page_down)},
    {"Escape", screen::key_bytes(key::escape)},
    {"Backspace", screen::key_bytes(key::backspace)},
    {"NextPageCommand", "N"},
    {"QuitCommand", "q"},
    {"HelpAgain", "?"},
    // A paste is one key, whatever it holds.
    {"Paste", "\x1b[200~eAB\x05Wq\x1b[201~"},
};

void PrintTo(const key_case& c, std::ostream* os)
{
    *os << c.name;
}

class HelpKey : public ::testing::TestWithParam<key_case> {};

TEST_P(HelpKey, EndsTheHelpAndIsTakenForNoCommand)
{
    const bytes content = screen::pattern_bytes(1024);
    tav_run t(content);
    session& s = t.s;
    ASSERT_TRUE(t.prompt()) << s.dump();
    s.send("D");
    ASSERT_TRUE(t.loaded_at(0)) << s.dump();
    const snapshot before = take(s);

    ASSERT_NO_FATAL_FAILURE(t.round_trip(GetParam().bytes));
    // No message, no bell, no other page, and still running.
    ASSERT_NO_FATAL_FAILURE(t.nothing_happened_since(before));
    EXPECT_EQ(s.bells(), 0) << s.dump();
}

INSTANTIATE_TEST_SUITE_P(Keys, HelpKey, ::testing::ValuesIn(KEY_CASES),
                         [](const ::testing::TestParamInfo<key_case>& p) { return std::string(p.param.name); });

TEST(Help, InterruptKeyIsNoKeyAndLeavesTheHelpUp)
{
    const bytes content = screen::pattern_bytes(1024);
    tav_run t(content);
    session& s = t.s;
    ASSERT_TRUE(t.prompt()) << s.dump();
    s.send("D");
    ASSERT_TRUE(t.loaded_at(0)) << s.dump();
    const snapshot before = take(s);

    s.send("?");
    ASSERT_TRUE(t.help_shown()) << s.dump();
    // Had the interrupt ended the help, the x would come to the command loop as no command.
    s.send_key(key::ctrl_c);
    s.send_key(key::ctrl_c);
    s.send("x");
    ASSERT_TRUE(t.shows(before)) << s.dump();
    ASSERT_NO_FATAL_FAILURE(t.nothing_happened_since(before));
    EXPECT_EQ(s.bells(), 0) << s.dump();
}

// --- What the help leaves as it was -----------------------------------------------------------

TEST(Help, GivesBackThePositionStatusAndEditsNotWritten)
{
    const bytes content = screen::pattern_bytes(4096);
    tav_run t(content);
    session& s = t.s;
    ASSERT_TRUE(t.prompt()) << s.dump();
    // An odd position: the column labels are turned and the addresses do not end in 0.
    s.send("S1a3\r");
    ASSERT_TRUE(t.loaded_at(0x1A3)) << s.dump();
    ASSERT_NO_FATAL_FAILURE(t.round_trip("k"));
    EXPECT_EQ(s.row_trimmed(2), command_row(0x1A3)) << s.dump();

    ASSERT_TRUE(t.edits('e', "Hi%")) << s.dump();
    ASSERT_EQ(s.text(6, 63, 3), "Hi%") << s.dump();
    ASSERT_NO_FATAL_FAILURE(t.round_trip(screen::key_bytes(key::down)));
    EXPECT_EQ(s.text(6, 63, 3), "Hi%") << s.dump();

    // The hex editor's second byte, after the first three.
    const std::string right = screen::key_bytes(key::right);
    ASSERT_TRUE(t.edits('E', right + right + right + "7e")) << s.dump();
    ASSERT_EQ(s.text(6, 21, 2), "7E") << s.dump();
    ASSERT_NO_FATAL_FAILURE(t.round_trip("\r"));
    EXPECT_EQ(s.text(6, 21, 2), "7E") << s.dump();
    EXPECT_EQ(screen::read_file(t.path), content);

    // The edits are still in the page: W puts them in the file, at the position shown.
    s.send("W");
    bytes want = content;
    want[0x1A3] = 'H';
    want[0x1A4] = 'i';
    want[0x1A5] = '%';
    want[0x1A6] = 0x7E;
    ASSERT_TRUE(s.wait_until([&] { return screen::read_file(t.path) == want; })) << s.dump();
    EXPECT_EQ(s.bells(), 0) << s.dump();
}

TEST(Help, DoesNotReadThePageAgain)
{
    const bytes first = screen::pattern_bytes(1024);
    tav_run t(first);
    session& s = t.s;
    snapshot before;
    ASSERT_NO_FATAL_FAILURE(t.help_over_an_edit(before));
    bytes second(first.size());
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<unsigned char>(0x41 + i % 26);
    screen::write_file(t.path, second);
    s.send("z");
    ASSERT_TRUE(t.shows(before)) << s.dump();

    // W writes the edits made before the help; the rest of the new bytes stay.
    s.send("W");
    bytes want = second;
    want[0] = 'o';
    want[1] = 'k';
    ASSERT_TRUE(s.wait_until([&] { return screen::read_file(t.path) == want; })) << s.dump();

    // A page beyond the one written does come from the changed file.
    s.send("N");
    ASSERT_TRUE(t.loaded_at(0x100)) << s.dump();
    char cells[16];
    std::snprintf(cells, sizeof cells, "%02X %02X %02X", second[256], second[257], second[258]);
    EXPECT_EQ(s.text(6, 12, 8), cells) << s.dump();
    EXPECT_EQ(s.bells(), 0) << s.dump();
}

struct help_resize_case {
    const char* name;
    const char* leave_with;  // the key that ends the help afterwards
};

class HelpThroughAResize : public ::testing::TestWithParam<help_resize_case> {};

TEST_P(HelpThroughAResize, StaysUntilAKeyWhichIsNoCommand)
{
    tav_run t(screen::pattern_bytes(1024));
    session& s = t.s;
    snapshot before;
    ASSERT_NO_FATAL_FAILURE(t.help_over_an_edit(before));
    // Larger, too small, and back: the help is drawn again each time it fits.
    s.resize(30, 100);
    ASSERT_TRUE(s.wait_until([&] { return s.cols() == 100 && s.text(3, 10, 20) == "Valid Commands are :"; }))
        << s.dump();
    s.resize(15, 60);
    ASSERT_TRUE(s.wait_for_screen_text("tav needs 79 x 23")) << s.dump();
    s.resize(25, 80);
    ASSERT_TRUE(t.help_shown()) << "the help is back, whole\n" << s.dump();
    EXPECT_FALSE(s.exited());
    s.send(GetParam().leave_with);
    ASSERT_TRUE(t.shows(before)) << "the edit is still there\n" << s.dump();
    t.nothing_happened_since(before);
    EXPECT_EQ(t.file(), t.original) << "the key that ended the help ran no command";
    EXPECT_EQ(s.bells(), 0) << s.dump();
}

const help_resize_case HELP_RESIZE_CASES[] = {{"q", "q"}, {"N", "N"}, {"W", "W"}};

std::string help_resize_name(const ::testing::TestParamInfo<help_resize_case>& info)
{
    return info.param.name;
}

void PrintTo(const help_resize_case& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, HelpThroughAResize, ::testing::ValuesIn(HELP_RESIZE_CASES), help_resize_name);

}  // namespace

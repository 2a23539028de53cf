// The command line: the offset of -b, and what a whole command line asks for.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs parse_base on one text at a time. An empty optional stands for a refusal, which keeps 0
// free as a proper answer: "0" must give 0, while "" and "0x", which hold no digit, must give
// nothing.
TEST(ParseBase, TakesHexDigitsAfterAnOptionalPrefixUpToTheLargestBase)
{
    struct base_case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    // The long numbers close in on the limit from both sides. 7FFFFFFFFFFFFFFF still fits a signed
    // 64-bit integer but lies above BASE_MAX, 8000000000000000 no longer fits one, and
    // 10000000000000000 needs a 65th bit. The short texts pin the grammar: one prefix at most, and
    // no sign or blank. A general number reader such as strtoll would let a leading sign or blank
    // pass.
    const base_case cases[] = {
        {"0", 0},
        {"10", 0x10},
        {"1A0000000", 0x1A0000000},
        {"1a0000000", 0x1A0000000},
        {"0x1A0000000", 0x1A0000000},
        {"0X1a0000000", 0x1A0000000},
        {"00000000000000000000000000001", 1},  // leading zeros are no overflow
        {"100000000", 0x100000000},
        {"7FFFFFFF00000000", BASE_MAX},
        {"0x7fffffff00000000", BASE_MAX},
        {"7FFFFFFF00000001", std::nullopt},  // the first value refused
        {"7FFFFFFFFFFFFFFF", std::nullopt},
        {"8000000000000000", std::nullopt},
        {"FFFFFFFFFFFFFFFF", std::nullopt},
        {"10000000000000000", std::nullopt},  // 2^64: must not wrap to 0
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"x10", std::nullopt},
        {"xyz", std::nullopt},
        {"12g", std::nullopt},
        {"-10", std::nullopt},
        {"+10", std::nullopt},
        {" 10", std::nullopt},
        {"10 ", std::nullopt},
        {"0x-1", std::nullopt},
        {"0x0x1", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes keep the empty text, and those with a blank at one end, readable in a
        // failure.
        SCOPED_TRACE("\"" + c.text + "\"");
        // Two optionals are equal when both are empty or both hold the same value, so a refusal
        // that came back as 0 fails here too.
        EXPECT_EQ(parse_base(c.text.c_str()), c.expected);
    }
}

// One command line and what it must come to. Rows fill the members by position, so a refuse row
// has to spell out "", false and 0 to reach its message. expect_line looks at file, read_only and
// base for open alone; action and message count for every row, and a row that gives no message
// demands an empty one.
struct line_case {
    std::vector<std::string> args;  // after the program's name
    command_action action;
    std::string file = {};          // for open
    bool read_only = false;
    std::int64_t base = 0;
    std::string message = {};       // for refuse
};

// Has to stay above USAGE: strings at this level are built in the order they are defined in, and
// USAGE copies the text of this one.
const std::string TRY = "Try 'tav --help' for more information.\n";
const std::string USAGE = "Usage: tav filename\n" + TRY;  // the usage, then where the rest is told
// Begins with the quote that closes the refused text: "tav: bad base 'xyz" + EXAMPLE reads tav:
// bad base 'xyz': give a hex offset such as 1A0000000.
const std::string EXAMPLE = "': give a hex offset such as 1A0000000\n";

// Runs one reading of the command line "tav" + args, from a list of its own, as main has it.
command_line parse(const std::vector<std::string>& args, bool posixly_correct = false, const char* program = "tav")
{
    // A null program still makes a list of one element, a null argv[0], which is how a missing
    // name is tried below.
    std::vector<const char*> argv{program};
    // The list borrows the bytes of the strings, so its pointers hold only as long as args does.
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    // The argv of main ends in a null pointer that argc does not count, hence the - 1 in the call:
    // for "-r f" the list has four elements and the count is 3.
    argv.push_back(nullptr);
    const std::vector<const char*> given = argv;
    const command_line got = parse_command_line(static_cast<int>(argv.size()) - 1, argv.data(), posixly_correct);
    // Compares the pointers, not their text, so two arguments that changed places are noticed. GNU
    // getopt_long by default moves names behind the options as it reads, and the caller's list
    // must not show that.
    EXPECT_EQ(argv, given) << "the arguments were moved";
    return got;
}

void expect_line(const line_case& c, bool posixly_correct)
{
    std::string shown;
    for (const std::string& a : c.args)
        shown += " " + a;
    // A failure then names the whole line, for example "POSIXLY_CORRECT tav -r f".
    SCOPED_TRACE((posixly_correct ? "POSIXLY_CORRECT tav" : "tav") + shown);
    const command_line got = parse(c.args, posixly_correct);
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.program, "tav");
    // What file, read_only and base hold after help, version or refuse is left open by these
    // tests.
    if (c.action != command_action::open)
        return;
    // ASSERT leaves the function when it fails, so the comparison below never builds on a null
    // pointer, which would be undefined behaviour.
    ASSERT_NE(got.file, nullptr);
    // The expected side is a std::string, so text is compared and not addresses.
    EXPECT_EQ(got.file, c.file);
    EXPECT_EQ(got.read_only, c.read_only);
    EXPECT_EQ(got.base, c.base);
}

TEST(ParseCommandLine, ReadsOptionsAsGetoptLongDoesAnywhereOnTheLine)
{
    // A long option may be shortened while it stays the only match: "--b" is --base and still
    // takes the next argument. An option that needs an argument takes whatever follows, so in "-b
    // -r f" the base is "-r" and is refused as such. After "--" an argument is a name even with a
    // dash in front. Help and version stand alone on the line; with a name or another option they
    // become a usage refusal. The literal "--\x9b" "31m" is split because a hex escape would
    // otherwise swallow the digits 3 and 1.
    const line_case cases[] = {
        {{"f"}, command_action::open, "f"},
        {{"-r", "f"}, command_action::open, "f", true},
        {{"--read-only", "f"}, command_action::open, "f", true},
        {{"--read", "f"}, command_action::open, "f", true},
        {{"--re", "f"}, command_action::open, "f", true},
        {{"-b", "10", "f"}, command_action::open, "f", false, 0x10},
        {{"-b10", "f"}, command_action::open, "f", false, 0x10},
        {{"--base=10", "f"}, command_action::open, "f", false, 0x10},
        {{"--base", "10", "f"}, command_action::open, "f", false, 0x10},
        {{"--ba=1A0000000", "f"}, command_action::open, "f", false, 0x1A0000000},
        {{"--b", "10", "f"}, command_action::open, "f", false, 0x10},
        {{"-r", "-b", "10", "f"}, command_action::open, "f", true, 0x10},
        {{"-rb", "10", "f"}, command_action::open, "f", true, 0x10},
        {{"-rb10", "f"}, command_action::open, "f", true, 0x10},
        {{"-b", "10", "-r", "f"}, command_action::open, "f", true, 0x10},
        {{"-b", "1", "-b", "2", "f"}, command_action::open, "f", false, 2},  // the last one counts
        // After the name, and between.
        {{"f", "-r"}, command_action::open, "f", true},
        {{"disk.img", "-r", "-b", "1A0000000"}, command_action::open, "disk.img", true, 0x1A0000000},
        {{"-r", "disk.img", "--base=10"}, command_action::open, "disk.img", true, 0x10},
        {{"f", "--", "-r"}, command_action::refuse, "", false, 0, USAGE},  // two names
        {{"-b", "-r", "f"}, command_action::refuse, "", false, 0, "tav: bad base '-r" + EXAMPLE},
        {{"--", "-x"}, command_action::open, "-x"},
        {{"-r", "--", "--help"}, command_action::open, "--help", true},
        {{"-"}, command_action::open, "-"},
        {{"-", "-r"}, command_action::open, "-", true},
        {{"./--help"}, command_action::open, "./--help"},
        {{"--help"}, command_action::help},
        {{"--he"}, command_action::help},
        {{"--version"}, command_action::version},
        {{"--v"}, command_action::version},
        {{"--help", "f"}, command_action::refuse, "", false, 0, USAGE},
        {{"f", "--version"}, command_action::refuse, "", false, 0, USAGE},
        {{"-r", "--help"}, command_action::refuse, "", false, 0, USAGE},
        {{}, command_action::refuse, "", false, 0, USAGE},
        {{"-r"}, command_action::refuse, "", false, 0, USAGE},
        {{"--"}, command_action::refuse, "", false, 0, USAGE},
        {{"f", "g"}, command_action::refuse, "", false, 0, USAGE},
        {{"f", "-r", "g"}, command_action::refuse, "", false, 0, USAGE},
        // getopt_long's own words, and the line after them.
        {{"-x", "f"}, command_action::refuse, "", false, 0, "tav: invalid option -- 'x'\n" + TRY},
        {{"f", "-x"}, command_action::refuse, "", false, 0, "tav: invalid option -- 'x'\n" + TRY},
        {{"-rx", "f"}, command_action::refuse, "", false, 0, "tav: invalid option -- 'x'\n" + TRY},
        {{"-h"}, command_action::refuse, "", false, 0, "tav: invalid option -- 'h'\n" + TRY},
        {{"-x", "-y", "f"}, command_action::refuse, "", false, 0, "tav: invalid option -- 'x'\n" + TRY},  // the first
        {{"--frob", "f"}, command_action::refuse, "", false, 0, "tav: unrecognized option '--frob'\n" + TRY},
        {{"--HELP"}, command_action::refuse, "", false, 0, "tav: unrecognized option '--HELP'\n" + TRY},
        {{"--versions"}, command_action::refuse, "", false, 0, "tav: unrecognized option '--versions'\n" + TRY},
        {{"--frob=1", "f"}, command_action::refuse, "", false, 0, "tav: unrecognized option '--frob=1'\n" + TRY},
        // Every long option begins with the empty name.
        {{"--=1", "f"}, command_action::refuse, "", false, 0,
         "tav: option '--=1' is ambiguous; possibilities: '--base' '--help' '--read-only' '--version'\n" + TRY},
        {{"--help=1"}, command_action::refuse, "", false, 0, "tav: option '--help' doesn't allow an argument\n" + TRY},
        {{"--read-only=1", "f"}, command_action::refuse, "", false, 0,
         "tav: option '--read-only' doesn't allow an argument\n" + TRY},
        {{"--re=1", "f"}, command_action::refuse, "", false, 0,
         "tav: option '--read-only' doesn't allow an argument\n" + TRY},
        {{"-b"}, command_action::refuse, "", false, 0, "tav: option requires an argument -- 'b'\n" + TRY},
        {{"-rb"}, command_action::refuse, "", false, 0, "tav: option requires an argument -- 'b'\n" + TRY},
        {{"f", "-b"}, command_action::refuse, "", false, 0, "tav: option requires an argument -- 'b'\n" + TRY},
        {{"--base"}, command_action::refuse, "", false, 0, "tav: option '--base' requires an argument\n" + TRY},
        {{"--b"}, command_action::refuse, "", false, 0, "tav: option '--base' requires an argument\n" + TRY},
        // The words hold the arguments as typed: no byte of them reaches a terminal raw.
        {{"-\x1b[2J", "f"}, command_action::refuse, "", false, 0, "tav: invalid option -- '?'\n" + TRY},
        {{"--\x1b[2J", "f"}, command_action::refuse, "", false, 0, "tav: unrecognized option '--?[2J'\n" + TRY},
        {{"--\x9b" "31m", "f"}, command_action::refuse, "", false, 0, "tav: unrecognized option '--?31m'\n" + TRY},
        // The base's own refusals.
        {{"-b", "xyz", "f"}, command_action::refuse, "", false, 0, "tav: bad base 'xyz" + EXAMPLE},
        {{"f", "-b", "xyz"}, command_action::refuse, "", false, 0, "tav: bad base 'xyz" + EXAMPLE},
        {{"--base=", "f"}, command_action::refuse, "", false, 0, "tav: bad base '" + EXAMPLE},
        {{"-b", "-10", "f"}, command_action::refuse, "", false, 0, "tav: bad base '-10" + EXAMPLE},
        {{"-b", "1\x1b[2J", "f"}, command_action::refuse, "", false, 0, "tav: bad base '1?[2J" + EXAMPLE},
        {{"-b", "7FFFFFFF00000001", "f"}, command_action::refuse, "", false, 0,
         "tav: bad base '7FFFFFFF00000001': the largest is 7FFFFFFF00000000\n"},
        {{"-b", "0x8000000000000000", "f"}, command_action::refuse, "", false, 0,
         "tav: bad base '0x8000000000000000': the largest is 7FFFFFFF00000000\n"},
    };
    for (const auto& c : cases)
        expect_line(c, false);
}

TEST(ParseCommandLine, WithPosixlyCorrectEndsTheOptionsAtTheFirstName)
{
    // The flag changes the reading of the same words. "f -r" opened f read-only in the test above;
    // here -r is a second name and the usage is shown. For the same reason "-r f -x" is refused
    // for its two names and not for an invalid option.
    const line_case cases[] = {
        {{"-r", "-b", "10", "f"}, command_action::open, "f", true, 0x10},
        {{"f", "-r"}, command_action::refuse, "", false, 0, USAGE},  // two names
        {{"-r", "f", "-x"}, command_action::refuse, "", false, 0, USAGE},
        {{"-r", "--", "-x"}, command_action::open, "-x", true},
        {{"-x", "f"}, command_action::refuse, "", false, 0, "tav: invalid option -- 'x'\n" + TRY},
        {{"--help"}, command_action::help},
    };
    for (const auto& c : cases)
        expect_line(c, true);
}

TEST(ParseCommandLine, ReadsAfreshEachTime)
{
    // getopt_long keeps its place and half-read clusters between calls unless told to
    // start again: a reading cut short by a fault must not leak into the next one.
    EXPECT_EQ(parse({"-rx", "f"}).action, command_action::refuse);
    // The line before stopped at the x inside "-rx". This one must start at its own first argument
    // and find g.
    EXPECT_EQ(parse({"-r", "g"}).file, std::string("g"));
    // Ends in a fault with the flag set, so both the place and the mode could linger into the next
    // reading.
    EXPECT_EQ(parse({"-x", "f"}, true).action, command_action::refuse);
    // If the flag lingered, "h -b 20" would count as three names and be refused. The argument
    // strings are temporaries that end with this statement, so nothing read from the result below
    // may point into them.
    const command_line again = parse({"h", "-b", "20"});
    EXPECT_EQ(again.action, command_action::open);
    EXPECT_EQ(again.base, 0x20);
    // The -r of the earlier lines must not carry over.
    EXPECT_FALSE(again.read_only);
}

TEST(ParseCommandLine, NamesTheProgramAsStartedWithItsControlBytesShownAsQuestionMarks)
{
    struct name_case {
        const char* argv0;  // null: no name at all
        std::string shown;
    };
    // An empty name and a null one both fall back to "tav". In the first row the escape byte alone
    // turns into a question mark; the printable "[2J" after it stays, and so does the path.
    const name_case cases[] = {
        {"./t\x1b[2Jv", "./t?[2Jv"},
        {"/usr/bin/tav", "/usr/bin/tav"},
        {"", "tav"},
        {nullptr, "tav"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The four readings in this loop reach four kinds of message: a bad short option, a long
        // option without its argument, the usage and a bad base. The shown name has to appear in
        // each of them, and in the hint where there is one.
        const command_line bad = parse({"-x"}, false, c.argv0);
        EXPECT_EQ(bad.program, c.shown);
        EXPECT_EQ(bad.message,
                  c.shown + ": invalid option -- 'x'\nTry '" + c.shown + " --help' for more information.\n");
        EXPECT_EQ(parse({"--base"}, false, c.argv0).message,
                  c.shown + ": option '--base' requires an argument\nTry '" + c.shown +
                      " --help' for more information.\n");
        EXPECT_EQ(parse({}, false, c.argv0).message,
                  "Usage: " + c.shown + " filename\nTry '" + c.shown + " --help' for more information.\n");
        EXPECT_EQ(parse({"-b", "x", "f"}, false, c.argv0).message, c.shown + ": bad base 'x" + EXAMPLE);
    }
    // Started with no arguments at all, not even a name.
    const char* none[] = {nullptr};
    // A count of 0 can't be had from parse, whose list holds at least the program's place, so the
    // function is called directly.
    const command_line nothing = parse_command_line(0, none, false);
    EXPECT_EQ(nothing.program, "tav");
    EXPECT_EQ(nothing.message, USAGE);
}

}  // namespace

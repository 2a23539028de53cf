// The command line: the offset of -b, and what a whole command line asks for.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ParseBase, TakesHexDigitsAfterAnOptionalPrefixUpToTheLargestBase)
{
    struct base_case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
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
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(parse_base(c.text.c_str()), c.expected);
    }
}

struct line_case {
    std::vector<std::string> args;  // after the program's name
    command_action action;
    std::string file = {};          // for open
    bool read_only = false;
    std::int64_t base = 0;
    std::string message = {};       // for refuse
};

const std::string TRY = "Try 'tav --help' for more.\n";
const std::string USAGE = "Usage: tav filename\n";
const std::string EXAMPLE = "': give a hex offset such as 1A0000000\n";

TEST(ParseCommandLine, ReadsOptionsAsGetoptLongDoesBeforeTheFile)
{
    const line_case cases[] = {
        {{"f"}, command_action::open, "f"},
        {{"-r", "f"}, command_action::open, "f", true},
        {{"--read-only", "f"}, command_action::open, "f", true},
        {{"--read", "f"}, command_action::open, "f", true},
        {{"-b", "10", "f"}, command_action::open, "f", false, 0x10},
        {{"-b10", "f"}, command_action::open, "f", false, 0x10},
        {{"--base=10", "f"}, command_action::open, "f", false, 0x10},
        {{"--base", "10", "f"}, command_action::open, "f", false, 0x10},
        {{"--ba=1A0000000", "f"}, command_action::open, "f", false, 0x1A0000000},
        {{"-r", "-b", "10", "f"}, command_action::open, "f", true, 0x10},
        {{"-rb", "10", "f"}, command_action::open, "f", true, 0x10},
        {{"-rb10", "f"}, command_action::open, "f", true, 0x10},
        {{"-b", "10", "-r", "f"}, command_action::open, "f", true, 0x10},
        {{"-b", "1", "-b", "2", "f"}, command_action::open, "f", false, 2},  // the last one counts
        {{"-b", "-r", "f"}, command_action::refuse, "", false, 0, "tav: bad base '-r" + EXAMPLE},
        {{"--", "-x"}, command_action::open, "-x"},
        {{"-r", "--", "--help"}, command_action::open, "--help", true},
        {{"-"}, command_action::open, "-"},
        {{"./--help"}, command_action::open, "./--help"},
        {{"--help"}, command_action::help},
        {{"--he"}, command_action::help},
        {{"--version"}, command_action::version},
        {{"--help", "f"}, command_action::refuse, "", false, 0, USAGE},
        {{"f", "--version"}, command_action::refuse, "", false, 0, USAGE},
        {{"-r", "--help"}, command_action::refuse, "", false, 0, USAGE},
        {{}, command_action::refuse, "", false, 0, USAGE},
        {{"-r"}, command_action::refuse, "", false, 0, USAGE},
        {{"--"}, command_action::refuse, "", false, 0, USAGE},
        {{"f", "g"}, command_action::refuse, "", false, 0, USAGE},
        {{"f", "-r"}, command_action::refuse, "", false, 0, USAGE},  // options stop at the file
        {{"-x", "f"}, command_action::refuse, "", false, 0, "tav: unknown option '-x'\n" + TRY},
        {{"-rx", "f"}, command_action::refuse, "", false, 0, "tav: unknown option '-x'\n" + TRY},
        {{"-h"}, command_action::refuse, "", false, 0, "tav: unknown option '-h'\n" + TRY},
        {{"--HELP"}, command_action::refuse, "", false, 0, "tav: unknown option '--HELP'\n" + TRY},
        {{"--versions"}, command_action::refuse, "", false, 0, "tav: unknown option '--versions'\n" + TRY},
        {{"--=1", "f"}, command_action::refuse, "", false, 0, "tav: unknown option '--=1'\n" + TRY},
        {{"-\x1b[2J", "f"}, command_action::refuse, "", false, 0, "tav: unknown option '-?'\n" + TRY},
        {{"--\x1b[2J", "f"}, command_action::refuse, "", false, 0, "tav: unknown option '--?[2J'\n" + TRY},
        {{"--help=1"}, command_action::refuse, "", false, 0, "tav: --help takes no value\n" + TRY},
        {{"--read-only=1", "f"}, command_action::refuse, "", false, 0, "tav: --read-only takes no value\n" + TRY},
        {{"-b"}, command_action::refuse, "", false, 0, "tav: -b needs an offset\n" + TRY},
        {{"-rb"}, command_action::refuse, "", false, 0, "tav: -b needs an offset\n" + TRY},
        {{"--base"}, command_action::refuse, "", false, 0, "tav: --base needs an offset\n" + TRY},
        {{"-b", "xyz", "f"}, command_action::refuse, "", false, 0, "tav: bad base 'xyz" + EXAMPLE},
        {{"--base=", "f"}, command_action::refuse, "", false, 0, "tav: bad base '" + EXAMPLE},
        {{"-b", "-10", "f"}, command_action::refuse, "", false, 0, "tav: bad base '-10" + EXAMPLE},
        {{"-b", "1\x1b[2J", "f"}, command_action::refuse, "", false, 0, "tav: bad base '1?[2J" + EXAMPLE},
        {{"-b", "7FFFFFFF00000001", "f"}, command_action::refuse, "", false, 0,
         "tav: bad base '7FFFFFFF00000001': the largest is 7FFFFFFF00000000\n"},
        {{"-b", "0x8000000000000000", "f"}, command_action::refuse, "", false, 0,
         "tav: bad base '0x8000000000000000': the largest is 7FFFFFFF00000000\n"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tav"};
        std::string shown;
        for (const std::string& a : c.args) {
            argv.push_back(a.c_str());
            shown += " " + a;
        }
        argv.push_back(nullptr);
        SCOPED_TRACE("tav" + shown);
        const command_line got = parse_command_line(static_cast<int>(argv.size()) - 1, argv.data());
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.message, c.message);
        if (c.action != command_action::open)
            continue;
        ASSERT_NE(got.file, nullptr);
        EXPECT_EQ(got.file, c.file);
        EXPECT_EQ(got.read_only, c.read_only);
        EXPECT_EQ(got.base, c.base);
    }
}

TEST(ParseCommandLine, NamesTheProgramAsStartedWithItsControlBytesShownAsQuestionMarks)
{
    const char* odd[] = {"./t\x1b[2Jv", "-x", nullptr};
    EXPECT_EQ(parse_command_line(2, odd).message,
              "./t?[2Jv: unknown option '-x'\nTry './t?[2Jv --help' for more.\n");
    const char* none[] = {nullptr};
    EXPECT_EQ(parse_command_line(0, none).message, USAGE);
}

}  // namespace

#include "shell/command_line.h"
#include "search/scan.h"

#include <cstring>

namespace {

constexpr const char* DEFAULT_NAME = "tav";  // the program's name when it was started without one

// A long option and what it does.
enum class option_id { base, help, read_only, version };

struct long_option {
    const char* name;  // without the leading "--"
    option_id id;
};

constexpr long_option LONG_OPTIONS[] = {
    {"base", option_id::base},
    {"help", option_id::help},
    {"read-only", option_id::read_only},
    {"version", option_id::version},
};

// The text after a leading 0x or 0X, if it has one.
const char* after_hex_prefix(const char* text)
{
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text + 2 : text;
}

// The long option that name (up to its length len) spells whole, or else the only one it
// begins; null for none, or for a beginning that more than one shares.
const long_option* find_long_option(const char* name, std::size_t len)
{
    const long_option* found = nullptr;
    int beginnings = 0;
    for (const long_option& o : LONG_OPTIONS) {
        if (std::strncmp(o.name, name, len) != 0)
            continue;
        if (std::strlen(o.name) == len)
            return &o;
        found = &o;
        ++beginnings;
    }
    return len > 0 && beginnings == 1 ? found : nullptr;
}

// The state of one reading of the command line.
struct reading {
    std::string program;  // the name as shown
    command_line result;
    bool help = false;
    bool version = false;
};

command_line refusal(std::string message)
{
    command_line r;
    r.action = command_action::refuse;
    r.message = std::move(message);
    return r;
}

// A fault in the options: its line, then where to read about them.
command_line option_refusal(const reading& rd, const std::string& line)
{
    return refusal(rd.program + ": " + line + "\nTry '" + rd.program + " --help' for more.\n");
}

command_line usage_refusal(const reading& rd)
{
    return refusal("Usage: " + rd.program + " filename\n");
}

// Takes the offset of -b or --base into rd; a refusal when it is no offset.
std::optional<command_line> take_base(reading& rd, const char* text)
{
    if (auto base = parse_base(text)) {
        rd.result.base = *base;
        return std::nullopt;
    }
    const std::string line = rd.program + ": bad base '" + shown_text(text) + "': ";
    // Hex digits alone, so only too large: the limit helps more than an example.
    const char* digits = after_hex_prefix(text);
    bool digits_only = *digits != '\0';
    for (const char* c = digits; *c != '\0'; ++c)
        digits_only = digits_only && hex_digit(*c) >= 0;
    if (digits_only)
        return refusal(line + "the largest is 7FFFFFFF00000000\n");
    return refusal(line + "give a hex offset such as 1A0000000\n");
}

// Reads one long option at argv[k] (its "--" included), and its value from argv[k + 1]
// when it takes one and has none after '='; k moves past what was read.
std::optional<command_line> take_long_option(reading& rd, int argc, const char* const* argv, int& k)
{
    const char* arg = argv[k] + 2;
    const char* equals = std::strchr(arg, '=');
    const std::size_t len = equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
    const long_option* o = find_long_option(arg, len);
    if (o == nullptr)
        return option_refusal(rd, "unknown option '" + shown_text(argv[k]) + "'");
    const std::string spelled = std::string("--") + o->name;
    if (o->id != option_id::base && equals != nullptr)
        return option_refusal(rd, spelled + " takes no value");
    switch (o->id) {
    case option_id::read_only:
        rd.result.read_only = true;
        return std::nullopt;
    case option_id::help:
        rd.help = true;
        return std::nullopt;
    case option_id::version:
        rd.version = true;
        return std::nullopt;
    case option_id::base:
        break;
    }
    if (equals != nullptr)
        return take_base(rd, equals + 1);
    if (k + 1 >= argc)
        return option_refusal(rd, spelled + " needs an offset");
    return take_base(rd, argv[++k]);
}

// Reads the short options together in argv[k]; -b takes the rest of it, or else the next
// argument, as its offset; k moves past what was read.
std::optional<command_line> take_short_options(reading& rd, int argc, const char* const* argv, int& k)
{
    for (const char* c = argv[k] + 1; *c != '\0'; ++c) {
        if (*c == 'r') {
            rd.result.read_only = true;
            continue;
        }
        if (*c != 'b')
            return option_refusal(rd, std::string("unknown option '-") + shown_byte(*c) + "'");
        if (c[1] != '\0')
            return take_base(rd, c + 1);
        if (k + 1 >= argc)
            return option_refusal(rd, "-b needs an offset");
        return take_base(rd, argv[++k]);
    }
    return std::nullopt;
}

}  // namespace

char shown_byte(char c)
{
    const unsigned char b = static_cast<unsigned char>(c);
    return b >= 0x20 && b <= 0x7E ? c : '?';
}

std::string shown_text(const char* text)
{
    std::string shown;
    for (; *text != '\0'; ++text)
        shown += shown_byte(*text);
    return shown;
}

std::optional<std::int64_t> parse_base(const char* text)
{
    text = after_hex_prefix(text);
    if (*text == '\0')
        return std::nullopt;
    std::int64_t value = 0;
    for (; *text != '\0'; ++text) {
        const int digit = hex_digit(*text);
        // Checked before every step, so that no number of digits can overflow.
        if (digit < 0 || value > (BASE_MAX - digit) / 16)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

command_line parse_command_line(int argc, const char* const* argv)
{
    reading rd;
    rd.program = shown_text(argc > 0 && argv[0] != nullptr ? argv[0] : DEFAULT_NAME);
    int k = 1;
    for (; k < argc; ++k) {
        const char* arg = argv[k];
        // A lone "-" is a name, as for any tool of this kind.
        if (arg[0] != '-' || arg[1] == '\0')
            break;
        if (std::strcmp(arg, "--") == 0) {
            ++k;
            break;
        }
        std::optional<command_line> refused = arg[1] == '-' ? take_long_option(rd, argc, argv, k)
                                                            : take_short_options(rd, argc, argv, k);
        if (refused)
            return *refused;
    }
    // --help and --version answer only when they are all there is.
    if (rd.help || rd.version) {
        if (argc != 2)
            return usage_refusal(rd);
        rd.result.action = rd.help ? command_action::help : command_action::version;
        return rd.result;
    }
    if (argc - k != 1)
        return usage_refusal(rd);
    rd.result.action = command_action::open;
    rd.result.file = argv[k];
    return rd.result;
}

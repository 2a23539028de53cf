#include "shell/command_line.h"
#include "search/scan.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <vector>

namespace {

constexpr const char* DEFAULT_NAME = "tav";  // the program's name when it was started without one

// getopt_long's ways through the arguments: "-" hands every name back in its place, so
// that options may stand after names too; "+" ends the options at the first name.
constexpr const char* OPTIONS_ANYWHERE = "-rb:";
constexpr const char* OPTIONS_FIRST = "+rb:";
constexpr int NAME = 1;         // getopt_long's answer for a name, in the "-" way
constexpr int HELP = 0x100;     // --help, which has no short form: no character's code
constexpr int VERSION = 0x101;  // --version, the same

constexpr option LONG_OPTIONS[] = {
    {"base", required_argument, nullptr, 'b'},
    {"help", no_argument, nullptr, HELP},
    {"read-only", no_argument, nullptr, 'r'},
    {"version", no_argument, nullptr, VERSION},
    {nullptr, 0, nullptr, 0},
};

// What getopt_long says on standard error while it reads, kept in memory instead. glibc's
// getopt writes its messages through `stderr`, so that pointer names a stream in memory
// meanwhile; the words then go out only once every byte that could act on a terminal
// is shown as shown_byte shows it, since they hold the arguments as typed.
class getopt_words {
public:
    getopt_words()
    {
        if (memory_ != nullptr)
            stderr = memory_;
    }
    ~getopt_words()
    {
        stop();
        std::free(text_);
    }
    getopt_words(const getopt_words&) = delete;
    getopt_words& operator=(const getopt_words&) = delete;

    // Whether the words can be kept: without memory for them getopt_long must keep still.
    bool kept() const { return memory_ != nullptr; }

    // Ends the keeping; the words as they may be shown, empty when none could be kept.
    std::string shown()
    {
        stop();
        std::string words;
        for (std::size_t k = 0; k < length_; ++k)
            words += text_[k] == '\n' ? '\n' : shown_byte(text_[k]);
        return words;
    }

private:
    void stop()
    {
        if (memory_ == nullptr)
            return;
        stderr = standard_error_;
        // The stream's own buffer reaches text_ here; a failure leaves what it had.
        (void)std::fclose(memory_);
        memory_ = nullptr;
    }

    std::FILE* standard_error_ = stderr;
    char* text_ = nullptr;
    std::size_t length_ = 0;
    std::FILE* memory_ = open_memstream(&text_, &length_);
};

// The text after a leading 0x or 0X, if it has one.
const char* after_hex_prefix(const char* text)
{
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text + 2 : text;
}

command_line refusal(command_line line, std::string message)
{
    line.action = command_action::refuse;
    line.message = std::move(message);
    return line;
}

// A fault getopt_long found, in its words, then where to read about the options.
std::string help_pointer(const command_line& line)
{
    return "Try '" + line.program + " --help' for more information.\n";
}

command_line option_refusal(const command_line& line, std::string words)
{
    if (words.empty())
        words = line.program + ": the options cannot be read\n";
    return refusal(line, words + help_pointer(line));
}

// No name or more than one: the usage, and where the rest is told.
command_line usage_refusal(const command_line& line)
{
    return refusal(line, "Usage: " + line.program + " filename\n" + help_pointer(line));
}

// Takes the offset of -b or --base into line; a refusal's message when it is no offset.
std::optional<std::string> take_base(command_line& line, const char* text)
{
    if (auto base = parse_base(text)) {
        line.base = *base;
        return std::nullopt;
    }
    const std::string start = line.program + ": bad base '" + shown_text(text) + "': ";
    // Hex digits alone, so only too large: the limit helps more than an example.
    const char* digits = after_hex_prefix(text);
    bool digits_only = *digits != '\0';
    for (const char* c = digits; *c != '\0'; ++c)
        digits_only = digits_only && hex_digit(*c) >= 0;
    if (digits_only)
        return start + "the largest is 7FFFFFFF00000000\n";
    return start + "give a hex offset such as 1A0000000\n";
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

command_line parse_command_line(int argc, const char* const* argv, bool posixly_correct)
{
    command_line line;
    const bool named = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0';
    line.program = shown_text(named ? argv[0] : DEFAULT_NAME);
    // getopt_long's own list: its messages name the program as shown, and it may reorder
    // the pointers (though not in the ways used here). It never writes to the strings.
    std::vector<char*> args{line.program.data()};
    for (int k = 1; k < argc; ++k)
        args.push_back(const_cast<char*>(argv[k]));
    args.push_back(nullptr);
    const int count = static_cast<int>(args.size()) - 1;

    std::vector<const char*> names;
    bool help = false;
    bool version = false;
    getopt_words words;
    opterr = words.kept() ? 1 : 0;
    // Afresh: getopt_long keeps its place from one reading to the next.
    optind = 0;
    const char* order = posixly_correct ? OPTIONS_FIRST : OPTIONS_ANYWHERE;
    for (int c; (c = getopt_long(count, args.data(), order, LONG_OPTIONS, nullptr)) != -1;) {
        switch (c) {
        case NAME:
            names.push_back(optarg);
            break;
        case 'r':
            line.read_only = true;
            break;
        case 'b':
            if (std::optional<std::string> bad = take_base(line, optarg))
                return refusal(line, *bad);
            break;
        case HELP:
            help = true;
            break;
        case VERSION:
            version = true;
            break;
        default:
            return option_refusal(line, words.shown());
        }
    }
    // After "--", or after the first name when the options come first.
    for (int k = optind; k < count; ++k)
        names.push_back(args[static_cast<std::size_t>(k)]);

    // --help and --version answer only when they are all there is.
    if (help || version) {
        if (argc != 2)
            return usage_refusal(line);
        line.action = help ? command_action::help : command_action::version;
        return line;
    }
    if (names.size() != 1)
        return usage_refusal(line);
    line.action = command_action::open;
    line.file = names[0];
    return line;
}

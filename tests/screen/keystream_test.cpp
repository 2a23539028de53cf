// A long random key stream against the real program: it must not crash, must not hang,
// and must not change a byte of the file that the user did not write with W.
//
// How the stream is made
//
// Each session draws its keys from a seeded mt19937_64, so a seed gives the same stream
// every time (the seed is in every failure message; TAV_KEYSTREAM_SEED=<n> runs just that
// seed, TAV_KEYSTREAM_STEPS=<n> changes the length). The keys come from the whole key
// set: the command keys, invalid letters, printable characters and hex digits, arrows,
// Home/End/page keys, function keys, Escape (the program runs with ESCDELAY=25), Alt
// keys (Escape and a character, Alt-q and Alt-w among them), escape sequences that no
// terminal description names, strings a terminal sends (8-bit ones among them), mouse
// reports and focus events, pastes, NUL, bytes 0x80-0xFF (the 8-bit introducers only as
// the start of a sequence), control codes (Ctrl-S and Ctrl-Q among them), Backspace,
// Enter, Ctrl-E, the interrupt and quit keys, typed lines of up to 70 characters (hex
// and other characters, spaces, % signs, Backspace and refused keys among them), and
// terminal resizes, also while the help is shown. Q and q are sent only at the end.
// Ctrl-C and Ctrl-\ are sent: they raise SIGINT and SIGQUIT, which the program must
// shrug off. So is Ctrl-Z, in any input: the program runs in a process group that no
// shell controls, where the stop is dropped, so it gives the screen back and takes it
// again at once, and goes on in the input it was in. The keys after it wait until the
// screen is taken again (paste marks on once more): under the shell's modes a Ctrl-S
// would stop the terminal's output.
// An Escape followed in time by a character is one key, Alt and that character, so a
// lone Escape is always sent together with an arrow key, which is a key of its own.
// Reports are no keys: they change no input, and the help screen stays up through them.
// A paste is always whole, its end mark included: at the prompt it is one key that is no
// command; in an editor or a line input its characters are typed, and where a Ctrl-E or
// an Enter in it ends the input, the rest of it is one key that is no command at the
// prompt. Pastes, and strings and reports with keys inside, are sent only from a checked
// prompt and checked again after them: an interrupt or a pause inside one would let the
// rest of it act as keys.
//
// The test keeps one small model: which input the program is reading, the command
// prompt, the ASCII editor, the hex editor or a line input (S, F, H). That follows from
// the keys alone (e and E open an editor, Ctrl-E ends it; S, F, / and H open a line,
// Enter ends it), and the stream is drawn for that input, so most keys are ones that do
// something there. Keys that are no command at the prompt are weighted low, since each
// one costs the message row's pause of one to two seconds. The test does not predict the
// screen.
//
// The checks
//
// - After every step (one key, or one typed line): the program is still running, and
//   the file is byte for byte what it should be: the original in the variant without W,
//   and in the variant with W the content that the last checked write-back left.
// - Every 50 steps, and at the end, the program must answer. It is brought to the
//   prompt with the one key that ends the input the model says is open (Ctrl-E for an
//   editor, Enter for a line input), then '?' must bring up the help screen and Ctrl-E
//   must give back the main screen with "COMMAND : " at row 2, column 0 and the cursor at
//   (2, 10). A program that hung, crashed or read keys in another input than the model
//   says fails here. The help appears only for a '?' read at the prompt, and the stream
//   itself opens the help only right after such a check (and waits for it), so the help
//   the check waits for can only be its own. Afterwards the message row must be empty,
//   and where both the position status on row 2 and the address of dump row 6 are fully
//   shown they must agree.
// - W (only in the second variant) is sent only from such a checked, idle prompt, and
//   most often right after an editor, so that changed pages get written. The dump on
//   the screen then is the page buffer's first page_len bytes, and the position is the
//   address of dump row 6. After W and another check the file must equal the file
//   before with exactly the shown bytes at that position: no other byte may change and
//   the length never does. When the dump is not whole on the screen (a small terminal
//   size cut it off), D reloads the page first, and then the dump must be the file's
//   bytes at the position. Only the cells the dump writes are read: the blank columns
//   between them are never written, so after a narrow terminal they may still hold what
//   curses wrapped into them at that width.
// - Resizes are made only where the key that the resize turns into is sure to reach a
//   known input: after a check, at the prompt, in an editor or line input that the
//   screen shows open, or on the help screen, followed by keys that stay in that input.
//   The sizes run from 5 x 30 to 60 x 200, and the terminal goes back to 80 x 25 after a
//   few keys, so most of the run is at 80 x 25. Below 79 x 23 the program shows only a
//   notice and rings at every key: the keys sent then are ones that would change no
//   input anyway.
// - At the end Q must end the program with status 0.

#include "tav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace tav_test;
using screen::key;
using screen::key_bytes;

constexpr int DEFAULT_STEPS = 600;           // steps of one session
constexpr std::uint64_t SEEDS = 8;           // sessions of each variant, seeds 1 to SEEDS
constexpr int CHECK_EVERY = 50;              // steps between two checks that the program answers
constexpr auto ANSWER_DEADLINE = 60000ms;    // covers a queue of keys with message pauses in it
constexpr std::size_t FILE_SIZE = 1400;      // not a multiple of 256: the last page is short
constexpr std::size_t HISTORY = 40;          // steps shown in a failure message

const std::string CTRL_E = "\x05";
const std::string ENTER = "\r";

// Words put into the file so that text searches find something now and then.
struct placed_word {
    std::size_t offset;
    const char* text;
};
const placed_word WORDS[] = {
    {0x0FD, "abcdef"},      // across the end of the first page
    {0x1FC, "needle"},      // across the end of the second
    {0x2A0, "TAV"},
    {0x3FE, "hello world"},
    {0x4C1, "%s%n%d"},
    {0x530, "ABAB"},
    {0x570, "needle"},      // in the short last page
};

std::vector<unsigned char> fixture_bytes()
{
    auto bytes = screen::pattern_bytes(FILE_SIZE);
    for (const placed_word& w : WORDS)
        std::memcpy(bytes.data() + w.offset, w.text, std::strlen(w.text));
    return bytes;
}

// Bytes as C-like text, for failure messages and the seed's replay.
std::string escaped(const std::string& bytes)
{
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else if (c == 0x1B) {
            out += "\\e";
        } else {
            (void)std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::optional<std::uint32_t> parse_hex8(const std::string& text)
{
    if (text.size() != 8)
        return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

// --- what a dump looks like --------------------------------------------------------

struct shown_page {
    std::int32_t pos = 0;
    std::vector<unsigned char> bytes;  // the page_len bytes the dump shows
};

std::optional<unsigned char> parse_hex2(const std::string& text)
{
    auto v = parse_hex8("000000" + text);
    if (!v)
        return std::nullopt;
    return static_cast<unsigned char>(*v);
}

// The page as the dump shows it, when every cell the dump writes is there: the header
// and the rule, the address of every row a page at that position has, its hex and
// character cells, and blanks where the page ends. Nothing when any of it is off.
//
// The blank columns between the cells are not looked at: the program never writes
// them, and after the terminal was narrower than 80 columns they can hold what curses
// wrapped into them then (the end of the rule row, say).
std::optional<shown_page> read_dump(const screen::session& s, std::size_t file_len)
{
    auto addr = parse_hex8(s.text(6, 0, 8));
    if (!addr)
        return std::nullopt;
    shown_page page;
    page.pos = static_cast<std::int32_t>(*addr);
    int count = static_cast<int>(load_count(file_len, static_cast<std::uint32_t>(page.pos)));
    std::string header = header_row(static_cast<std::uint32_t>(page.pos));
    if (s.text(4, 0, static_cast<int>(header.size())) != header || s.text(5, 0, 79) != std::string(79, '='))
        return std::nullopt;
    int rows_drawn = std::min(16, count / 16 + 1);
    for (int r = 0; r < 16; ++r) {
        int y = 6 + r;
        if (r >= rows_drawn) {
            // Erased to the bottom after the last row.
            if (s.row(y) != std::string(80, ' '))
                return std::nullopt;
            continue;
        }
        if (s.text(y, 0, 8) != hex8(*addr + static_cast<std::uint32_t>(16 * r)))
            return std::nullopt;
        for (int j = 0; j < 16; ++j) {
            int k = 16 * r + j;
            std::string hex = s.text(y, 12 + 3 * j, 2);
            std::string shown = s.text(y, 63 + j, 1);
            if (k >= count) {
                // The row is erased after its last hex cell and after its last character.
                auto blank = [&](int from, int to) {
                    return s.text(y, from, to - from) == std::string(static_cast<std::size_t>(to - from), ' ');
                };
                if (j == 0 ? !blank(8, 80) : !blank(11 + 3 * j, 63) || !blank(63 + j, 80))
                    return std::nullopt;
                break;
            }
            auto b = parse_hex2(hex);
            if (!b)
                return std::nullopt;
            char c = *b >= 0x20 && *b <= 0x7E ? static_cast<char>(*b) : '.';
            if (shown != std::string(1, c))
                return std::nullopt;
            page.bytes.push_back(*b);
        }
    }
    return page;
}

bool help_shown(const screen::session& s)
{
    return s.text(3, 10, 20) == "Valid Commands are :" &&
           s.text(5, 15, 44) == "D - Dump one page from current file position" &&
           s.text(18, 20, 23) == "Continue with any char.";
}

// --- the stream --------------------------------------------------------------------

enum class input { prompt, ascii_editor, hex_editor, line };

const char* input_name(input in)
{
    switch (in) {
    case input::prompt: return "the command prompt";
    case input::ascii_editor: return "the ASCII editor";
    case input::hex_editor: return "the hex editor";
    case input::line: return "a line input";
    }
    return "?";
}

const std::string PASTE_START = "\x1b[200~";
const std::string PASTE_END = "\x1b[201~";

// The input that reads the key after a paste of `text`, when in reads its start: at the
// prompt the paste is one key; elsewhere its characters are typed until one of them ends
// the input, and the rest of it is one key at the prompt.
input after_paste(input in, const std::string& text)
{
    const char* ends = in == input::line ? "\r\n" : "\x05";
    if (in != input::prompt && text.find_first_of(ends) != std::string::npos)
        return input::prompt;
    return in;
}

// The input that reads the key after k, when in reads k.
input after_key(input in, const std::string& k)
{
    if (k.starts_with(PASTE_START))
        return after_paste(in, k.substr(PASTE_START.size(), k.size() - PASTE_START.size() - PASTE_END.size()));
    if (k.size() != 1)
        return in;  // an escape sequence is one key, and none of them opens or ends anything
    unsigned char b = static_cast<unsigned char>(k[0]);
    switch (in) {
    case input::prompt:
        if (b == 'e')
            return input::ascii_editor;
        if (b == 'E')
            return input::hex_editor;
        if (b != 0 && std::strchr("SsFf/Hh", b) != nullptr)
            return input::line;
        return input::prompt;
    case input::ascii_editor:
    case input::hex_editor:
        return b == 0x05 ? input::prompt : in;
    case input::line:
        return b == '\r' || b == '\n' ? input::prompt : in;
    }
    return in;
}

class random_source {
public:
    explicit random_source(std::uint64_t seed) : gen_(seed) {}

    int below(std::size_t n) { return static_cast<int>(gen_() % n); }
    bool percent(int p) { return below(100) < p; }
    char pick(const std::string& chars) { return chars[static_cast<std::size_t>(below(chars.size()))]; }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(below(v.size()))]; }

    // Index of the weight drawn, each in proportion to its size.
    int weighted(std::initializer_list<int> weights)
    {
        int total = 0;
        for (int w : weights)
            total += w;
        int roll = below(static_cast<std::size_t>(total));
        int i = 0;
        for (int w : weights) {
            if (roll < w)
                return i;
            roll -= w;
            ++i;
        }
        return i - 1;
    }

private:
    std::mt19937_64 gen_;
};

// Printable characters without Q, q, W and w, which the stream keeps for itself.
std::string printable_chars()
{
    std::string chars;
    for (char c = 0x20; c <= 0x7E; ++c)
        if (std::strchr("QqWw", c) == nullptr)
            chars += c;
    return chars;
}

const std::string PRINTABLE = printable_chars();
const std::string HEX_CHARS = "0123456789abcdefABCDEF";
const std::string NON_HEX_PRINTABLE = "gGhHxXyYzZ !%.,:;-+_#@~(){}[]<>=*&^$|`'\"\\/?";
const std::string LINE_CHARS = HEX_CHARS + HEX_CHARS + "ghijkxyzGHJXYZ     %%!.,-+_:;/\\\"'()[]{}<>=*&^$#@~`|";
const std::string MOVE_COMMANDS = "DdNnPp+-";
const std::string LINE_COMMANDS = "SsFf/Hh";
const std::string INVALID_CHARS = "ABCGIJKLMORTUVXYZabcgijklmortuvxyz0123456789!\"#$%&'()*,.:;<=>@[\\]^_`{|}~ ";
// Control codes that reach the program as keys (not ^C ^E ^Z ^\ nor ESC and NUL, which
// have keys of their own or none). Ctrl-Q and Ctrl-S are keys: flow control is off.
const std::string CONTROL_CODES = "\x01\x02\x04\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1D\x1E\x1F";
// Escape sequences an xterm's description does not name, 8-bit ones, and strings: each
// must arrive as one key. The interrupt key ends the wait for the rest of a sequence, and
// the stream sends it at any time: what follows the escape byte in these opens no input,
// writes nothing and does not quit, should it come apart so.
const std::vector<std::string> UNKNOWN_SEQUENCES = {
    "\x1b[99~", "\x1b[1;9X", "\x1bO5D", "\x1b[>1;2c", "\x1b[ q", "\x1b[3;3~", "\x1b[1;5M",
    "\x1b[23@", "\x1bO1;5C", "\x9b" "1;5N", "\x8f" "2P", "\x1b]11;rgb:0000\x07",
    "\x1bP1$r0m\x1b\\", "\x1b_Gi=1;OK\x9c", "\x90" "1$r0m\x9c", "\x98" "x1\x1b\\", "\x9d" "0;tab\x07",
    "\x9e" "ix\x9c", "\x9f" "Gi=1;OK\x1b\\"};
// What a terminal sends on its own: mouse reports and focus events. None is a key. As
// above, their bytes are harmless keys should an interrupt cut one short.
const std::vector<std::string> REPORTS = {
    "\x1b[M !!", "\x1b[<35;87;81M", "\x1b[<0;10;10m", "\x1b[32;87;81M", "\x9bM #$", "\x9b<35;1;1M",
    "\x1b[I", "\x1b[O"};
// Strings and reports that hold keys which would edit, write and quit: sent only whole,
// in one write to a program that has read everything before them, and checked before the
// next key, so that no pause and no interrupt comes inside one.
const std::vector<std::string> STRINGS_WITH_KEYS = {
    "\x90" "eAB\x05Wq\x9c", "\x98" "Wq\x1b\\", "\x9d" "0;eAB\x05Wq\x07", "\x9e" "q\x9c", "\x9f" "Gi=1;Wq\x1b\\",
    "\x1b]0;eAB\x05Wq\x07", "\x1bPeZ\x05W\x1b\\", "\x1b]11;rgb:0000/0000/0000\x07"};
const std::vector<std::string> REPORTS_WITH_KEYS = {"\x1b[M Wq", "\x9bM Wq", "\x1b[MqWq"};
// Characters for Alt keys: all but O and [, which start a longer sequence, and ] P _ ^ X,
// which start a string.
const std::string ALT_CHARS = "qQwWeEdDnNp+-?sSfF/hHx01aA :~";
// The bytes 0x80 to 0xFF but the 8-bit introducers: 9B and 8F, which start a sequence as
// ESC [ and ESC O do, and 90, 98, 9D, 9E and 9F, which start a string.
std::string high_byte_chars()
{
    std::string chars;
    for (int b = 0x80; b <= 0xFF; ++b)
        if (std::string("\x8f\x90\x98\x9b\x9d\x9e\x9f").find(static_cast<char>(b)) == std::string::npos)
            chars += static_cast<char>(b);
    return chars;
}
const std::string HIGH_BYTES = high_byte_chars();

const std::vector<key> ARROWS = {key::up, key::down, key::left, key::right};
const std::vector<key> OTHER_KEYS = {key::home, key::end, key::page_up, key::page_down, key::insert,
                                     key::del, key::f1, key::f2, key::f3, key::f4, key::f5, key::f6,
                                     key::f7, key::f8, key::f9, key::f10, key::f11, key::f12,
                                     key::shift_tab};
// Keys that do nothing in an editor and are no command at the prompt.
const std::vector<key> ODD_KEYS = {key::enter, key::tab, key::backspace, key::ctrl_h};

std::string one(char c)
{
    return std::string(1, c);
}

// A lone Escape, followed at once by an arrow that is a key of its own, so that whatever
// is sent next cannot be taken for an Alt key.
std::string lone_escape()
{
    std::string keys = "\x1b";
    keys += key_bytes(key::down);
    return keys;
}

struct stream_params {
    bool with_write;
    std::uint64_t seed;
    int steps;
};

std::string param_text(const stream_params& p)
{
    return std::string(p.with_write ? "WithWrite" : "NoWrite") + "_seed_" + std::to_string(p.seed);
}

std::string param_name(const testing::TestParamInfo<stream_params>& info)
{
    return param_text(info.param);
}

void PrintTo(const stream_params& p, std::ostream* os)
{
    *os << param_text(p) << ", " << p.steps << " steps";
}

class key_stream : public testing::TestWithParam<stream_params> {
protected:
    void SetUp() override
    {
        path_ = dir_.file("stream.bin");
        original_ = fixture_bytes();
        expected_ = original_;
        screen::write_file(path_, original_);
        s_ = std::make_unique<screen::session>(std::vector<std::string>{TAV_BINARY, path_},
                                               std::vector<std::string>{"ESCDELAY=25"});
    }

    void run_stream();

    screen::temp_dir dir_;
    std::string path_;
    std::vector<unsigned char> original_;
    std::vector<unsigned char> expected_;  // what the file must hold now
    std::unique_ptr<screen::session> s_;

    input in_ = input::prompt;     // the input the program reads the next key in
    bool left_editor_ = false;     // the last step ended an editor: the page may hold changes
    int step_ = 0;
    long stream_keys_ = 0;         // keys of the random stream
    long all_keys_ = 0;            // every key sent, checks included
    int writes_ = 0;
    int unchanged_writes_ = 0;     // write-backs of a page with no change in it
    std::string pending_write_;    // the W being checked, if any
    int resizes_ = 0;
    int stops_ = 0;
    int helps_ = 0;
    std::deque<std::string> history_;
    std::optional<random_source> rng_;

private:
    [[noreturn]] void fail(const std::string& what);
    void note(const std::string& what);
    void send_keys(const std::vector<std::string>& keys, bool stream);
    void after_step();
    void answer_check(const std::string& why);
    void help_step();
    void write_step();
    void resize_episode();
    void help_resize_episode();
    void whole_step();
    void stop_step();
    void plain_step();

    std::string any_key();
    std::string invalid_key();
    std::string odd_sequence();
    std::string paste(input in);
    std::string refused_line_key();
    std::string stay_key(input in);
    std::vector<std::string> typed_line(char command);
    std::vector<std::string> key_step();
};

void key_stream::fail(const std::string& what)
{
    std::string text = what + "\nseed " + std::to_string(GetParam().seed) + ", " +
                       (GetParam().with_write ? "with W" : "without W") + ", step " +
                       std::to_string(step_) + ", the model says the program reads keys in " +
                       input_name(in_) + "\nlast steps, oldest first:\n";
    for (const std::string& h : history_)
        text += "  " + h + "\n";
    text += s_->dump();
    throw std::runtime_error(text);
}

void key_stream::note(const std::string& what)
{
    history_.push_back(std::to_string(step_) + ": " + what);
    if (history_.size() > HISTORY)
        history_.pop_front();
}

// Sends the keys in one write and follows the model through them.
void key_stream::send_keys(const std::vector<std::string>& keys, bool stream)
{
    std::string bytes;
    for (const std::string& k : keys) {
        bytes += k;
        input next = after_key(in_, k);
        if (next == input::prompt && (in_ == input::ascii_editor || in_ == input::hex_editor))
            left_editor_ = true;
        in_ = next;
    }
    long n = static_cast<long>(keys.size());
    all_keys_ += n;
    if (stream)
        stream_keys_ += n;
    note((stream ? "" : "[check] ") + escaped(bytes));
    s_->send(bytes);
}

void key_stream::after_step()
{
    s_->pump(0ms);  // read what the program wrote, so that it never waits for the terminal
    if (s_->exited())
        fail("the program ended with status " + std::to_string(s_->exit_status()));
    auto now = screen::read_file(path_);
    if (now.size() != expected_.size())
        fail("the file's length changed from " + std::to_string(expected_.size()) + " to " +
             std::to_string(now.size()));
    if (now != expected_) {
        auto at = std::mismatch(now.begin(), now.end(), expected_.begin()).first - now.begin();
        fail(pending_write_.empty()
                 ? "the file changed at offset " + std::to_string(at) + " without a W for it"
                 : "the file is not the one before with the shown page written at its position, " +
                       pending_write_ + ": first difference at offset " + std::to_string(at));
    }
}

// Brings the program to the prompt and proves that it has read and done every key sent.
void key_stream::answer_check(const std::string& why)
{
    switch (in_) {
    case input::ascii_editor:
    case input::hex_editor:
        send_keys({CTRL_E}, false);
        break;
    case input::line:
        send_keys({ENTER}, false);
        break;
    case input::prompt:
        break;
    }
    send_keys({"?"}, false);
    if (!s_->wait_until([&] { return s_->exited() || help_shown(*s_); }, ANSWER_DEADLINE))
        fail("no help screen for the '?' of the check " + why +
             ": the program does not answer, or it was not at the prompt");
    if (s_->exited())
        fail("the program ended with status " + std::to_string(s_->exit_status()));
    send_keys({CTRL_E}, false);
    if (!s_->wait_until([&] { return s_->exited() || (!help_shown(*s_) && at_prompt(*s_)); },
                        ANSWER_DEADLINE))
        fail("the help screen did not give the prompt back (check " + why + ")");
    if (s_->exited())
        fail("the program ended with status " + std::to_string(s_->exit_status()));
    if (s_->row_trimmed(24) != "")
        fail("the message row is not empty at the prompt");
    if (s_->text(2, 55, 16) == "Rel. Position : ") {
        const auto status = parse_hex8(s_->text(2, 71, 8));
        const auto address = parse_hex8(s_->text(6, 0, 8));
        if (status && address && *status != *address)
            fail("the position status shows " + hex8(*status) + " but the dump starts at " + hex8(*address));
    }
    after_step();
}

// The stream's own '?': from a checked prompt, so that the check's help is never
// mistaken for this one, and the key that ends it.
void key_stream::help_step()
{
    answer_check("before the help");
    send_keys({"?"}, true);
    if (!s_->wait_until([&] { return s_->exited() || help_shown(*s_); }, ANSWER_DEADLINE))
        fail("'?' at the prompt showed no help screen");
    // A report before the key leaves the help up: the key after it ends the help, and is
    // no command that opens an input the model does not know of.
    std::vector<std::string> k = {any_key()};
    if (rng_->percent(30))
        k.insert(k.begin(), rng_->pick(REPORTS));
    send_keys(k, true);
    in_ = input::prompt;  // whatever the key, the help takes it
    if (!s_->wait_until([&] { return s_->exited() || (!help_shown(*s_) && at_prompt(*s_)); },
                        ANSWER_DEADLINE))
        fail("the key " + escaped(k.back()) + " did not end the help screen");
    ++helps_;
}

void key_stream::write_step()
{
    // The check ends on the main screen that the help's end draws in one refresh, and the
    // last move of a refresh puts the cursor where it stays: the check saw it at the
    // prompt with the help gone, so the terminal holds the whole frame, and the program
    // writes nothing more until the next key.
    answer_check("before W");
    auto page = read_dump(*s_, expected_.size());
    if (!page) {
        // A small terminal cut the dump off: show the page again first.
        send_keys({"D"}, true);
        answer_check("after D");
        page = read_dump(*s_, expected_.size());
        if (!page)
            fail("after D the dump is not the page at the position row 6 shows");
        std::vector<unsigned char> file_page;
        if (!page->bytes.empty())
            file_page.assign(expected_.begin() + page->pos,
                             expected_.begin() + page->pos + static_cast<std::ptrdiff_t>(page->bytes.size()));
        if (page->bytes != file_page)
            fail("after D the dump does not show the file's bytes at " + hex8(static_cast<std::uint32_t>(page->pos)));
    }
    // From here on the file must hold the shown page at its position, and nothing else new.
    auto before = expected_;
    std::copy(page->bytes.begin(), page->bytes.end(), expected_.begin() + (page->bytes.empty() ? 0 : page->pos));
    pending_write_ = "after W at " + hex8(static_cast<std::uint32_t>(page->pos)) + " with " +
                     std::to_string(page->bytes.size()) + " bytes shown";
    send_keys({rng_->percent(50) ? "W" : "w"}, true);
    answer_check("after W");
    pending_write_.clear();
    if (expected_ == before)
        ++unchanged_writes_;
    ++writes_;
}

void key_stream::resize_episode()
{
    answer_check("before a resize");
    switch (rng_->below(4)) {
    case 1:
        send_keys({"e"}, true);
        break;
    case 2:
        send_keys({"E"}, true);
        break;
    case 3:
        send_keys({one(rng_->pick(LINE_COMMANDS))}, true);
        break;
    default:
        break;
    }
    // Wait until the program reads keys in that input, so that the resize reaches it.
    auto shown = [&] {
        std::string row = s_->row_trimmed(2);
        switch (in_) {
        case input::ascii_editor:
        case input::hex_editor:
            return row == "End editing with ^E";
        case input::line:
            return row == "String to search :" || row == "HEX string to search for:" ||
                   row == "New File Position :";
        case input::prompt:
            return true;
        }
        return false;
    };
    if (!s_->wait_until([&] { return s_->exited() || shown(); }, ANSWER_DEADLINE))
        fail("the input opened for the resize does not show");
    int rows = 5 + rng_->below(56);
    int cols = 30 + rng_->below(171);
    if (rows == 25 && cols == 80)
        cols = 81;
    note("resize to " + std::to_string(rows) + "x" + std::to_string(cols));
    s_->resize(rows, cols);
    ++resizes_;
    int n = 1 + rng_->below(4);
    for (int i = 0; i < n; ++i)
        send_keys({stay_key(in_)}, true);
    note("resize to 25x80");
    s_->resize(25, 80);
    n = 1 + rng_->below(2);
    for (int i = 0; i < n; ++i)
        send_keys({stay_key(in_)}, true);
}

// The help screen through a resize or two: it stays until a key ends it.
void key_stream::help_resize_episode()
{
    answer_check("before the help's resize");
    send_keys({"?"}, true);
    if (!s_->wait_until([&] { return s_->exited() || help_shown(*s_); }, ANSWER_DEADLINE))
        fail("'?' at the prompt showed no help screen");
    int rows = 5 + rng_->below(56);
    int cols = 30 + rng_->below(171);
    note("resize to " + std::to_string(rows) + "x" + std::to_string(cols) + " during the help");
    s_->resize(rows, cols);
    ++resizes_;
    note("resize to 25x80");
    s_->resize(25, 80);
    if (!s_->wait_until([&] { return s_->exited() || help_shown(*s_); }, ANSWER_DEADLINE))
        fail("the help screen is not shown again after the resize");
    std::vector<std::string> k = {any_key()};
    send_keys(k, true);
    in_ = input::prompt;
    if (!s_->wait_until([&] { return s_->exited() || (!help_shown(*s_) && at_prompt(*s_)); },
                        ANSWER_DEADLINE))
        fail("the key " + escaped(k[0]) + " did not end the help screen after a resize");
    ++helps_;
}

// A key that keeps the program in the input in (no '?', no Escape).
std::string key_stream::stay_key(input in)
{
    switch (in) {
    case input::prompt:
        return one(rng_->pick(MOVE_COMMANDS));
    case input::ascii_editor:
        if (rng_->percent(30))
            return key_bytes(rng_->pick(ARROWS));
        for (;;) {
            char c = rng_->pick(PRINTABLE);
            if (c != '?')
                return one(c);
        }
    case input::hex_editor:
        return rng_->percent(30) ? key_bytes(rng_->pick(ARROWS)) : one(rng_->pick(HEX_CHARS));
    case input::line:
        return rng_->percent(15) ? std::string("\x7f") : one(rng_->pick(LINE_CHARS));
    }
    return "D";
}

// Any key at all, for the help screen.
std::string key_stream::any_key()
{
    switch (rng_->weighted({6, 2, 2, 1, 1, 1, 1, 1, 1, 1})) {
    case 0: return one(rng_->pick(PRINTABLE));
    case 1: return key_bytes(rng_->pick(ARROWS));
    case 2: return key_bytes(rng_->pick(OTHER_KEYS));
    case 3: return one(rng_->pick(CONTROL_CODES));
    case 4: return std::string(1, '\0');
    case 5: return one(rng_->pick(HIGH_BYTES));
    case 6: return lone_escape();
    case 7: return odd_sequence();
    case 8: return rng_->percent(50) ? paste(input::prompt) : rng_->pick(STRINGS_WITH_KEYS);
    default: return CTRL_E;
    }
}

// A whole paste, its marks around it, of what might be pasted into `in`: anything at
// the prompt; characters for an editor or a line, now and then with the key that ends
// that input in the middle and keys after it that would be commands.
std::string key_stream::paste(input in)
{
    std::string text;
    const std::string& chars = in == input::hex_editor ? HEX_CHARS : in == input::line ? LINE_CHARS : PRINTABLE;
    const int n = 1 + rng_->below(30);
    for (int i = 0; i < n; ++i) {
        if (in == input::prompt && rng_->percent(20))
            text += rng_->pick(std::string("qQwWeE\x05\r"));
        else if (in != input::line && in != input::prompt && rng_->percent(10))
            text += key_bytes(rng_->pick(ARROWS));
        else
            text += rng_->pick(chars);
    }
    if (in != input::prompt && rng_->percent(30)) {
        text.insert(static_cast<std::size_t>(rng_->below(text.size() + 1)), in == input::line ? ENTER : CTRL_E);
        text += "eZ" + CTRL_E + "Wq";
    }
    return PASTE_START + text + PASTE_END;
}

// An Alt key or an escape sequence no description names: one key that is nothing's.
std::string key_stream::odd_sequence()
{
    if (rng_->percent(50))
        return std::string("\x1b") + rng_->pick(ALT_CHARS);
    return rng_->pick(UNKNOWN_SEQUENCES);
}

// A key that is no command at the prompt.
std::string key_stream::invalid_key()
{
    switch (rng_->weighted({5, 2, 2, 1, 1, 1, 1, 1, 1, 3})) {
    case 0: return one(rng_->pick(INVALID_CHARS));
    case 1: return key_bytes(rng_->pick(ARROWS));
    case 2: return key_bytes(rng_->pick(OTHER_KEYS));
    case 3: return one(rng_->pick(CONTROL_CODES));
    case 4: return std::string(1, '\0');
    case 5: return one(rng_->pick(HIGH_BYTES));
    case 6: return lone_escape();
    case 7: return CTRL_E;
    case 8: return key_bytes(rng_->pick(ODD_KEYS));
    default: return odd_sequence();
    }
}

// A key that a line input refuses with the bell (and that does not end it).
std::string key_stream::refused_line_key()
{
    switch (rng_->weighted({2, 2, 2, 1, 2, 1, 1, 2})) {
    case 0: return key_bytes(rng_->pick(ARROWS));
    case 1: return key_bytes(rng_->pick(OTHER_KEYS));
    case 2: {
        char c = rng_->pick(CONTROL_CODES);
        return c == '\r' || c == '\n' || c == '\x08' ? std::string("\x01") : one(c);
    }
    case 3: return std::string(1, '\0');
    case 4: return one(rng_->pick(HIGH_BYTES));
    case 5: return lone_escape();
    case 6: return CTRL_E;
    default: return odd_sequence();
    }
}

// The keys of one whole line for S, F or H, Enter included: what a user might type.
std::vector<std::string> key_stream::typed_line(char command)
{
    std::string text;
    int roll = rng_->below(100);
    int len = roll < 40 ? rng_->below(9) : roll < 80 ? 9 + rng_->below(22) : 31 + rng_->below(40);
    switch (command) {
    case 'F': case 'f': case '/':
        if (rng_->percent(45)) {
            std::string w = WORDS[rng_->below(std::size(WORDS))].text;
            int from = rng_->below(w.size());
            text = w.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(1 + rng_->below(w.size() - static_cast<std::size_t>(from))));
        } else {
            for (int i = 0; i < len; ++i)
                text += rng_->pick(PRINTABLE);
        }
        break;
    case 'S': case 's': {
        static const std::vector<std::string> odd = {"", "   ", "0", "100", "1a2B", "12zz", "FFFFFFF0",
                                                     "-10", "+20", "7fffffff", "7FFFFF80", "80000000",
                                                     "g00", " 0x40"};
        if (rng_->percent(40)) {
            text = rng_->pick(odd);
        } else if (rng_->percent(30)) {
            // At, just before or just past the end of the file: short pages and empty ones.
            char buf[16];
            (void)std::snprintf(buf, sizeof buf, "%zx", FILE_SIZE - 256 + static_cast<std::size_t>(rng_->below(300)));
            text = buf;
        } else if (rng_->percent(70)) {
            char buf[16];
            (void)std::snprintf(buf, sizeof buf, rng_->percent(50) ? "%x" : "%X",
                                static_cast<unsigned>(rng_->below(FILE_SIZE + 0x200)));
            text = buf;
        } else {
            for (int i = 0; i < len; ++i)
                text += rng_->pick(LINE_CHARS);
        }
        break;
    }
    default:  // H, h
        if (rng_->percent(75)) {
            int n = rng_->percent(85) ? 1 + rng_->below(8) : 20 + rng_->below(51);
            for (int i = 0; i < n; ++i)
                text += rng_->pick(HEX_CHARS);
        } else if (rng_->percent(20)) {
            text = "";
        } else {
            for (int i = 0; i < len; ++i)
                text += rng_->pick(LINE_CHARS);
        }
        break;
    }
    std::vector<std::string> keys = {one(command)};
    for (char c : text) {
        keys.push_back(one(c));
        if (rng_->percent(6))
            keys.push_back(rng_->percent(70) ? "\x7f" : "\x08");
        if (rng_->percent(3))
            keys.push_back(refused_line_key());
    }
    keys.push_back(rng_->percent(90) ? ENTER : "\n");
    return keys;
}

// From a checked prompt, which has read every key before: a paste, or a sequence with
// keys in it, at the prompt or in an input opened in the same write, so that nothing
// comes between its bytes, and a check after it before any other key.
void key_stream::whole_step()
{
    answer_check("before a paste or a sequence with keys");
    std::vector<std::string> keys;
    switch (rng_->below(4)) {
    case 1: keys.push_back("e"); break;
    case 2: keys.push_back("E"); break;
    case 3: keys.push_back(one(rng_->pick(LINE_COMMANDS))); break;
    default: break;
    }
    input in = keys.empty() ? input::prompt : after_key(input::prompt, keys[0]);
    switch (rng_->weighted({6, 3, 1})) {
    case 0: keys.push_back(paste(in)); break;
    case 1: keys.push_back(rng_->pick(STRINGS_WITH_KEYS)); break;
    default: keys.push_back(rng_->pick(REPORTS_WITH_KEYS)); break;
    }
    send_keys(keys, true);
    // The interrupt key of a later step must not come while the program still reads the
    // mark or the string: it would cut it, and the rest would act as keys.
    answer_check("after a paste or a sequence with keys");
}

// The keys of one ordinary step, drawn for the input the program is in.
std::vector<std::string> key_stream::key_step()
{
    switch (in_) {
    case input::prompt:
        switch (rng_->weighted({30, 7, 7, 14, 4, 2, 1, 3, 2})) {
        case 0: return {one(rng_->pick(MOVE_COMMANDS))};
        case 1: return {"e"};
        case 2: return {"E"};
        case 3: return typed_line(rng_->pick(LINE_COMMANDS));
        case 4: return {one(rng_->pick(LINE_COMMANDS))};
        case 5: return {key_bytes(key::ctrl_c)};
        case 6: return {screen::ctrl('\\')};
        case 7: return {rng_->pick(REPORTS), one(rng_->pick(MOVE_COMMANDS))};
        default: return {invalid_key()};
        }
    case input::ascii_editor:
    case input::hex_editor: {
        bool hex = in_ == input::hex_editor;
        const std::string& chars = hex ? HEX_CHARS : PRINTABLE;
        switch (rng_->weighted({30, 6, hex ? 5 : 0, 20, 4, 1, 2, 1, 2, 1, 1, 4, 4, 3})) {
        case 0: return {one(rng_->pick(chars))};
        case 1: {
            std::vector<std::string> keys;
            int n = 2 + rng_->below(19);
            for (int i = 0; i < n; ++i)
                keys.push_back(one(rng_->pick(chars)));
            return keys;
        }
        case 2: return {one(rng_->pick(NON_HEX_PRINTABLE))};
        case 3: return {key_bytes(rng_->pick(ARROWS))};
        case 4: return {key_bytes(rng_->pick(OTHER_KEYS))};
        case 5: return {std::string(1, '\0')};
        case 6: return {one(rng_->pick(HIGH_BYTES))};
        case 7: return {lone_escape()};
        case 8: return {key_bytes(rng_->pick(ODD_KEYS))};
        case 9: return {one(rng_->pick(CONTROL_CODES))};
        case 10: return {rng_->percent(50) ? key_bytes(key::ctrl_c) : screen::ctrl('\\')};
        case 11: return {CTRL_E};
        case 12: return {odd_sequence()};
        default: return {rng_->pick(REPORTS)};
        }
    }
    case input::line:
        switch (rng_->weighted({25, 5, 6, 4, 1, 5, 2})) {
        case 0: return {one(rng_->pick(LINE_CHARS))};
        case 1: {
            std::vector<std::string> keys;
            int n = 2 + rng_->below(69);
            for (int i = 0; i < n; ++i)
                keys.push_back(one(rng_->pick(LINE_CHARS)));
            return keys;
        }
        case 2: return {rng_->percent(70) ? "\x7f" : "\x08"};
        case 3: return {refused_line_key()};
        case 4: return {key_bytes(key::ctrl_c)};
        case 5: return {rng_->percent(85) ? ENTER : "\n"};
        default: return {rng_->pick(REPORTS)};
        }
    }
    return {"D"};
}

void key_stream::stop_step()
{
    static const std::string MARKS_ON = "\x1b[?2004h";  // sent each time the screen is taken
    const std::size_t before = s_->raw_output().size();
    send_keys({"\x1a"}, true);
    if (!s_->wait_until([&] { return s_->exited() || s_->raw_output().find(MARKS_ON, before) != std::string::npos; },
                        ANSWER_DEADLINE))
        fail("Ctrl-Z: the screen was not taken back");
    ++stops_;
}

void key_stream::plain_step()
{
    send_keys(key_step(), true);
}

void key_stream::run_stream()
{
    const stream_params& p = GetParam();
    rng_.emplace(p.seed);
    if (!s_->wait_until([&] { return at_prompt(*s_); }, ANSWER_DEADLINE))
        fail("no prompt at start-up");
    for (step_ = 1; step_ <= p.steps; ++step_) {
        if (step_ % CHECK_EVERY == 0)
            answer_check("every " + std::to_string(CHECK_EVERY) + " steps");
        if (rng_->percent(1)) {
            stop_step();
            after_step();
            continue;
        }
        if (in_ == input::prompt) {
            // Right after an editor W is likely, so that changed pages get written.
            bool fresh_edit = left_editor_;
            left_editor_ = false;
            int special = rng_->weighted({100, 3, p.with_write ? (fresh_edit ? 70 : 3) : 0, 2, 1, 4});
            if (special == 1) {
                help_step();
                after_step();
                continue;
            }
            if (special == 2) {
                write_step();
                after_step();
                continue;
            }
            if (special == 3) {
                resize_episode();
                after_step();
                continue;
            }
            if (special == 4) {
                help_resize_episode();
                after_step();
                continue;
            }
            if (special == 5) {
                whole_step();
                after_step();
                continue;
            }
        }
        plain_step();
        after_step();
    }
    answer_check("at the end");
    send_keys({rng_->percent(50) ? "Q" : "q"}, true);
    if (!s_->wait_exit(ANSWER_DEADLINE))
        fail("Q did not end the program");
    if (s_->exit_status() != 0)
        fail("Q ended the program with status " + std::to_string(s_->exit_status()));
    if (screen::read_file(path_) != expected_)
        fail("the file changed at the end");
}

TEST_P(key_stream, NoCrashNoHangNoUnwrittenChange)
{
    SCOPED_TRACE("seed " + std::to_string(GetParam().seed) + " (TAV_KEYSTREAM_SEED=" +
                 std::to_string(GetParam().seed) + " replays it)");
    try {
        run_stream();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    if (GetParam().with_write) {
        EXPECT_GT(writes_, 0) << "the stream gave no W";
    }
    std::cout << "seed " << GetParam().seed << (GetParam().with_write ? " with W" : " without W") << ": "
              << GetParam().steps << " steps, " << stream_keys_ << " keys in the stream, " << all_keys_
              << " keys sent in all, " << writes_ << " write-backs checked (" << writes_ - unchanged_writes_
              << " of them changing the file), " << resizes_
              << " resizes, " << helps_ << " help screens, " << stops_ << " stops\n";
    RecordProperty("stream_keys", static_cast<int>(stream_keys_));
}

std::vector<stream_params> stream_cases()
{
    int steps = DEFAULT_STEPS;
    if (const char* n = std::getenv("TAV_KEYSTREAM_STEPS"))
        steps = std::max(1, std::atoi(n));
    // Many short sessions rather than a few long ones: under parallel ctest the longest
    // session sets the time of the whole suite.
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t seed = 1; seed <= SEEDS; ++seed)
        seeds.push_back(seed);
    if (const char* seed = std::getenv("TAV_KEYSTREAM_SEED"))
        seeds = {std::strtoull(seed, nullptr, 0)};
    std::vector<stream_params> cases;
    for (bool with_write : {false, true})
        for (std::uint64_t seed : seeds)
            cases.push_back({with_write, seed, steps});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(KeyStream, key_stream, testing::ValuesIn(stream_cases()), param_name);

}  // namespace

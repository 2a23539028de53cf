// What the screen tests share: one run of tav on a file of its own, the waits that
// nearly every test needs (the command prompt, an editor, the page at a position), and
// the text the screen must show for a page of bytes.
//
// Each test file builds its own small fixture on top of `fixture`, adding the steps only
// it takes (opening an editor at a given cell, typing into a search line, ...). Layout
// numbers are for the 80 x 25 screen the harness starts the program on.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tav_test {

using namespace std::chrono_literals;
using bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// Where things stand on the screen

constexpr int PROMPT_ROW = 2;   // the command prompt, the editors' prompt and the line inputs
constexpr int DUMP_TOP = 6;     // screen row of dump row 0
constexpr int HEX_LEFT = 12;    // column of the first digit of hex cell 0; cell j starts at 12 + 3j
constexpr int CHAR_LEFT = 63;   // column of character cell 0; cell j is at 63 + j
constexpr int MESSAGE_ROW = 24;
inline const std::string EDIT_PROMPT = "End editing with ^E";

// The cursor on character cell (row, column) of the dump.
std::pair<int, int> char_spot(int row, int column);
// The cursor on the first (digit 0) or second (digit 1) digit of hex cell (row, column).
std::pair<int, int> digit_spot(int row, int column, int digit = 0);

// ---------------------------------------------------------------------------
// Runs as another user

// argv run with the uid and gid of nobody when the test runs as root, so that file
// permissions hold; argv itself otherwise. Empty when no tool for it is at hand.
std::vector<std::string> as_unprivileged(const std::vector<std::string>& argv);
// Whether every folder above path lets other users through.
bool reachable_by_others(std::string path);

// One count of /proc/PID/io ("rchar", "syscr", ...), as the kernel keeps it for the
// process; nothing once it is gone.
std::optional<std::uint64_t> io_count(pid_t pid, const char* field);

// ---------------------------------------------------------------------------
// Text as the program shows it

// Two upper-case hex digits of the low byte, as a hex cell shows it.
std::string hex2(unsigned value);
// Eight upper-case hex digits, as an address or the position status shows it.
std::string hex8(std::uint32_t value);
// What a character cell shows for a byte: the byte from space to tilde, '.' for any other.
char shown_char(unsigned char b);
// The text without its trailing blanks, as session::row_trimmed() reads a row.
std::string trimmed(std::string text);
// The text padded with blanks to a whole row of 80 cells, as session::row() reads it.
std::string full_row(std::string text);
// The bytes of key k, n times over: a run of arrows sent in one write.
std::string repeat(screen::key k, int n);

// The position status at column 55 of the prompt row: "Rel. Position : " and the position.
std::string status_text(std::uint32_t pos);
// The prompt row, trimmed, once the command loop waits again after a load at pos: the
// prompt and the position status, nothing between them.
std::string command_row(std::uint32_t pos);
// Row 4 above a page at pos, trimmed: the columns are labelled by the last digit of pos + j.
std::string header_row(std::uint32_t pos);
// A dump row as the page draws it, all 80 cells: the address, then n (0 to 16) bytes,
// each as two hex digits at HEX_LEFT + 3j and as a character at CHAR_LEFT + j.
std::string dump_row(std::uint32_t address, const unsigned char* row_bytes, std::size_t n);
// The same row, trimmed, for count bytes of `content` from offset at.
std::string dump_row_trimmed(std::uint32_t address, const bytes& content, std::size_t at, std::size_t count = 16);
// Rows 4 to 24, 80 cells each, with count bytes of page shown at pos: the header, the
// rule, a row for every 16 bytes and one for the end (its address alone when the page
// ends on a row boundary), then blank rows and an empty message row.
std::vector<std::string> page_rows(std::uint32_t pos, const bytes& page, std::size_t count);

// How many bytes a load at pos reads from a file of file_len bytes: none at a negative
// position (the top bit set) or at and past the end, and at most a page of 256.
std::size_t load_count(std::size_t file_len, std::uint32_t pos);
// The bytes a load at pos finds in content.
bytes page_of(const bytes& content, std::uint32_t pos);

// Writes the bytes to path; a size larger than theirs extends the file with a hole, and
// from a megabyte on only the bytes other than zero are written, the rest left as holes,
// so that files of many megabytes cost no room.
void write_test_file(const std::string& path, const bytes& content, std::size_t size = 0);

// The command prompt waits for a key: "COMMAND : " at the start of the prompt row and the
// cursor after it. What follows on the row is not looked at.
bool at_prompt(const screen::session& s);

// ---------------------------------------------------------------------------
// Reads that wait

// A gate for tav's reads of its file: started with env(), tav loads a shim whose pread of
// a regular file waits until the gate lets it through, as a read from a slow device waits.
// A signal that cuts the wait short makes the read fail with EINTR. Every read passes once
// the gate is gone. With TAV_HELD_GATE as the shim, the wait has every signal blocked, as a
// read from a hung network mount has, and extra_env can name the call it holds
// ("TAV_TEST_HOLD=pwrite").
struct read_gate {
    screen::temp_dir dir;
    std::string pipe_path = dir.file("gate");
    std::string shim;                    // the library loaded into tav
    std::vector<std::string> extra_env;  // more of the environment for tav
    int fd = -1;                         // the named pipe, held open for writing

    explicit read_gate(std::string shim_path = TAV_READ_GATE, std::vector<std::string> extra = {});
    ~read_gate();
    read_gate(const read_gate&) = delete;
    read_gate& operator=(const read_gate&) = delete;

    // The environment for tav: the shim, the gate, and a sanitizer build told that a
    // library loaded ahead of its own is meant.
    std::vector<std::string> env() const;
    // The same as assignments for a shell's command line, ending in a blank.
    std::string shell_assignments() const;
    // Lets one read through.
    void let_one_through();
    // Whether every read let through has taken its byte.
    bool drained() const;
    // Lets every read through from now on.
    void open_wide();
    // Whether the process waits in a read, as it does at the gate (the shim reads its pipe).
    static bool holds(pid_t pid);
};

// The environment that loads the shims into tav, in order, and tells a sanitizer build
// that libraries loaded ahead of its own are meant.
std::vector<std::string> preload_env(const std::vector<std::string>& shims);
// The same as assignments for a shell's command line, ending in a blank. Given after
// another shim's assignments, they take the place of its LD_PRELOAD.
std::string preload_assignments(const std::vector<std::string>& shims);

// A mark tav leaves when it ends through its own way out, as after Q, and not at the
// signal thread's forced end: started with shell_assignments(), tav loads
// tests/screen/shims/exit_mark.cpp, which makes the file at exit but not at _exit.
struct exit_mark {
    screen::temp_dir dir;
    std::string path = dir.file("exited");

    // The assignments for a shell's command line, ending in a blank: the shim, after those
    // of the gate (and its shim) when one is given.
    std::string shell_assignments(const read_gate* gate = nullptr) const;
    // Whether the run has ended through exit.
    bool left() const;
};

// ---------------------------------------------------------------------------
// One run of the program

struct run_options {
    std::string name = "data.bin";        // the file's name in the run's folder
    std::vector<std::string> env = {};    // extra environment, e.g. "ESCDELAY=25" for a lone Escape
    bool in_folder = false;               // started in the folder on the bare name (so the title
                                          // shows it); otherwise on the file's absolute path
    std::size_t size = 0;                 // the file's size when larger than the bytes' (a hole)
    std::vector<std::string> options = {};  // given before the file's name
};

// A fresh folder (removed with all in it afterwards), the file written into it, and tav
// started on the file. The session is killed when the fixture goes, whatever state the
// program is in, so a failed assertion never leaves a process behind.
struct fixture {
    // A file made by the caller (a device, the program's own memory), given to the
    // program by its path, with the program started in the run's own folder.
    struct existing {
        std::string path;
    };

    screen::temp_dir dir;
    std::string name;   // what the program was given: the bare name or the whole path
    std::string path;   // the file's path
    bytes original;     // the bytes written at the start (a hole up to the size may follow)
    screen::session s;

    explicit fixture(bytes content, const run_options& options = {});
    explicit fixture(const existing& file);

    // at_prompt() of the session.
    bool at_prompt() const;
    // Waits for the command prompt.
    bool prompt();
    // Waits for the command prompt alone on its row, as an editor or a line input leaves it.
    bool bare_prompt();
    // Waits until the command loop waits again with the page at pos loaded and drawn: the
    // position status, the address of dump row 0, and the prompt.
    bool page_at(std::uint32_t pos);
    // Waits for an editor's prompt alone on the prompt row with the cursor at cursor.
    bool editing(std::pair<int, int> cursor);
    // Waits for the cursor at spot.
    bool cursor_at(std::pair<int, int> spot);
    // Runs one editor (e or E), types keys into it and ends it with Ctrl-E; true once the
    // command prompt stands alone on its row again.
    bool edits(char editor, const std::string& keys);
    // Q at the prompt: the program ends with status 0.
    bool quit();

    void press(const std::string& keys);
    void press(screen::key k);
    // Sends the keys and waits until the program has read every one of them (the kernel's
    // count of the bytes it has read), so that what the test does next comes after that.
    bool press_read(const std::string& keys);
    // Waits until the program sleeps, runs act (which sends it a signal) and waits until it
    // has woken for the signal and sleeps again, so that what the test does next comes
    // after the program took the signal.
    bool wakes_for(const std::function<void()>& act);

    // The file's bytes now.
    bytes file() const;
    // Screen rows first to last (the last row of the screen for -1), 80 cells each.
    std::vector<std::string> rows(int first = 0, int last = -1) const;
    // The two digits of hex cell (row, column) and the character of character cell (row, column).
    std::string hex_cell(int row, int column) const;
    char32_t char_cell(int row, int column) const;
    // Waits until cell (row, column) shows the byte in both columns of the dump.
    bool shows(int row, int column, unsigned char b);
};

// The screen rows after cell (row, column) of the dump came to show the byte b.
std::vector<std::string> with_cell(std::vector<std::string> rows, int row, int column, unsigned char b);

// ---------------------------------------------------------------------------
// The message pause

// A reading of the clock the message pause watches. The pause counts changes of
// localtime's seconds of gettimeofday; the whole seconds of time_t change at the same
// instants, so they are compared here.
struct clock_reading {
    std::int64_t second;  // whole seconds since the epoch
    long micros;          // 0 to 999999 within it
};
clock_reading read_clock();

// A message that stands for a number of changes of the clock's seconds value.
struct message_case {
    std::function<void()> prepare = {};      // brings the program to where `key` gives the message
    std::string key = {};                    // what gives the message
    std::function<bool()> shown = {};        // the message stands on the screen
    int pause = 0;                           // changes of the seconds value it stays for
    std::function<void()> while_shown = {};  // checks made once it is seen
};

// Sends the key once the clock is past the middle of a second s, then watches the message
// come and go, each look reading the screen first and the clock after it: the message is
// seen while the clock still reads s, it is gone no earlier than pause - 1 whole seconds
// after the key, and the first look that finds it gone reads second s + pause. Seen first
// in a later second, the key came too late for its second (a busy machine): the message
// is let go and the key given again, a few times at most. *attempts counts the keys sent.
::testing::AssertionResult stays_for_the_pause(screen::session& s, const message_case& m, int* attempts = nullptr);

// ---------------------------------------------------------------------------
// The text and hex searches

// Upper bounds of the searches' waits: for a search through a small file, and through
// tens of megabytes, also in a sanitizer build on a busy machine.
constexpr auto WAIT = 15s;
constexpr auto LONG_WAIT = 120s;

// Filler of digits and punctuation only (bytes 2C to 3B and 5F, no letters), so that the
// texts and bytes a test plants occur only where planted.
bytes filler(std::size_t n);

// A run for the search tests: the file holds the bytes, followed by zero bytes up to size
// when that is larger, and the program has shown its first prompt. A wait that runs out
// throws, with the screen in the message, so that a test stops at the step that failed.
struct search_fixture : fixture {
    // env: more of the environment for tav, such as a read gate's.
    explicit search_fixture(bytes content, std::size_t size = 0, std::vector<std::string> options = {},
                            std::vector<std::string> env = {});

    void need(bool ok, const std::string& what) const;

    // Waits until the command loop waits again with the page at pos: the prompt row holds
    // the prompt and the status only, and dump row 0 has the address.
    void wait_command(std::uint32_t pos, std::chrono::milliseconds deadline = WAIT);
    // Waits until the command loop waits again, wherever the page stands.
    void wait_command_anywhere();
    // A command that moves the page, such as D or N.
    void move_to(const std::string& keys, std::uint32_t pos);
    // Presses the key of a line input and waits for its prompt alone on a cleared row,
    // the cursor after it.
    void open_line(const std::string& k, const std::string& prompt);

    // The position the status shows.
    std::uint32_t shown_pos() const;
    // The dump shows the file's bytes at pos, and nothing past its end.
    void expect_file_page(std::uint32_t pos) const;
    // After a search from `from` for n bytes that found nothing: the position lies at or
    // past the end, by at most 256 - n, at the first page start whose load gave no bytes
    // (pages are 257 - n apart), the page is empty and no message was given.
    void expect_past_end(std::size_t n, int bells_before, std::uint32_t from) const;

    // Writes bytes into the file at offset pos, which may lie far past the bytes it was made with.
    void plant_far(std::int64_t pos, const bytes& what) const;
    // While a search for n bytes from the page at `from` runs, with `line` at the start of
    // the prompt row: waits until the status beside it has shown two page starts between
    // from and to, and returns every one it saw.
    std::vector<std::uint32_t> watch_progress(const std::string& line, std::uint32_t from, std::uint32_t to);
};

constexpr const char* TEXT_PROMPT = "String to search : ";        // the prompt of F, f and /
constexpr const char* HEX_PROMPT = "HEX string to search for: ";  // the prompt of H and h

// The prompt of the search a key opens.
std::string prompt_of(const std::string& search_key);

// Puts the bytes, or the characters of a text, into content at `at`.
void plant(bytes& content, std::size_t at, const bytes& what);
void plant_text(bytes& content, std::size_t at, const std::string& text);

// A search run with the steps a test takes at the prompt of one search, the one its key
// opens; another search's prompt can be opened by its key.
struct search_run : search_fixture {
    search_run(std::string search_key, bytes content, std::size_t size = 0, std::vector<std::string> options = {},
               std::vector<std::string> env = {});

    std::string k;       // the key that opens the search
    std::string prompt;  // the prompt now open, or last opened

    // Presses the key of the search (or of another one) and waits for its prompt on a
    // cleared row.
    void open_prompt();
    void open_prompt(const std::string& other_key);
    // Types characters and waits until the line shows what is expected after the prompt.
    void type(const std::string& keys, const std::string& line);
    // The prompt and the line on the prompt row and the row below, nothing else on them,
    // and the cursor after the line.
    void echoes(const std::string& line);
    // A whole search: key, text (empty for the remembered one), Enter, and the page at pos.
    void search(const std::string& typed, std::uint32_t pos);
    void search_by(const std::string& other_key, const std::string& typed, std::uint32_t pos);
    // Set position to the typed position, and the page there.
    void set_position(const std::string& typed, std::uint32_t pos);
};

// A search that runs many progress periods long on any machine: a file of filler with the
// bytes put near its end, read from a slow disk, each read held for longer than a period.
// (A search passes over holes at once.)
constexpr std::size_t SLOW_SIZE = 0x400000;  // 16 blocks of the search's reads
constexpr std::uint32_t SLOW_FAR = 0x3FFF00;  // near the end of such a file
read_gate slow_reads();

// An arrow at the edge of the page: the bell and no move. The opposite arrow then moves
// one cell from where the cursor stood. Both editors move over the cells alike.
struct edge_case {
    int row, column;
    screen::key arrow;
    screen::key back;
    int back_row, back_column;  // the cell after the opposite arrow
    const char* name;
};

inline const edge_case EDGE_CASES[] = {
    {0, 5, screen::key::up, screen::key::down, 1, 5, "Up in row 0"},
    {0, 0, screen::key::up, screen::key::down, 1, 0, "Up at the first cell"},
    {15, 5, screen::key::down, screen::key::up, 14, 5, "Down in row 15"},
    {15, 15, screen::key::down, screen::key::up, 14, 15, "Down at the last cell"},
    {4, 0, screen::key::left, screen::key::right, 4, 1, "Left in column 0"},
    {3, 0, screen::key::left, screen::key::right, 3, 1, "Left in column 0 of row 3 stays in row 3"},
    {0, 0, screen::key::left, screen::key::right, 0, 1, "Left at the first cell"},
    {4, 15, screen::key::right, screen::key::left, 4, 14, "Right in column 15"},
    {15, 15, screen::key::right, screen::key::left, 15, 14, "Right at the last cell"},
};

}  // namespace tav_test

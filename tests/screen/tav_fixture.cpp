/*
 * Runs the program under test in a terminal session on a file made for the test, and works out
 * from that file's bytes the 80-column rows its screen should show. The fixture writes the file
 * first and then starts the program; keys go in through the session, and the waiting helpers poll
 * until text and cursor both match, because the program answers in its own time. The search
 * classes build on this and throw where the plain fixture returns false. Where the screen alone
 * cannot tell what the program is doing, counters under /proc and a named pipe handed to a
 * preloaded library are used instead.
 */
#include "tav_fixture.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tav_test {

std::pair<int, int> char_spot(int row, int column)
{
    return {DUMP_TOP + row, CHAR_LEFT + column};
}

// A byte takes three columns, two digits and a blank, so digit 1 of column 2 stands at HEX_LEFT +
// 7.
std::pair<int, int> digit_spot(int row, int column, int digit)
{
    return {DUMP_TOP + row, HEX_LEFT + 3 * column + digit};
}

std::string hex2(unsigned value)
{
    char text[3];
    // The mask keeps the value to two digits, which with the terminator just fill the buffer.
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

std::string hex8(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

char shown_char(unsigned char b)
{
    return b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
}

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string full_row(std::string text)
{
    // This also cuts a longer text, so the result is 80 columns wide either way.
    text.resize(80, ' ');
    return text;
}

std::string repeat(screen::key k, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += screen::key_bytes(k);
    return out;
}

std::string status_text(std::uint32_t pos)
{
    return "Rel. Position : " + hex8(pos);
}

std::string command_row(std::uint32_t pos)
{
    // The 10 columns of the prompt and 45 blanks put the position text at column 55, where
    // page_at() looks for it. Its label is 16 columns wide, so the eight digits start at column
    // 71, where shown_pos() reads them.
    return "COMMAND : " + std::string(45, ' ') + status_text(pos);
}

std::string header_row(std::uint32_t pos)
{
    std::string row = " ADDRESS   ";
    for (std::uint32_t j = 0; j < 16; ++j) {
        row += " 0";
        // The labels follow the low digit of the position, not the column number: at 0x1F5 they
        // run 05, 06 and so on to 0F, then 00 to 04.
        row += "0123456789ABCDEF"[(pos + j) & 0xF];
    }
    return row + "      ASCII";
}

std::string dump_row(std::uint32_t address, const unsigned char* row_bytes, std::size_t n)
{
    // Starting from blanks leaves the cells of a short row empty in both the hex and the character
    // part. With n = 0 the address stands alone. n must be at most 16, or the hex cells would run
    // on past their sixteen columns.
    std::string row(80, ' ');
    row.replace(0, 8, hex8(address));
    for (std::size_t j = 0; j < n; ++j) {
        row.replace(static_cast<std::size_t>(HEX_LEFT) + 3 * j, 2, hex2(row_bytes[j]));
        row[static_cast<std::size_t>(CHAR_LEFT) + j] = shown_char(row_bytes[j]);
    }
    return row;
}

// There is no bounds check here: at + count must lie within the content.
std::string dump_row_trimmed(std::uint32_t address, const bytes& content, std::size_t at, std::size_t count)
{
    return trimmed(dump_row(address, content.data() + at, count));
}

std::vector<std::string> page_rows(std::uint32_t pos, const bytes& page, std::size_t count)
{
    // The result has 21 rows: the header, the rule, sixteen dump rows and the blank screen rows 22
    // to 24. The page starts at the byte shown at pos, and count says how many of its bytes are
    // shown.
    std::vector<std::string> rows;
    rows.push_back(full_row(header_row(pos)));
    rows.push_back(full_row(std::string(79, '=')));
    for (std::size_t r = 0; r < 16; ++r) {
        const std::size_t first = 16 * r;
        // The comparison is strict, so the row that starts right at the end still shows its
        // address without bytes. With count = 32, rows 0 and 1 are full, row 2 has an address
        // alone and row 3 onwards are blank; with count = 0 the first row has just its address.
        if (first > count) {
            rows.emplace_back(80, ' ');
            continue;
        }
        const std::size_t n = std::min<std::size_t>(16, count - first);
        // at() rather than data(): a count past the page's bytes fails the test loudly.
        if (n > 0)
            (void)page.at(first + n - 1);
        rows.push_back(dump_row(pos + static_cast<std::uint32_t>(first), page.data() + first, n));
    }
    for (int r = 22; r < 25; ++r)
        rows.emplace_back(80, ' ');
    return rows;
}

std::size_t load_count(std::size_t file_len, std::uint32_t pos)
{
    // A position with the top bit set counts as negative and loads nothing, however long the file
    // is. Otherwise a page is 256 bytes or what is left: position 256 in a file of 300 bytes gives
    // 44.
    if (static_cast<std::int32_t>(pos) < 0 || pos >= file_len)
        return 0;
    return std::min<std::size_t>(256, file_len - pos);
}

bytes page_of(const bytes& content, std::uint32_t pos)
{
    const std::size_t n = load_count(content.size(), pos);
    if (n == 0)
        return {};
    return bytes(content.begin() + static_cast<std::ptrdiff_t>(pos),
                 content.begin() + static_cast<std::ptrdiff_t>(pos + n));
}

void write_test_file(const std::string& path, const bytes& content, std::size_t size)
{
    // Content of 1 MiB or more takes the other branch, which writes just the runs that are not
    // zero, so a huge and mostly empty file costs little time and disk space.
    if (content.size() < (1u << 20))
        screen::write_file(path, content);
    else {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Setting the length first matters because zeros are skipped below: zeros at the end would
        // otherwise be missing from the file.
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(content.size())) != 0)
            throw std::runtime_error("cannot make " + path);
        // Each run of bytes other than zero in one write: the zeros between stay holes.
        for (std::size_t i = 0; i < content.size();) {
            if (content[i] == 0) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < content.size() && content[end] != 0)
                ++end;
            const auto len = static_cast<ssize_t>(end - i);
            // A short write counts as a failure too, since the rest of the run is not tried again.
            if (pwrite(fd, &content[i], end - i, static_cast<off_t>(i)) != len)
                throw std::runtime_error("cannot write " + path);
            i = end;
        }
        close(fd);
    }
    // A size beyond the content lengthens the file with zeros that are not in content. A size
    // equal to it or smaller, such as 0, changes nothing.
    if (size > content.size() && truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot extend " + path);
}

bool at_prompt(const screen::session& s)
{
    // The cursor is part of the test because the text alone can be on the screen before the
    // program has finished drawing and is ready for a key.
    return s.text(PROMPT_ROW, 0, 10) == "COMMAND : " && s.cursor() == std::make_pair(PROMPT_ROW, 10);
}

// ---------------------------------------------------------------------------

namespace {

// Writes the file before the session starts: the member initialisers run in order.
bytes written(const std::string& path, bytes content, std::size_t size)
{
    write_test_file(path, content, size);
    return content;
}

}  // namespace

read_gate::read_gate(std::string shim_path, std::vector<std::string> extra)
    : shim(std::move(shim_path))
    , extra_env(std::move(extra))
{
    // mkfifo fails when the path already exists, so the pipe's path must be unused when the gate
    // is built.
    if (mkfifo(pipe_path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo: " + std::string(std::strerror(errno)));
    // Open for reading too, so that the open does not wait for a reader.
    fd = open(pipe_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("open " + pipe_path + ": " + std::strerror(errno));
}

read_gate::~read_gate()
{
    // This does no harm after an earlier open_wide(), which leaves fd at -1.
    open_wide();
}

std::vector<std::string> read_gate::env() const
{
    // The gate's own entries come first and the extra ones last, so in a shell command line made
    // from this list an extra entry of the same name wins.
    std::vector<std::string> out = preload_env({shim});
    out.push_back("TAV_TEST_READ_GATE=" + pipe_path);
    out.insert(out.end(), extra_env.begin(), extra_env.end());
    return out;
}

// NAME=value entries as assignments on a shell's command line, each value quoted, ending in a blank.
static std::string shell_line(const std::vector<std::string>& env)
{
    std::string line;
    for (const std::string& assignment : env) {
        // The split is at the first '=', so a value may hold more of them:
        // ASAN_OPTIONS=verify_asan_link_order=0 becomes ASAN_OPTIONS='verify_asan_link_order=0'. A
        // value must not contain a single quote, which would end the quoting.
        const std::size_t eq = assignment.find('=');
        line += assignment.substr(0, eq + 1) + "'" + assignment.substr(eq + 1) + "' ";
    }
    return line;
}

std::string read_gate::shell_assignments() const
{
    return shell_line(env());
}

void read_gate::let_one_through()
{
    // One byte goes into the pipe per call, and drained() tells when it has been taken out again.
    // After open_wide() there is no descriptor left, and the call throws.
    if (write(fd, "", 1) != 1)
        throw std::runtime_error("write to the gate: " + std::string(std::strerror(errno)));
}

bool read_gate::drained() const
{
    // FIONREAD gives the number of bytes still unread in the pipe. Once the gate is open wide the
    // answer is false, not true.
    int waiting = -1;
    return fd >= 0 && ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

void read_gate::open_wide()
{
    if (fd >= 0)
        close(fd);
    // Resetting the descriptor keeps a second call, or the destructor, from closing a number that
    // may by then belong to another file.
    fd = -1;
}

read_gate slow_reads()
{
    // The gate is built directly in the caller's object, so no temporary is destroyed on the way,
    // which would close the pipe.
    return read_gate(TAV_HELD_GATE, {"TAV_TEST_HOLD_MS=30"});
}

bool read_gate::holds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself contain blanks or ')', so the last ')'
    // is the one to count from. In "1234 (tav) S 1" it is at index 9, and the state letter is two
    // further on, at 11.
    const std::size_t close = line.rfind(')');
    const bool sleeps = close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    // The file starts with the number of the system call the process is blocked in. For a running
    // process it holds a word instead, the extraction fails and the result is false. The
    // descriptor is not looked at, so a sleep in a read of any descriptor counts.
    return sleeps && call >> number && number == SYS_read;
}

std::vector<std::string> preload_env(const std::vector<std::string>& shims)
{
    std::string list;
    for (const std::string& shim : shims)
        list += (list.empty() ? "" : ":") + shim;
    // Options already set in the environment are kept, with ours added after a colon so that it
    // has the last word. Without it, AddressSanitizer may refuse to start because a preloaded
    // library comes before its own runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    return {"LD_PRELOAD=" + list, "ASAN_OPTIONS=" + asan_options + "verify_asan_link_order=0"};
}

std::string preload_assignments(const std::vector<std::string>& shims)
{
    return shell_line(preload_env(shims));
}

std::string exit_mark::shell_assignments(const read_gate* gate) const
{
    std::vector<std::string> shims;
    std::string line;
    if (gate != nullptr) {
        // The gate's line already sets LD_PRELOAD to its own shim. The assignment added below
        // comes later on the same command line and replaces it, so the gate's shim has to be
        // listed again beside the exit mark's.
        line = gate->shell_assignments();
        shims.push_back(gate->shim);
    }
    shims.push_back(TAV_EXIT_MARK);
    return line + preload_assignments(shims) + "TAV_TEST_EXIT_MARK='" + path + "' ";
}

bool exit_mark::left() const
{
    return screen::file_exists(path);
}

// The program, the options and the file's name.
static std::vector<std::string> command(const std::vector<std::string>& options, const std::string& name)
{
    std::vector<std::string> argv{TAV_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(name);
    return argv;
}

// With in_folder the program is given the bare name and runs inside the directory; otherwise it
// gets the full path. The initialiser of original has to run before that of s, since it creates
// the file the program opens, and it keeps the bytes for later comparison.
fixture::fixture(bytes content, const run_options& options)
    : name(options.in_folder ? options.name : dir.file(options.name))
    , path(dir.file(options.name))
    , original(written(path, std::move(content), options.size))
    , s(command(options.options, name), options.env, options.in_folder ? dir.path : "")
{
}

// Takes a file that is already there: nothing is written, and original is not filled from it.
fixture::fixture(const existing& file)
    : name(file.path), path(file.path), s(std::vector<std::string>{TAV_BINARY, name}, {}, dir.path)
{
}

bool fixture::at_prompt() const
{
    return tav_test::at_prompt(s);
}

bool fixture::prompt()
{
    return s.wait_until([&] { return at_prompt(); });
}

bool fixture::bare_prompt()
{
    // The trimmed row must hold nothing after the prompt, so a row that still carries the position
    // text does not count. The cursor check is still needed because trimming drops the blank
    // before it.
    return s.wait_until([&] { return s.row_trimmed(PROMPT_ROW) == "COMMAND :" && at_prompt(); });
}

bool fixture::page_at(std::uint32_t pos)
{
    return s.wait_until([&] {
        // The position text is 24 columns: a label of 16 and eight digits. It is checked together
        // with the first address of the dump, so a screen with just one of the two updated is not
        // taken for the finished page.
        return s.text(PROMPT_ROW, 55, 24) == status_text(pos) && s.text(DUMP_TOP, 0, 8) == hex8(pos) &&
               at_prompt();
    });
}

bool fixture::editing(std::pair<int, int> cursor)
{
    return s.wait_until([&] { return s.row_trimmed(PROMPT_ROW) == EDIT_PROMPT && s.cursor() == cursor; });
}

bool fixture::cursor_at(std::pair<int, int> spot)
{
    return s.wait_until([&] { return s.cursor() == spot; });
}

bool fixture::edits(char editor, const std::string& keys)
{
    s.send(std::string(1, editor));
    // The keys wait until the edit prompt is up, so that they reach the editor and are not taken
    // as commands.
    if (!s.wait_for_text(PROMPT_ROW, 0, EDIT_PROMPT))
        return false;
    s.send(keys);
    s.send_key(screen::key::ctrl_e);
    return bare_prompt();
}

bool fixture::quit()
{
    s.send("Q");
    return s.wait_exit() && s.exit_status() == 0;
}

void fixture::press(const std::string& keys)
{
    s.send(keys);
}

void fixture::press(screen::key k)
{
    s.send_key(k);
}

std::optional<std::uint64_t> io_count(pid_t pid, const char* field)
{
    std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
    if (io == nullptr)
        return std::nullopt;
    std::optional<std::uint64_t> count;
    // The field name becomes part of a scanf format, so it must not contain a percent sign. For
    // "rchar" the format is "rchar: %llu", which has to match from the start of a line. A field
    // that is not found gives nothing, just like a process that is gone.
    const std::string format = std::string(field) + ": %llu";
    char line[128];
    unsigned long long value = 0;
    while (std::fgets(line, sizeof line, io) != nullptr)
        if (std::sscanf(line, format.c_str(), &value) == 1)
            count = value;
    std::fclose(io);
    return count;
}

// The bytes the process has read so far from any descriptor, as the kernel counts them;
// nothing once it is gone.
static std::optional<std::uint64_t> bytes_read(pid_t pid)
{
    return io_count(pid, "rchar");
}

bool fixture::press_read(const std::string& keys)
{
    // The count is taken before the keys are sent, or a quick read could already be in it and the
    // wait would miss it. From 5000, three keys are done at 5003. Whatever else the process reads
    // counts as well.
    const std::optional<std::uint64_t> before = bytes_read(s.pid());
    if (!before)
        return false;
    s.send(keys);
    return s.wait_until([&] {
        const std::optional<std::uint64_t> now = bytes_read(s.pid());
        return now && *now >= *before + keys.size();
    });
}

// Whether the process sleeps, and how often it has gone to sleep so far (its voluntary
// context switches); nothing once it is gone.
struct sleep_count {
    bool sleeping = false;
    std::uint64_t sleeps = 0;
};

static std::optional<sleep_count> read_sleeps(pid_t pid)
{
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (status == nullptr)
        return std::nullopt;
    sleep_count count;
    char line[128];
    unsigned long long value = 0;
    char state = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "State: %c", &state) == 1)
            count.sleeping = state == 'S';
        // sscanf matches from the start of the line, so the line "nonvoluntary_ctxt_switches" does
        // not overwrite the count.
        if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &value) == 1)
            count.sleeps = value;
    }
    std::fclose(status);
    return count;
}

bool fixture::wakes_for(const std::function<void()>& act)
{
    std::optional<sleep_count> before;
    // The process must be asleep before act() runs; otherwise its going to sleep after earlier
    // work would pass for the answer. The last reading of this wait stays in before.
    if (!s.wait_until([&] {
            before = read_sleeps(s.pid());
            return before && before->sleeping;
        }))
        return false;
    act();
    return s.wait_until([&] {
        const std::optional<sleep_count> now = read_sleeps(s.pid());
        // Being asleep is not enough, as the process may not have woken yet. A count that has
        // risen, say from 41 to 42, shows that it woke and went back to sleep.
        return now && now->sleeping && now->sleeps > before->sleeps;
    });
}

bytes fixture::file() const
{
    return screen::read_file(path);
}

std::vector<std::string> fixture::rows(int first, int last) const
{
    // A negative last stands for the bottom row of the screen; last itself is included.
    if (last < 0)
        last = s.rows() - 1;
    std::vector<std::string> out;
    for (int r = first; r <= last; ++r)
        out.push_back(s.row(r));
    return out;
}

std::string fixture::hex_cell(int row, int column) const
{
    return s.text(DUMP_TOP + row, HEX_LEFT + 3 * column, 2);
}

char32_t fixture::char_cell(int row, int column) const
{
    return s.cell(DUMP_TOP + row, CHAR_LEFT + column);
}

bool fixture::shows(int row, int column, unsigned char b)
{
    return s.wait_until([&] {
        return hex_cell(row, column) == hex2(b) && char_cell(row, column) == static_cast<char32_t>(shown_char(b));
    });
}

std::vector<std::string> with_cell(std::vector<std::string> rows, int row, int column, unsigned char b)
{
    // The index is a screen row, so rows must start at row 0 of the screen, as rows(0) returns
    // them. The caller's list stays as it was, since a copy is changed.
    rows[DUMP_TOP + row].replace(HEX_LEFT + 3 * column, 2, hex2(b));
    rows[DUMP_TOP + row][CHAR_LEFT + column] = shown_char(b);
    return rows;
}

// ---------------------------------------------------------------------------

namespace {

constexpr long SEND_FROM_US = 300'000;  // the message key goes once its second is this far on,
constexpr long SEND_UNTIL_US = 600'000; // and before this, so the answer comes in the same second
constexpr int MESSAGE_ATTEMPTS = 5;     // keys sent before a message never seen in its own second fails

long micros_between(const clock_reading& from, const clock_reading& to)
{
    // The difference of the microseconds may be negative: from 10 s 900,000 to 12 s 100,000 gives
    // 2,000,000 - 800,000 = 1,200,000.
    return static_cast<long>(to.second - from.second) * 1'000'000 + (to.micros - from.micros);
}

}  // namespace

clock_reading read_clock()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return {static_cast<std::int64_t>(now.tv_sec), static_cast<long>(now.tv_usec)};
}

::testing::AssertionResult stays_for_the_pause(screen::session& s, const message_case& m, int* attempts)
{
    // Checks that a message goes at the right change of the clock's seconds. With a pause of 2 and
    // the key sent in second 100, it must first be found gone in second 102. An attempt where the
    // message was first seen in a later second than the key proves nothing, so it is noted here
    // and tried again.
    std::string late;
    for (int attempt = 1; attempt <= MESSAGE_ATTEMPTS; ++attempt) {
        if (attempts != nullptr)
            *attempts = attempt;
        // This runs before every attempt, so it has to work again after a message has come and
        // gone.
        if (m.prepare)
            m.prepare();
        // Waited for through the harness, which reads the program's output meanwhile.
        if (!s.wait_until([] {
                const long us = read_clock().micros;
                return us >= SEND_FROM_US && us < SEND_UNTIL_US;
            }))
            return ::testing::AssertionFailure() << "the clock never stood in the middle of a second";
        // The clock is read before the key goes, so the time counted from it includes the sending.
        const clock_reading sent = read_clock();
        s.send(m.key);
        std::optional<clock_reading> seen;
        std::optional<clock_reading> gone;
        // The screen first, then the clock: a message seen is shown no later than the
        // reading, and one found gone went no later than it.
        s.wait_until(
            [&] {
                const bool there = m.shown();
                const clock_reading now = read_clock();
                if (there && !seen) {
                    // Just the first sighting is kept, so while_shown runs once per attempt
                    // however often the screen is polled.
                    seen = now;
                    if (m.while_shown)
                        m.while_shown();
                }
                if (!there && seen)
                    gone = now;
                // The result of this wait is not used: seen and gone tell apart a message that did
                // not show from one that stayed.
                return gone.has_value();
            },
            std::chrono::seconds(m.pause + 10));
        if (!seen)
            return ::testing::AssertionFailure() << "the message never showed\n" << s.dump();
        if (!gone)
            return ::testing::AssertionFailure() << "the message did not go\n" << s.dump();
        if (seen->second != sent.second) {
            late += "\nsent at " + std::to_string(sent.micros) + " us into its second, seen " +
                    std::to_string(seen->second - sent.second) + " second(s) later";
            continue;
        }
        const long stood = micros_between(sent, *gone);
        // A key sent halfway through a second loses that part of the pause: with a pause of 2,
        // sent at 100.5 and gone at 102.0, the message stood 1.5 seconds. Hence the bound is one
        // second less than the pause.
        if (stood < 1'000'000L * (m.pause - 1))
            return ::testing::AssertionFailure()
                   << "the message went " << stood << " us after the key, before " << m.pause - 1
                   << " whole second(s)\n" << s.dump();
        if (gone->second != sent.second + m.pause)
            return ::testing::AssertionFailure()
                   << "the message was first found gone " << gone->second - sent.second
                   << " change(s) of the seconds after the key, not " << m.pause << " (key sent at "
                   << sent.micros << " us into its second, gone seen at " << gone->micros << " us)\n"
                   << s.dump();
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the message was never seen in the second its key was sent in" << late;
}

// ---------------------------------------------------------------------------

bytes filler(std::size_t n)
{
    bytes out(n);
    // 7 and 16 have no common factor, so a row of 16 bytes holds each of the 16 characters once,
    // and i / 16 shifts the next row by one: byte 0 is '0', byte 1 is '7', byte 16 is '1'. The
    // pattern repeats after 256 bytes. It has no letters, so a planted word cannot turn up by
    // chance.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>("0123456789.,;:-_"[(i * 7 + i / 16) % 16]);
    return out;
}

search_fixture::search_fixture(bytes content, std::size_t size, std::vector<std::string> options,
                               std::vector<std::string> env)
    : fixture(std::move(content), {.env = std::move(env), .size = size, .options = std::move(options)})
{
    // A constructor cannot return false, so a program that does not reach its prompt ends the test
    // here with an exception that carries the screen.
    need(prompt(), "the first command prompt");
}

void search_fixture::need(bool ok, const std::string& what) const
{
    if (!ok)
        throw std::runtime_error("waited in vain for " + what + "\n" + s.dump());
}

void search_fixture::wait_command(std::uint32_t pos, std::chrono::milliseconds deadline)
{
    need(s.wait_until(
             [&] {
                 // The comparison with the trimmed row works because command_row() ends in a
                 // digit, not a blank. The address of the first dump row shows that the page has
                 // been drawn as well.
                 return at_prompt() && s.row_trimmed(PROMPT_ROW) == command_row(pos) &&
                        s.text(DUMP_TOP, 0, 8) == hex8(pos);
             },
             deadline),
         "the command prompt at " + hex8(pos));
}

void search_fixture::wait_command_anywhere()
{
    need(s.wait_until([&] { return at_prompt(); }, WAIT), "the end of the command");
}

void search_fixture::move_to(const std::string& keys, std::uint32_t pos)
{
    s.send(keys);
    wait_command(pos);
}

void search_fixture::open_line(const std::string& k, const std::string& prompt)
{
    s.send(k);
    need(s.wait_until([&] {
             // The prompt must end in a blank, which row_trimmed() drops and the comparison leaves
             // out. The cursor shows that the blank is there, as it must stand right after it.
             return s.row_trimmed(PROMPT_ROW) == prompt.substr(0, prompt.size() - 1) &&
                    s.cursor() == std::make_pair(PROMPT_ROW, static_cast<int>(prompt.size()));
         }),
         "the prompt '" + prompt + "'");
}

std::string prompt_of(const std::string& search_key)
{
    // Any key other than H, in either case, is taken to ask for text.
    return search_key == "H" || search_key == "h" ? HEX_PROMPT : TEXT_PROMPT;
}

void plant(bytes& content, std::size_t at, const bytes& what)
{
    // This overwrites bytes in place and does not make the content longer, so at + what.size()
    // must not pass its end.
    std::copy(what.begin(), what.end(), content.begin() + static_cast<std::ptrdiff_t>(at));
}

void plant_text(bytes& content, std::size_t at, const std::string& text)
{
    plant(content, at, bytes(text.begin(), text.end()));
}

search_run::search_run(std::string search_key, bytes content, std::size_t size, std::vector<std::string> options,
                       std::vector<std::string> env)
    : search_fixture(std::move(content), size, std::move(options), std::move(env))
    , k(std::move(search_key))
    , prompt(prompt_of(k))
{
}

void search_run::open_prompt()
{
    open_prompt(k);
}

void search_run::open_prompt(const std::string& other_key)
{
    // The prompt is remembered because echoes() compares the whole row, prompt included, and a
    // later type() must expect the one now on the screen.
    prompt = prompt_of(other_key);
    open_line(other_key, prompt);
}

void search_run::type(const std::string& keys, const std::string& line)
{
    s.send(keys);
    echoes(line);
}

// Where the cursor stands after k characters typed after a prompt of len columns: a long
// line runs on into the row below.
static std::pair<int, int> after(std::size_t len, std::size_t k)
{
    // With a prompt of 20 columns, 60 characters put the cursor at column 0 of the row below, and
    // 65 put it at column 5.
    int col = static_cast<int>(len + k);
    return {PROMPT_ROW + col / 80, col % 80};
}

void search_run::echoes(const std::string& line)
{
    std::string both_rows = prompt + line;
    // Both rows are compared as one string of 160 columns, so the rest must be blank too, and
    // leftovers of an earlier line fail the wait. The prompt and the line together must fit in
    // that space.
    both_rows.resize(160, ' ');
    need(s.wait_until([&] {
        return s.row(PROMPT_ROW) + s.row(PROMPT_ROW + 1) == both_rows &&
               s.cursor() == after(prompt.size(), line.size());
    }),
         "the echo of '" + line + "'");
}

void search_run::search(const std::string& typed, std::uint32_t pos)
{
    search_by(k, typed, pos);
}

void search_run::search_by(const std::string& other_key, const std::string& typed, std::uint32_t pos)
{
    open_prompt(other_key);
    // With nothing typed, Enter is sent to the empty prompt.
    if (!typed.empty())
        type(typed, typed);
    s.send_key(screen::key::enter);
    wait_command(pos);
}

void search_run::set_position(const std::string& typed, std::uint32_t pos)
{
    s.send("S");
    need(s.wait_for_text(PROMPT_ROW, 0, "New File Position : "), "the prompt of set position");
    s.send(typed);
    s.send_key(screen::key::enter);
    wait_command(pos);
}

std::uint32_t search_fixture::shown_pos() const
{
    // The command row must show a position when this is called: std::stoul throws where no hex
    // number stands at column 71.
    return static_cast<std::uint32_t>(std::stoul(s.text(PROMPT_ROW, 71, 8), nullptr, 16));
}

void search_fixture::expect_file_page(std::uint32_t pos) const
{
    for (int r = 0; r < 16; ++r) {
        std::size_t from = pos + 16u * static_cast<unsigned>(r);
        if (from >= original.size()) {
            // The comparison starts at column 8, after the address, so a row past the end may show
            // an address or not, but no bytes.
            EXPECT_EQ(s.text(DUMP_TOP + r, 8, 72), std::string(72, ' ')) << "row " << r << "\n" << s.dump();
            continue;
        }
        std::size_t to = std::min(from + 16, original.size());
        EXPECT_EQ(s.row_trimmed(DUMP_TOP + r),
                  dump_row_trimmed(static_cast<std::uint32_t>(from), original, from, to - from))
            << "row " << r << "\n"
            << s.dump();
    }
}

void search_fixture::expect_past_end(std::size_t n, int bells_before, std::uint32_t from) const
{
    std::uint32_t end = from;
    // A window of 256 bytes moves on by 257 - n, so neighbours share n - 1 bytes and a match
    // across the border is not lost. With n = 3, from = 0 and 1000 bytes, the steps of 254 end at
    // 1016, within the bounds 1000 to 1253 checked below. One step is taken even if from is
    // already past the end.
    do
        end += static_cast<std::uint32_t>(257 - n);
    while (end < original.size());
    std::uint32_t pos = shown_pos();
    EXPECT_GE(pos, original.size()) << s.dump();
    EXPECT_LE(pos, original.size() + 256 - n) << s.dump();
    EXPECT_EQ(pos, end) << s.dump();
    EXPECT_EQ(s.row_trimmed(PROMPT_ROW), command_row(pos)) << s.dump();
    EXPECT_EQ(s.row_trimmed(DUMP_TOP), hex8(pos)) << s.dump();
    for (int r = DUMP_TOP + 1; r <= MESSAGE_ROW; ++r)
        EXPECT_EQ(s.row_trimmed(r), "") << "row " << r << "\n" << s.dump();
    EXPECT_EQ(s.bells(), bells_before) << s.dump();
    // Nor was the window's end told for a moment on the way.
    EXPECT_EQ(s.raw_output().find("Not found"), std::string::npos) << s.dump();
}

void search_fixture::plant_far(std::int64_t pos, const bytes& what) const
{
    // The file is opened without truncation, so its other bytes and its length beyond the write
    // stay. The offset has 64 bits and may lie past what a dump position can hold; original is not
    // changed.
    int fd = open(path.c_str(), O_WRONLY);
    bool ok = fd >= 0 && pwrite(fd, what.data(), what.size(), static_cast<off_t>(pos)) ==
                             static_cast<ssize_t>(what.size());
    if (fd >= 0)
        close(fd);
    if (!ok)
        throw std::runtime_error("cannot write into " + path);
}

std::vector<std::uint32_t> search_fixture::watch_progress(const std::string& line, std::uint32_t from,
                                                          std::uint32_t to)
{
    std::vector<std::uint32_t> seen;
    // The line must be at most 55 columns, as the blanks fill it up to where the position text
    // starts. The whole string is then 71 columns, the part compared below.
    const std::string row_start = line + std::string(55 - line.size(), ' ') + "Rel. Position : ";
    // The command prompt back means the search is over: no more positions can come.
    s.wait_until(
        [&] {
            if (s.row(PROMPT_ROW).substr(0, 71) != row_start)
                return at_prompt();
            std::uint32_t pos = shown_pos();
            // The start and the end do not count as progress, nor does the same position polled
            // twice. Two entries therefore mean that the search was seen at different places on
            // its way.
            if (pos > from && pos < to && (seen.empty() || seen.back() != pos))
                seen.push_back(pos);
            return seen.size() >= 2;
        },
        LONG_WAIT);
    need(seen.size() >= 2, "two positions of the running search beside '" + line + "'");
    return seen;
}

std::vector<std::string> as_unprivileged(const std::vector<std::string>& argv)
{
    // Without root the command is returned unchanged, as it has no privileges to drop. An empty
    // result means that neither tool was found, so the caller has to check for it before running
    // anything.
    if (geteuid() != 0)
        return argv;
    std::vector<std::string> cmd;
    if (access("/usr/bin/setpriv", X_OK) == 0)
        cmd = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    else if (access("/usr/sbin/runuser", X_OK) == 0)
        cmd = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    else
        return {};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    return cmd;
}

bool reachable_by_others(std::string path)
{
    while (!path.empty() && path != "/") {
        // The path must be absolute. The file itself is not checked, just the directories above
        // it, which others need search permission on: for "/tmp/a/file" these are "/tmp/a", "/tmp"
        // and, once the path is cut to nothing, "/".
        path = path.substr(0, path.find_last_of('/'));
        struct stat st {};
        if (stat(path.empty() ? "/" : path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

}  // namespace tav_test

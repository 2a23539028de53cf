// Screen-test harness: runs a real program on a pseudo-terminal and keeps a
// model of the terminal's screen (libvterm) that tests can read.
//
// A session starts the program under forkpty on an 80x25 terminal with
// TERM=xterm and LANG=LC_ALL=C. Everything the program writes is fed to the
// terminal model, including what it writes while the test waits for it to
// exit. The only bytes sent back to the program are the ones a test sends
// and the answers the terminal model itself produces (for example the
// cursor position report for ESC [ 6 n).
//
// Nothing here uses threads or sleeps: waiting is done with poll() on the
// pty master (and on a pidfd for the child, where the kernel has them), in
// short slices, until a condition holds or the deadline passes. Deadlines are
// upper bounds for how long to wait, never claims about speed.
//
// Rows and columns are 0-based everywhere.
//
// Screen text: every cell is one code point. row(), text() and dump() encode
// the cells as UTF-8, so a row of plain ASCII is exactly 80 bytes; line
// drawing that ncurses sends through the xterm alternate character set shows
// up as the Unicode box-drawing characters (for example U+2500 for ACS_HLINE).
// Blank cells read as spaces. The right half of a double-width character is
// skipped.
//
// libvterm 0.1.4 mishandles one case of REP (CSI Pn b), which ncurses uses
// for runs of a character: a run ending just short of the last column leaves
// a wrap pending. The harness corrects that, so the screen matches an xterm.
//
// The terminal model runs in UTF-8 mode and has the alternate screen enabled,
// as an xterm does: after a full-screen program leaves (rmcup), the screen
// shows what was there before it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace screen {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Files

// A fresh temporary folder for one test, made with mkdtemp under $TMPDIR (or
// /tmp). It is removed with everything in it when the object is destroyed.
struct temp_dir {
  temp_dir();
  // Made from a template of mkdtemp's own, such as "/tmp/name.XXXXXX".
  explicit temp_dir(const std::string& tmpl);
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  std::string path;  // absolute path of the folder

  // path + "/" + name (the file is not created).
  std::string file(const std::string& name) const;
};

// Whole contents of a file. Throws std::runtime_error if it cannot be read.
std::vector<unsigned char> read_file(const std::string& path);

// Creates or truncates the file and writes the bytes. Throws
// std::runtime_error on failure.
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

// True if something exists at the path.
bool file_exists(const std::string& path);

// Deterministic test content:
//   byte i = (i * 7 + (i >> 8) * 31 + 3) & 0xFF
// Every 256-byte block runs through all 256 values, and blocks differ from
// each other, so a wrong page offset shows. The first bytes are
// 03 0a 11 18 1f 26 2d 34 ...
unsigned char pattern_byte(std::size_t i);
std::vector<unsigned char> pattern_bytes(std::size_t n);

// ---------------------------------------------------------------------------
// Keys

// Keys as an xterm sends them with the keypad in application mode (which is
// what ncurses asks for with keypad(stdscr, TRUE)). The bytes match the
// xterm terminfo entry.
enum class key {
  up,         // ESC O A
  down,       // ESC O B
  right,      // ESC O C
  left,       // ESC O D
  home,       // ESC O H
  end,        // ESC O F
  page_up,    // ESC [ 5 ~
  page_down,  // ESC [ 6 ~
  insert,     // ESC [ 2 ~
  del,        // ESC [ 3 ~   (the Delete key, not the DEL byte)
  f1,         // ESC O P
  f2,         // ESC O Q
  f3,         // ESC O R
  f4,         // ESC O S
  f5,         // ESC [ 1 5 ~
  f6,         // ESC [ 1 7 ~
  f7,         // ESC [ 1 8 ~
  f8,         // ESC [ 1 9 ~
  f9,         // ESC [ 2 0 ~
  f10,        // ESC [ 2 1 ~
  f11,        // ESC [ 2 3 ~
  f12,        // ESC [ 2 4 ~
  shift_tab,  // ESC [ Z
  escape,     // ESC
  enter,      // CR (0x0d)
  backspace,  // DEL (0x7f), what xterm's Backspace key sends
  ctrl_h,     // BS (0x08)
  tab,        // HT (0x09)
  ctrl_c,     // 0x03
  ctrl_e,     // 0x05
  nul,        // 0x00 (Ctrl-Space / Ctrl-@)
};

// The bytes for a key.
std::string key_bytes(key k);

// The byte for Ctrl plus a letter or one of @[\]^_ ; ctrl('x') == "\x18".
std::string ctrl(char c);

// Attributes of one cell.
struct cell_attrs {
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool blink = false;
  bool reverse = false;
  // Colours: a palette index 0-255, -1 for the terminal's default colour,
  // or 0x1RRGGBB for a direct RGB colour.
  int fg = -1;
  int bg = -1;
};

// ---------------------------------------------------------------------------
// A program running on a terminal

class session {
 public:
  static constexpr int default_rows = 25;
  static constexpr int default_cols = 80;

  // Starts argv[0] (looked up in PATH if it has no slash) with the given
  // arguments under forkpty on an 80x25 terminal.
  //
  // The environment is the test's own, less TERM, TERMCAP, COLUMNS, LINES,
  // ESCDELAY, LANG, LANGUAGE, LC_* and NCURSES_*, plus TERM=xterm, LANG=C and
  // LC_ALL=C, plus the "NAME=value" entries of extra_env (which win over
  // everything before them; for example "ESCDELAY=25").
  //
  // cwd: working folder of the program (empty: the test's own); PWD is set to
  // match.
  //
  // The program starts with an empty signal mask, every signal at its default
  // disposition, no file descriptors but 0, 1 and 2 (the terminal), and a
  // terminal in the kernel's default mode with ISIG on and VINTR = Ctrl-C, so
  // sending 0x03 raises SIGINT unless the program changes the mode itself.
  //
  // Throws std::system_error if the pty cannot be made, or if the program
  // cannot be started (exec or chdir failed; the error is the child's errno).
  explicit session(const std::vector<std::string>& argv,
                   const std::vector<std::string>& extra_env = {},
                   const std::string& cwd = "");

  // Kills the program's process group with SIGKILL if the program has not
  // been reaped yet, reaps it, and closes the pty. Never waits on the
  // program's goodwill.
  ~session();

  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // --- input ---------------------------------------------------------------

  // Writes raw bytes to the terminal (as if typed). Output the program writes
  // meanwhile is read, so a program that is busy writing cannot block it.
  // Bytes sent after the terminal has hung up are dropped. Throws
  // std::logic_error after close_master(), and std::runtime_error if the
  // program has not taken the bytes within 10 seconds.
  void send(const std::string& bytes);
  void send_key(key k);

  // --- waiting -------------------------------------------------------------

  // Reads the program's output into the screen model until cond() holds or
  // the deadline passes. Returns cond() as of the end.
  //
  // cond() is checked right away, then each time the output has paused for
  // about 15 ms (so that it sees a whole frame rather than half of one: a
  // frame larger than the pty's buffer arrives in pieces), at least every
  // 10 ms while nothing arrives, and at least every 200 ms while a program
  // writes without pause. It may watch things outside the screen as well
  // (files, exited()). A condition that already holds on the old screen is
  // true at once: after sending a key, wait for something the key changes.
  bool wait_until(const std::function<bool()>& cond,
                  std::chrono::milliseconds deadline = 5000ms);

  // text(row, col, n) == text, where n is the number of code points of text.
  bool wait_for_text(int row, int col, const std::string& text,
                     std::chrono::milliseconds deadline = 5000ms);

  // row_trimmed(row) == whole_row_trimmed.
  bool wait_for_row(int row, const std::string& whole_row_trimmed,
                    std::chrono::milliseconds deadline = 5000ms);

  // The text shows up anywhere on the screen (within one row).
  bool wait_for_screen_text(const std::string& text,
                            std::chrono::milliseconds deadline = 5000ms);

  // Waits until the program has exited and been reaped, and reads what it
  // wrote before exiting. Returns exited(); after true, exit_status() holds.
  bool wait_exit(std::chrono::milliseconds deadline = 5000ms);

  // Reads whatever output comes for at most for_at_most, returning early as
  // soon as the program has written nothing for about 50 ms. Only to let a
  // screen settle before reading it; it proves nothing about what the
  // program will or will not do next, so a test must not use it in place of
  // waiting for a condition.
  void pump(std::chrono::milliseconds for_at_most);

  // --- the screen ----------------------------------------------------------

  int rows() const;
  int cols() const;

  // The whole row, cols() cells, UTF-8 encoded; blanks as spaces.
  std::string row(int r) const;
  // row(r) without trailing spaces.
  std::string row_trimmed(int r) const;
  // len cells from (r, c), cut at the end of the row.
  std::string text(int r, int c, int len) const;
  // The code point in the cell (U' ' for a blank one).
  char32_t cell(int r, int c) const;
  cell_attrs attrs(int r, int c) const;
  // First (row, col) where text starts, searching row by row.
  std::optional<std::pair<int, int>> find(const std::string& text) const;

  // Where the terminal's cursor is: (row, col).
  std::pair<int, int> cursor() const;
  // Whether the program has the cursor shown (civis / cnorm).
  bool cursor_visible() const;
  // Whether the alternate screen is on (smcup / rmcup).
  bool alt_screen() const;

  // Number of BEL controls the terminal has acted on so far (a BEL that only
  // ends an OSC string is not a bell).
  int bells() const;

  // Every byte the program has written so far.
  const std::string& raw_output() const;

  // When the screen content last changed (any cell damaged). Starts as the
  // time the session was made.
  std::chrono::steady_clock::time_point last_change() const;

  // The screen for failure messages: one line per row as "NN|<row>|", then
  // one line with the cursor, the bell count and the program's state.
  std::string dump() const;

  // --- the program ---------------------------------------------------------

  // Whether the program has exited; checks without waiting and, when it has
  // just exited, reads what it left in the pty.
  bool exited() const;
  // Exit code, or 128 + signal number if a signal ended it; -1 while it runs.
  int exit_status() const;
  pid_t pid() const;

  // --- the terminal --------------------------------------------------------

  // The pty master, -1 after close_master().
  int master_fd() const;

  // Changes the terminal's size: TIOCSWINSZ on the master, so the kernel
  // sends SIGWINCH to the program; the screen model takes the new size too.
  // Output pending from before is read first.
  void resize(int rows, int cols);

  // Reads pending output and closes the master: the terminal hangs up, the
  // kernel sends SIGHUP to the program, and its reads see end of input.
  void close_master();

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

}  // namespace screen

// Screen-test harness: a program on a pty, its output fed to libvterm.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace screen {

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Longest time a wait sleeps in poll() before looking at its condition again.
constexpr milliseconds poll_slice = 10ms;
// Output that stops for this long counts as settled for pump().
constexpr milliseconds quiet_time = 50ms;
// A pause this long in the output is taken as the end of a frame: a wait
// looks at its condition then.
constexpr milliseconds frame_gap = 15ms;
// A wait looks at its condition at least this often, pause or not.
constexpr milliseconds check_interval = 200ms;
// How long send() keeps trying to hand bytes to a program that does not read.
constexpr milliseconds send_limit = 10000ms;

int to_poll_timeout(steady::duration d) {
  if (d <= steady::duration::zero()) return 0;
  auto ms = std::chrono::ceil<milliseconds>(d).count();
  return ms > 60000 ? 60000 : static_cast<int>(ms);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    append_utf8(out, U'\uFFFD');
  }
}

std::size_t count_code_points(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char b : s)
    if ((b & 0xC0) != 0x80) ++n;
  return n;
}

std::string env_name(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

bool inherited_var_dropped(const std::string& name) {
  static const char* const dropped[] = {"TERM",     "TERMCAP", "COLUMNS",
                                        "LINES",    "ESCDELAY", "LANG",
                                        "LANGUAGE"};
  for (const char* d : dropped)
    if (name == d) return true;
  return name.rfind("LC_", 0) == 0 || name.rfind("NCURSES_", 0) == 0;
}

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Runs in the child between fork and exec: only async-signal-safe calls, and
// nothing that allocates. Reports a failure's errno on err_fd and exits 127.
[[noreturn]] void child_exec(char* const* argv, char* const* envp,
                             const char* cwd, int err_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);  // EINVAL for KILL/STOP is fine

  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) == 0) {
    t.c_lflag |= ISIG;
    t.c_cc[VINTR] = 0x03;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }

  // Keep only the terminal and the error pipe, which goes to fd 3 and closes
  // itself on a successful exec.
  if (err_fd != 3) {
    if (dup3(err_fd, 3, O_CLOEXEC) < 0) _exit(127);
    err_fd = 3;
  }
  if (close_range(4, ~0U, 0) != 0) {
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = 4; fd < max; ++fd) ::close(fd);
  }

  int err = 0;
  if (cwd != nullptr && chdir(cwd) != 0) {
    err = errno;
  } else {
    execvpe(argv[0], argv, envp);
    err = errno;
  }
  ssize_t ignored = ::write(err_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

}  // namespace

// ---------------------------------------------------------------------------
// Files

// A folder of the tests' own under $TMPDIR, or /tmp.
static std::string default_template() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = (base != nullptr && *base != '\0') ? base : "/tmp";
  return tmpl + "/tav-screen-XXXXXX";
}

temp_dir::temp_dir() : temp_dir(default_template()) {}

temp_dir::temp_dir(const std::string& tmpl) {
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
  path = std::filesystem::absolute(buf.data()).string();
}

temp_dir::~temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string temp_dir::file(const std::string& name) const {
  return path + "/" + name;
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

unsigned char pattern_byte(std::size_t i) {
  return static_cast<unsigned char>((i * 7 + (i >> 8) * 31 + 3) & 0xFF);
}

std::vector<unsigned char> pattern_bytes(std::size_t n) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = pattern_byte(i);
  return v;
}

// ---------------------------------------------------------------------------
// Keys

std::string key_bytes(key k) {
  switch (k) {
    case key::up: return "\x1bOA";
    case key::down: return "\x1bOB";
    case key::right: return "\x1bOC";
    case key::left: return "\x1bOD";
    case key::home: return "\x1bOH";
    case key::end: return "\x1bOF";
    case key::page_up: return "\x1b[5~";
    case key::page_down: return "\x1b[6~";
    case key::insert: return "\x1b[2~";
    case key::del: return "\x1b[3~";
    case key::f1: return "\x1bOP";
    case key::f2: return "\x1bOQ";
    case key::f3: return "\x1bOR";
    case key::f4: return "\x1bOS";
    case key::f5: return "\x1b[15~";
    case key::f6: return "\x1b[17~";
    case key::f7: return "\x1b[18~";
    case key::f8: return "\x1b[19~";
    case key::f9: return "\x1b[20~";
    case key::f10: return "\x1b[21~";
    case key::f11: return "\x1b[23~";
    case key::f12: return "\x1b[24~";
    case key::shift_tab: return "\x1b[Z";
    case key::escape: return "\x1b";
    case key::enter: return "\r";
    case key::backspace: return "\x7f";
    case key::ctrl_h: return "\x08";
    case key::tab: return "\t";
    case key::ctrl_c: return "\x03";
    case key::ctrl_e: return "\x05";
    case key::nul: return std::string(1, '\0');
  }
  throw std::invalid_argument("unknown key");
}

std::string ctrl(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == '?') return "\x7f";
  if (c < '@' || c > '_') throw std::invalid_argument("no Ctrl form for this character");
  return std::string(1, static_cast<char>(c ^ 0x40));
}

// ---------------------------------------------------------------------------
// The session's state

struct session::impl {
  pid_t pid = -1;
  int master = -1;
  int pidfd = -1;
  bool master_eof = false;  // the slave side is closed: reads give EIO
  bool reaped = false;
  int status = -1;

  VTerm* vt = nullptr;
  VTermScreen* scr = nullptr;
  VTermState* state = nullptr;
  int nrows = session::default_rows;
  int ncols = session::default_cols;

  int bell_count = 0;
  bool cursor_shown = true;
  bool alt = false;
  steady::time_point changed = steady::now();
  std::string raw;        // everything the program wrote
  std::string out_queue;  // bytes on their way to the program

  ~impl() {
    if (pid > 0 && !reaped) {
      // The child is a session and group leader (forkpty's setsid), and is
      // not reaped yet, so its group id cannot have been reused.
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      reaped = true;
    }
    close_fd(pidfd);
    close_fd(master);
    if (vt != nullptr) vterm_free(vt);
  }

  // --- libvterm callbacks ---

  static int on_damage(VTermRect, void* user) {
    static_cast<impl*>(user)->changed = steady::now();
    return 1;
  }
  static int on_bell(void* user) {
    ++static_cast<impl*>(user)->bell_count;
    return 1;
  }
  static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_shown = val->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt = val->boolean != 0;
    return 1;
  }
  static void on_output(const char* s, size_t len, void* user) {
    static_cast<impl*>(user)->out_queue.append(s, len);
  }

  void init_vterm() {
    vt = vterm_new(nrows, ncols);
    if (vt == nullptr) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &impl::on_output, this);
    scr = vterm_obtain_screen(vt);
    state = vterm_obtain_state(vt);
    static const VTermScreenCallbacks callbacks = {
        &impl::on_damage,       // damage
        nullptr,                // moverect: moved cells are reported as damage
        nullptr,                // movecursor
        &impl::on_settermprop,  // settermprop
        &impl::on_bell,         // bell
        nullptr,                // resize
        nullptr,                // sb_pushline
        nullptr,                // sb_popline
    };
    vterm_screen_set_callbacks(scr, &callbacks, this);
    vterm_screen_enable_altscreen(scr, 1);
    vterm_screen_reset(scr, 1);
  }

  // --- the pty ---

  void write_to_vterm(const char* data, size_t len) {
    while (len > 0) {
      size_t n = vterm_input_write(vt, data, len);
      if (n == 0) break;
      data += n;
      len -= n;
    }
  }

  // libvterm 0.1.4 gets REP (CSI Pn b, which ncurses uses for runs of one
  // character) wrong in one case: when the run ends one column short of the
  // right margin, the cursor lands on the last column with a wrap pending,
  // so the next character goes to the start of the next line (scrolling the
  // whole screen when that is the bottom row) instead of into the last
  // column. ncurses draws box corners and full-width bars exactly that way.
  // The program's output is scanned for REP, and in that case the pending
  // wrap is cancelled with a CUF, which leaves the cursor where it is.
  void feed(const char* data, size_t len) {
    raw.append(data, len);
    size_t done = 0;
    for (size_t i = 0; i < len; ++i) {
      if (!rep_scan(static_cast<unsigned char>(data[i]))) continue;
      // data[i] is the final byte of a REP: run it on its own, knowing where
      // the cursor was.
      write_to_vterm(data + done, i - done);
      VTermPos before;
      vterm_state_get_cursorpos(state, &before);
      write_to_vterm(data + i, 1);
      done = i + 1;
      VTermPos after;
      vterm_state_get_cursorpos(state, &after);
      if (before.col + rep_count == ncols - 1 && after.row == before.row &&
          after.col == ncols - 1)
        write_to_vterm("\x1b[C", 3);
    }
    write_to_vterm(data + done, len - done);
  }

  // Just enough of a parser to spot REP: returns true on the final byte of a
  // CSI Pn b, with the count in rep_count.
  enum class scan { ground, esc, csi, string, string_esc };
  scan scan_state = scan::ground;
  std::string csi_params;
  int rep_count = 0;

  bool rep_scan(unsigned char b) {
    switch (scan_state) {
      case scan::ground:
        if (b == 0x1b) scan_state = scan::esc;
        return false;
      case scan::esc:
        if (b == '[') {
          scan_state = scan::csi;
          csi_params.clear();
        } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
          scan_state = scan::string;
        } else if (b != 0x1b) {
          scan_state = scan::ground;
        }
        return false;
      case scan::csi:
        if (b == 0x1b) {
          scan_state = scan::esc;
        } else if (b == 0x18 || b == 0x1a) {
          scan_state = scan::ground;
        } else if (b >= 0x20 && b <= 0x3f) {
          if (csi_params.size() < 32) csi_params += static_cast<char>(b);
        } else if (b >= 0x40 && b <= 0x7e) {
          scan_state = scan::ground;
          if (b == 'b' && csi_params.size() < 10 &&
              csi_params.find_first_not_of("0123456789") == std::string::npos) {
            int n = csi_params.empty() ? 0 : std::stoi(csi_params);
            rep_count = n == 0 ? 1 : n;
            return true;
          }
        }
        return false;
      case scan::string:
        if (b == 0x07 || b == 0x18 || b == 0x1a) scan_state = scan::ground;
        else if (b == 0x1b) scan_state = scan::string_esc;
        return false;
      case scan::string_esc:
        if (b == '\\') {
          scan_state = scan::ground;
        } else if (b == '[') {
          scan_state = scan::csi;
          csi_params.clear();
        } else if (b != 0x1b) {
          scan_state = scan::ground;
        }
        return false;
    }
    return false;
  }

  // Reads what the master has without waiting. Returns the number of bytes.
  size_t read_available() {
    size_t total = 0;
    char buf[16384];
    while (master >= 0 && !master_eof && total < (1u << 20)) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        feed(buf, static_cast<size_t>(n));
        total += static_cast<size_t>(n);
      } else if (n == 0) {
        master_eof = true;
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        break;
      } else {
        master_eof = true;  // EIO: every slave fd is closed
      }
    }
    return total;
  }

  // Writes queued bytes as far as the master takes them without waiting.
  void try_flush() {
    while (!out_queue.empty()) {
      if (master < 0) {
        out_queue.clear();
        return;
      }
      ssize_t n = ::write(master, out_queue.data(), out_queue.size());
      if (n > 0) {
        out_queue.erase(0, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        out_queue.clear();  // hung up: nobody will read these
        return;
      }
    }
  }

  // Reaps the child if it has exited, then reads what it left in the pty.
  bool reap() {
    if (reaped) return true;
    int st = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
      reaped = true;
    } else if (r < 0 && errno == ECHILD) {
      reaped = true;  // someone else reaped it (SIGCHLD ignored); status unknown
    }
    if (reaped) {
      close_fd(pidfd);
      read_available();
    }
    return reaped;
  }

  // Waits at most `timeout` for output, for room to write queued bytes, or
  // for the child to exit, and handles whatever of that happened. Returns
  // true if output was read.
  bool step(steady::duration timeout) {
    pollfd fds[2];
    nfds_t n = 0;
    if (master >= 0 && !master_eof)
      fds[n++] = {master, static_cast<short>(POLLIN | (out_queue.empty() ? 0 : POLLOUT)), 0};
    if (pidfd >= 0 && !reaped) fds[n++] = {pidfd, POLLIN, 0};
    if (::poll(n > 0 ? fds : nullptr, n, to_poll_timeout(timeout)) < 0 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "poll");
    size_t got = read_available();
    try_flush();
    reap();
    return got > 0;
  }

  // cond() is looked at when the output has paused for frame_gap, so that
  // it sees whole frames rather than half-drawn ones, and in any case at
  // least every check_interval, so that a program that never stops writing
  // does not hide a condition that holds.
  bool wait_until(const std::function<bool()>& cond, milliseconds deadline) {
    const auto start = steady::now();
    const auto end = start + deadline;
    auto last_output = start - frame_gap;
    auto last_check = start;
    if (step(steady::duration::zero())) last_output = steady::now();
    for (;;) {
      auto now = steady::now();
      bool quiet = now - last_output >= frame_gap;
      if (quiet || now - last_check >= check_interval) {
        if (cond()) return true;
        last_check = now;
      }
      if (now >= end) break;
      steady::duration timeout = std::min<steady::duration>(end - now, poll_slice);
      if (!quiet) timeout = std::min<steady::duration>(timeout, frame_gap - (now - last_output));
      if (step(timeout)) last_output = steady::now();
    }
    return cond();
  }

  // --- reading the screen ---

  void check_row(int r) const {
    if (r < 0 || r >= nrows)
      throw std::out_of_range("row " + std::to_string(r) + " is off the screen");
  }

  // Code point of a cell: U' ' for a blank one, 0 for the right half of a
  // double-width character.
  char32_t cell_at(int r, int c) const {
    VTermScreenCell cell;
    std::memset(&cell, 0, sizeof cell);
    if (!vterm_screen_get_cell(scr, VTermPos{r, c}, &cell)) return U' ';
    uint32_t ch = cell.chars[0];
    if (ch == 0xFFFFFFFFu) return 0;
    if (ch == 0) return U' ';
    return static_cast<char32_t>(ch);
  }

  // Cells [c, c + len) of row r as UTF-8, cut at the end of the row. If
  // starts is given, it gets for each emitted cell its (byte offset, column).
  std::string cells(int r, int c, int len,
                    std::vector<std::pair<size_t, int>>* starts = nullptr) const {
    check_row(r);
    if (c < 0) throw std::out_of_range("column " + std::to_string(c) + " is off the screen");
    std::string out;
    int stop = std::min(ncols, c + std::max(len, 0));
    for (int col = c; col < stop; ++col) {
      char32_t ch = cell_at(r, col);
      if (ch == 0) continue;
      if (starts != nullptr) starts->emplace_back(out.size(), col);
      append_utf8(out, ch);
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// session

session::session(const std::vector<std::string>& argv,
                 const std::vector<std::string>& extra_env, const std::string& cwd)
    : p_(std::make_unique<impl>()) {
  if (argv.empty() || argv[0].empty()) throw std::invalid_argument("session: no program");

  std::string abs_cwd;
  if (!cwd.empty()) abs_cwd = std::filesystem::absolute(cwd).string();

  // Everything the child needs is built here: after fork it must not allocate.
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = env_name(entry);
    if (inherited_var_dropped(name)) continue;
    if (!abs_cwd.empty() && name == "PWD") continue;
    env.push_back(std::move(entry));
  }
  env.emplace_back("TERM=xterm");
  env.emplace_back("LANG=C");
  env.emplace_back("LC_ALL=C");
  if (!abs_cwd.empty()) env.push_back("PWD=" + abs_cwd);
  for (const std::string& entry : extra_env) {
    std::string name = env_name(entry);
    std::erase_if(env, [&](const std::string& e) { return env_name(e) == name; });
    env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");

  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  ws.ws_row = static_cast<unsigned short>(p_->nrows);
  ws.ws_col = static_cast<unsigned short>(p_->ncols);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    int err = errno;
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    throw std::system_error(err, std::generic_category(), "forkpty");
  }
  if (pid == 0) {
    ::close(err_pipe[0]);
    child_exec(argp.data(), envp.data(), abs_cwd.empty() ? nullptr : abs_cwd.c_str(),
               err_pipe[1]);
  }
  p_->pid = pid;
  p_->master = master;
  ::close(err_pipe[1]);

  // The pipe closes on exec; a failure before that arrives as the errno.
  int child_err = 0;
  ssize_t got;
  do {
    got = ::read(err_pipe[0], &child_err, sizeof child_err);
  } while (got < 0 && errno == EINTR);
  ::close(err_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof child_err)) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    p_->reaped = true;
    throw std::system_error(child_err, std::generic_category(), "starting " + argv[0]);
  }

  int fl = ::fcntl(master, F_GETFL);
  if (fl < 0 || ::fcntl(master, F_SETFL, fl | O_NONBLOCK) < 0 ||
      ::fcntl(master, F_SETFD, FD_CLOEXEC) < 0)
    throw std::system_error(errno, std::generic_category(), "fcntl on the pty master");

  // Without pidfds (old kernels) an exit is still noticed within one poll slice.
  p_->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (p_->pidfd >= 0) ::fcntl(p_->pidfd, F_SETFD, FD_CLOEXEC);

  p_->init_vterm();
}

session::~session() = default;

void session::send(const std::string& bytes) {
  if (p_->master < 0) throw std::logic_error("send after close_master");
  p_->out_queue += bytes;
  const auto end = steady::now() + send_limit;
  for (;;) {
    p_->try_flush();
    if (p_->out_queue.empty()) return;
    if (p_->master_eof) {
      p_->out_queue.clear();
      return;
    }
    if (steady::now() >= end) {
      p_->out_queue.clear();
      throw std::runtime_error("the program does not take input");
    }
    p_->step(poll_slice);
  }
}

void session::send_key(key k) { send(key_bytes(k)); }

bool session::wait_until(const std::function<bool()>& cond, milliseconds deadline) {
  return p_->wait_until(cond, deadline);
}

bool session::wait_for_text(int row, int col, const std::string& t, milliseconds deadline) {
  int n = static_cast<int>(count_code_points(t));
  return p_->wait_until([&] { return text(row, col, n) == t; }, deadline);
}

bool session::wait_for_row(int row, const std::string& whole_row_trimmed,
                           milliseconds deadline) {
  return p_->wait_until([&] { return row_trimmed(row) == whole_row_trimmed; }, deadline);
}

bool session::wait_for_screen_text(const std::string& t, milliseconds deadline) {
  return p_->wait_until([&] { return find(t).has_value(); }, deadline);
}

bool session::wait_exit(milliseconds deadline) {
  bool done = p_->wait_until([&] { return p_->reap(); }, deadline);
  if (done) p_->read_available();
  return done;
}

void session::pump(milliseconds for_at_most) {
  const auto start = steady::now();
  const auto end = start + for_at_most;
  auto last_output = start;
  if (p_->read_available() > 0) last_output = steady::now();
  p_->try_flush();
  for (;;) {
    auto now = steady::now();
    if (now >= end || now - last_output >= quiet_time) return;
    auto slice = std::min<steady::duration>(end - now, quiet_time - (now - last_output));
    if (p_->step(slice)) last_output = steady::now();
  }
}

int session::rows() const { return p_->nrows; }
int session::cols() const { return p_->ncols; }

std::string session::row(int r) const { return p_->cells(r, 0, p_->ncols); }

std::string session::row_trimmed(int r) const {
  std::string s = row(r);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string session::text(int r, int c, int len) const { return p_->cells(r, c, len); }

char32_t session::cell(int r, int c) const {
  p_->check_row(r);
  if (c < 0 || c >= p_->ncols)
    throw std::out_of_range("column " + std::to_string(c) + " is off the screen");
  return p_->cell_at(r, c);
}

cell_attrs session::attrs(int r, int c) const {
  p_->check_row(r);
  if (c < 0 || c >= p_->ncols)
    throw std::out_of_range("column " + std::to_string(c) + " is off the screen");
  VTermScreenCell vc;
  std::memset(&vc, 0, sizeof vc);
  cell_attrs a;
  if (!vterm_screen_get_cell(p_->scr, VTermPos{r, c}, &vc)) return a;
  a.bold = vc.attrs.bold != 0;
  a.underline = vc.attrs.underline != 0;
  a.italic = vc.attrs.italic != 0;
  a.blink = vc.attrs.blink != 0;
  a.reverse = vc.attrs.reverse != 0;
  auto colour = [](const VTermColor& col, bool is_default) {
    if (is_default) return -1;
    if (VTERM_COLOR_IS_INDEXED(&col)) return static_cast<int>(col.indexed.idx);
    return (col.rgb.red << 16) | (col.rgb.green << 8) | col.rgb.blue | 0x1000000;
  };
  a.fg = colour(vc.fg, VTERM_COLOR_IS_DEFAULT_FG(&vc.fg));
  a.bg = colour(vc.bg, VTERM_COLOR_IS_DEFAULT_BG(&vc.bg));
  return a;
}

std::optional<std::pair<int, int>> session::find(const std::string& t) const {
  for (int r = 0; r < p_->nrows; ++r) {
    std::vector<std::pair<size_t, int>> starts;
    std::string s = p_->cells(r, 0, p_->ncols, &starts);
    size_t at = s.find(t);
    if (at == std::string::npos) continue;
    for (const auto& [offset, col] : starts)
      if (offset == at) return std::make_pair(r, col);
  }
  return std::nullopt;
}

std::pair<int, int> session::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(p_->state, &pos);
  return {pos.row, pos.col};
}

bool session::cursor_visible() const { return p_->cursor_shown; }
bool session::alt_screen() const { return p_->alt; }
int session::bells() const { return p_->bell_count; }
const std::string& session::raw_output() const { return p_->raw; }

std::chrono::steady_clock::time_point session::last_change() const { return p_->changed; }

std::string session::dump() const {
  std::string out;
  char num[16];
  for (int r = 0; r < p_->nrows; ++r) {
    std::snprintf(num, sizeof num, "%2d|", r);
    out += num;
    out += row(r);
    out += "|\n";
  }
  auto [cr, cc] = cursor();
  out += "cursor at row " + std::to_string(cr) + " col " + std::to_string(cc) +
         (p_->cursor_shown ? " (shown)" : " (hidden)") + ", bells " +
         std::to_string(p_->bell_count) + ", program ";
  if (!exited())
    out += "running";
  else
    out += "exited with " + std::to_string(exit_status());
  out += "\n";
  return out;
}

bool session::exited() const { return p_->reap(); }

int session::exit_status() const {
  p_->reap();
  return p_->status;
}

pid_t session::pid() const { return p_->pid; }
int session::master_fd() const { return p_->master; }

void session::resize(int rows, int cols) {
  if (rows <= 0 || cols <= 0 || rows > 1000 || cols > 1000)
    throw std::invalid_argument("resize: bad size");
  p_->read_available();
  if (p_->master >= 0) {
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (::ioctl(p_->master, TIOCSWINSZ, &ws) != 0)
      throw std::system_error(errno, std::generic_category(), "TIOCSWINSZ");
  }
  vterm_set_size(p_->vt, rows, cols);
  p_->nrows = rows;
  p_->ncols = cols;
}

void session::close_master() {
  p_->read_available();
  p_->out_queue.clear();
  close_fd(p_->master);
}

}  // namespace screen

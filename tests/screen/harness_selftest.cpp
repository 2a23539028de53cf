// Tests of the screen-test harness itself, run against small shell programs.
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace std::chrono_literals;
using screen::key;
using screen::session;

session shell(const std::string& script, const std::vector<std::string>& env = {},
              const std::string& cwd = "") {
  return session({"/bin/sh", "-c", script}, env, cwd);
}

int open_fd_count() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

TEST(HarnessScreen, TextCursorAttributesAndEnvironment) {
  screen::temp_dir dir;
  setenv("LC_CTYPE", "en_US.UTF-8", 1);  // must not reach the program
  // Neither must a descriptor the test left open without close-on-exec.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  ASSERT_EQ(dup2(stray, 57), 57);
  close(stray);
  session s({"/bin/sh", "-c",
             "printf '\\033[2J\\033[H%s|%s|%s|%s|%s|%s|' \"$TERM\" \"$LANG\" \"$LC_ALL\" "
             "\"$LC_CTYPE\" \"$TAV_X\" \"$(stty size)\"; "
             "printf '\\033[2;1H%s' \"$(pwd)\"; "
             "printf '\\033[3;5Hhello'; "
             "printf '\\033[5;1H\\033(0qx\\033(B'; "
             "printf '\\033[6;1H\\033[7mR\\033[0mn\\033[1;31mB\\033[0m'; "
             "if [ -e /proc/$$/fd/57 ]; then printf '\\033[7;1Hleaked'; "
             "else printf '\\033[7;1Hclosed'; fi; "
             "printf '\\033[10;20H'; read x"},
            {"TAV_X=yes"}, dir.path);
  unsetenv("LC_CTYPE");
  close(57);

  ASSERT_TRUE(s.wait_until([&] { return s.cursor() == std::make_pair(9, 19); })) << s.dump();
  EXPECT_EQ(s.row_trimmed(0), "xterm|C|C||yes|25 80|") << s.dump();
  EXPECT_EQ(s.row_trimmed(1), dir.path) << s.dump();

  EXPECT_EQ(s.text(2, 4, 5), "hello");
  EXPECT_EQ(s.row_trimmed(2), "    hello");
  EXPECT_EQ(s.row(2).size(), 80u);
  EXPECT_EQ(s.cell(2, 4), U'h');
  EXPECT_EQ(s.cell(2, 3), U' ');
  EXPECT_EQ(s.cell(24, 79), U' ');
  EXPECT_EQ(s.find("hello"), std::make_optional(std::make_pair(2, 4)));
  EXPECT_FALSE(s.find("absent").has_value());
  EXPECT_THROW((void)s.row(25), std::out_of_range);

  // Line drawing through the alternate character set reads as Unicode.
  EXPECT_EQ(s.cell(4, 0), U'\u2500');
  EXPECT_EQ(s.cell(4, 1), U'\u2502');
  EXPECT_EQ(s.row_trimmed(4), "\u2500\u2502");
  EXPECT_EQ(s.find("\u2502"), std::make_optional(std::make_pair(4, 1)));

  EXPECT_TRUE(s.attrs(5, 0).reverse);
  EXPECT_FALSE(s.attrs(5, 1).reverse);
  EXPECT_EQ(s.attrs(5, 1).fg, -1);
  EXPECT_TRUE(s.attrs(5, 2).bold);
  EXPECT_EQ(s.attrs(5, 2).fg, 1);
  EXPECT_EQ(s.row_trimmed(6), "closed");

  s.send_key(key::enter);
  ASSERT_TRUE(s.wait_exit()) << s.dump();
  EXPECT_EQ(s.exit_status(), 0);
}

TEST(HarnessScreen, RepeatEndingBeforeTheLastColumnDoesNotWrap) {
  // How ncurses draws the bottom row of a box: a corner, a run of lines with
  // REP, and the last corner with autowrap off.
  session s = shell(
      "printf top; printf '\\033[25;1H\\033(0mq\\033[77b\\033[?7lj\\033[?7h\\033(B'; "
      "printf '\\033[24;1Hmq\\033[77bk\\033[2;1Hdone'; read x");
  ASSERT_TRUE(s.wait_for_text(1, 0, "done")) << s.dump();
  EXPECT_EQ(s.row_trimmed(0), "top") << s.dump();
  EXPECT_EQ(s.cell(24, 0), U'\u2514');
  EXPECT_EQ(s.cell(24, 78), U'\u2500');
  EXPECT_EQ(s.cell(24, 79), U'\u2518');
  EXPECT_EQ(s.row(23), "m" + std::string(78, 'q') + "k");
}

TEST(HarnessScreen, CountsBellsButNotOscTerminators) {
  session s = shell("printf 'one\\a\\033]0;a title\\a two\\a\\a'; printf ' done'; read x");
  ASSERT_TRUE(s.wait_for_row(0, "one two done")) << s.dump();
  EXPECT_EQ(s.bells(), 3);
  s.send("\r");
  ASSERT_TRUE(s.wait_exit()) << s.dump();
  EXPECT_EQ(s.bells(), 3);
}

TEST(HarnessScreen, AlternateScreenAndCursorVisibility) {
  session s = shell(
      "printf before; printf '\\033[?1049h\\033[2J\\033[H\\033[?25linside'; read x; "
      "printf '\\033[?1049l\\033[?25h'; read y");
  ASSERT_TRUE(s.wait_for_row(0, "inside")) << s.dump();
  EXPECT_TRUE(s.alt_screen());
  EXPECT_FALSE(s.cursor_visible());
  s.send_key(key::enter);
  ASSERT_TRUE(s.wait_for_row(0, "before")) << s.dump();
  EXPECT_FALSE(s.alt_screen());
  EXPECT_TRUE(s.cursor_visible());
}

TEST(HarnessScreen, ExitStatusAndOutputWrittenJustBeforeExit) {
  {
    // Enough output that some of it is still in the pty when the shell exits.
    session s = shell(
        "i=0; while [ $i -lt 400 ]; do echo line$i; i=$((i+1)); done; "
        "printf '\\033[H\\033[2J\\033[4;3Hbye'; exit 7");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_TRUE(s.exited());
    EXPECT_EQ(s.exit_status(), 7);
    EXPECT_EQ(s.row_trimmed(3), "  bye") << s.dump();
    EXPECT_NE(s.raw_output().find("line399\r\n"), std::string::npos);
  }
  {
    session s = shell("kill -TERM $$");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 128 + SIGTERM);
  }
}

TEST(HarnessScreen, CtrlCInterruptsWhateverTheTestDidWithSigint) {
  // The child must start with defaults even when its parent ignores and
  // blocks SIGINT.
  struct sigaction ignore {}, old_action {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &ignore, &old_action), 0);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &old_mask), 0);

  session s = shell("printf ready; read x; exit 5");

  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGINT, &old_action, nullptr);

  ASSERT_TRUE(s.wait_for_text(0, 0, "ready")) << s.dump();
  s.send_key(key::ctrl_c);
  ASSERT_TRUE(s.wait_exit()) << s.dump();
  EXPECT_EQ(s.exit_status(), 128 + SIGINT);
}

TEST(HarnessScreen, WaitingEndsAtTheDeadlineAndTheDestructorKills) {
  const int fds_before = open_fd_count();
  pid_t pid = -1;
  {
    session s = shell("stty -echo; printf ready; read x; printf done; read y");
    pid = s.pid();
    ASSERT_TRUE(s.wait_for_text(0, 0, "ready")) << s.dump();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.wait_for_text(0, 0, "never", 150ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_FALSE(s.wait_for_row(0, "read", 50ms));
    EXPECT_FALSE(s.wait_for_screen_text("never", 50ms));
    EXPECT_FALSE(s.wait_exit(50ms));
    EXPECT_FALSE(s.exited());
    EXPECT_EQ(s.exit_status(), -1);

    // The condition is looked at again even when the program writes nothing.
    int calls = 0;
    EXPECT_TRUE(s.wait_until([&] { return ++calls >= 5; }));

    // pump() returns though nothing comes; it proves nothing about what does not.
    s.pump(100ms);
    // A line sent is a barrier: "done" follows once it has been read, so a row that reads
    // "readydone" then shows that nothing came between.
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text(0, 5, "done")) << s.dump();
    EXPECT_EQ(s.row_trimmed(0), "readydone") << s.dump();
    for (int r = 1; r < s.rows(); ++r) EXPECT_EQ(s.row_trimmed(r), "") << "row " << r << "\n" << s.dump();
    EXPECT_LE(s.last_change(), std::chrono::steady_clock::now());
  }
  // Killed and reaped: the pid is gone and no descriptor is left open.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(open_fd_count(), fds_before);
}

TEST(HarnessScreen, KeysReachTheProgramAndTerminalAnswersQueries) {
  {
    session s = shell(
        "stty raw -echo; printf ready; dd bs=1 count=9 2>/dev/null | od -An -tx1; read x");
    ASSERT_TRUE(s.wait_for_text(0, 0, "ready")) << s.dump();
    s.send_key(key::up);
    s.send_key(key::nul);
    s.send_key(key::f5);
    ASSERT_TRUE(s.wait_for_screen_text("1b 4f 41 00 1b 5b 31 35 7e")) << s.dump();
  }
  {
    // ESC [ 6 n asks for the cursor position; the terminal answers ESC [ 3 ; 7 R.
    session s = shell(
        "stty raw -echo; printf '\\033[3;7H\\033[6n'; dd bs=1 count=6 2>/dev/null | od -An -c; "
        "read x");
    ASSERT_TRUE(s.wait_for_screen_text("033   [   3   ;   7   R")) << s.dump();
  }
}

TEST(HarnessScreen, ResizeAndHangup) {
  // The hangup comes while the shell waits in its last read, not while it waits for
  // stty to end. The read may return end of input a moment before SIGHUP is sent; the
  // sleep after it is there to be ended by the signal all the same.
  session s = shell("printf ready; read x; stty size; printf waiting; read y; exec sleep 30");
  ASSERT_TRUE(s.wait_for_text(0, 0, "ready")) << s.dump();
  s.resize(30, 100);
  EXPECT_EQ(s.rows(), 30);
  EXPECT_EQ(s.cols(), 100);
  EXPECT_EQ(s.row(29).size(), 100u);
  s.send_key(key::enter);
  ASSERT_TRUE(s.wait_for_row(2, "waiting")) << s.dump();
  EXPECT_EQ(s.row_trimmed(1), "30 100");

  s.close_master();
  EXPECT_EQ(s.master_fd(), -1);
  EXPECT_THROW(s.send("x"), std::logic_error);
  ASSERT_TRUE(s.wait_exit()) << s.dump();
  EXPECT_EQ(s.exit_status(), 128 + SIGHUP);
}

TEST(HarnessScreen, StartFailuresThrow) {
  try {
    session s({"/nonexistent/no-such-program"});
    FAIL() << "started a program that does not exist";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
  EXPECT_THROW(session({"/bin/true"}, {}, "/nonexistent/folder"), std::system_error);
}

TEST(HarnessFiles, TempDirFilesAndPattern) {
  std::string kept;
  {
    screen::temp_dir dir;
    kept = dir.path;
    ASSERT_TRUE(std::filesystem::is_directory(dir.path));
    EXPECT_EQ(dir.file("a.bin"), dir.path + "/a.bin");

    std::vector<unsigned char> bytes = screen::pattern_bytes(1000);
    screen::write_file(dir.file("a.bin"), bytes);
    EXPECT_TRUE(screen::file_exists(dir.file("a.bin")));
    EXPECT_EQ(screen::read_file(dir.file("a.bin")), bytes);
    screen::write_file(dir.file("a.bin"), {});
    EXPECT_TRUE(screen::read_file(dir.file("a.bin")).empty());

    EXPECT_FALSE(screen::file_exists(dir.file("missing")));
    EXPECT_THROW(screen::read_file(dir.file("missing")), std::runtime_error);
    EXPECT_THROW(screen::write_file(dir.file("no/such/folder"), bytes), std::runtime_error);
    std::filesystem::create_directory(dir.file("sub"));
    screen::write_file(dir.file("sub/b"), {1, 2, 3});

    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(bytes[1], 0x0a);
    EXPECT_EQ(bytes[255], (255 * 7 + 3) & 0xFF);
    EXPECT_EQ(bytes[256], (256 * 7 + 31 + 3) & 0xFF);
    EXPECT_NE(bytes[0], bytes[256]);
    EXPECT_EQ(screen::pattern_byte(999), bytes[999]);
    std::vector<bool> seen(256);
    for (int i = 0; i < 256; ++i) seen[bytes[i]] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(HarnessKeys, Bytes) {
  EXPECT_EQ(screen::key_bytes(key::down), "\x1bOB");
  EXPECT_EQ(screen::key_bytes(key::home), "\x1bOH");
  EXPECT_EQ(screen::key_bytes(key::end), "\x1bOF");
  EXPECT_EQ(screen::key_bytes(key::page_down), "\x1b[6~");
  EXPECT_EQ(screen::key_bytes(key::f1), "\x1bOP");
  EXPECT_EQ(screen::key_bytes(key::del), "\x1b[3~");
  EXPECT_EQ(screen::key_bytes(key::backspace), "\x7f");
  EXPECT_EQ(screen::key_bytes(key::nul), std::string(1, '\0'));
  EXPECT_EQ(screen::ctrl('x'), "\x18");
  EXPECT_EQ(screen::ctrl('E'), screen::key_bytes(key::ctrl_e));
}

}  // namespace

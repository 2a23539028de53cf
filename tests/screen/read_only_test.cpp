// -r: a file that cannot be opened for writing is looked at without any way to write to
// it. The page and the searches work; e, E and W only say that nothing can be changed;
// the program holds no descriptor open for writing on the file. A running program (its
// file busy for writing) and a file on a read-only medium are refused with the hint, and
// open with -r.
#include "tav_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace tav_test;

const std::string READ_ONLY = "Read-only: nothing can be changed";
constexpr std::uint32_t NEEDLE_AT = 0x345;  // "needle" in the file
constexpr std::uint32_t BYTES_AT = 0x9A0;   // DE AD BE EF in the file

// The access mode (O_RDONLY, O_WRONLY or O_RDWR) of every descriptor of process pid that
// is open on the file at path, from /proc/pid/fdinfo.
std::vector<int> access_modes_on(pid_t pid, const std::string& path)
{
    struct stat file {};
    if (stat(path.c_str(), &file) != 0)
        return {};
    const std::string proc = "/proc/" + std::to_string(pid);
    std::vector<int> modes;
    DIR* fds = opendir((proc + "/fd").c_str());
    if (fds == nullptr)
        return {};
    while (const dirent* e = readdir(fds)) {
        struct stat st {};
        if (e->d_name[0] == '.' || stat((proc + "/fd/" + e->d_name).c_str(), &st) != 0 ||
            st.st_dev != file.st_dev || st.st_ino != file.st_ino)
            continue;
        std::ifstream info(proc + "/fdinfo/" + e->d_name);
        for (std::string key; info >> key;) {
            if (key != "flags:")
                continue;
            std::string octal;
            info >> octal;
            modes.push_back(static_cast<int>(std::stol(octal, nullptr, 8)) & O_ACCMODE);
            break;
        }
    }
    closedir(fds);
    return modes;
}

std::string mode_names(const std::vector<int>& modes)
{
    std::string names;
    for (int m : modes)
        names += m == O_RDONLY ? " O_RDONLY" : m == O_WRONLY ? " O_WRONLY" : " O_RDWR";
    return names;
}

bytes read_only_content()
{
    bytes content = filler(0x1000);
    plant_text(content, NEEDLE_AT, "needle");
    plant(content, BYTES_AT, {0xDE, 0xAD, 0xBE, 0xEF});
    return content;
}

// A folder another user can reach, with a copy of the program and of the leak checker's
// list in it, and a file of the mode: the run is the other user's when the test runs as root.
struct others_folder {
    screen::temp_dir dir;
    std::string path = dir.file("file.bin");
    std::string skip;  // why the test cannot run here, or empty

    others_folder(const bytes& content, mode_t mode)
    {
        if (geteuid() == 0 && !reachable_by_others(dir.path)) {
            skip = "the temporary folder " + dir.path + " is out of reach for another user";
            return;
        }
        if (as_unprivileged({"x"}).empty()) {
            skip = "neither setpriv nor runuser to drop root with";
            return;
        }
        chmod(dir.path.c_str(), 0755);
        screen::write_file(path, content);
        chmod(path.c_str(), mode);
        screen::write_file(dir.file("mytav"), screen::read_file(TAV_BINARY));
        chmod(dir.file("mytav").c_str(), 0755);
        screen::write_file(dir.file("lsan.supp"), screen::read_file(std::string(TAV_SOURCE_DIR) + "/tests/lsan.supp"));
    }

    std::unique_ptr<screen::session> start(const std::vector<std::string>& options) const
    {
        std::vector<std::string> argv{"./mytav"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("file.bin");
        const std::vector<std::string> env{"LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp") +
                                           ":print_suppressions=0"};
        return std::make_unique<screen::session>(as_unprivileged(argv), env, dir.path);
    }
};

TEST(ReadOnly, LooksAtAFileItCannotWriteWithNoWayToWriteToIt)
{
    const bytes content = read_only_content();
    const others_folder f(content, 0444);
    if (!f.skip.empty())
        GTEST_SKIP() << f.skip;
    const std::string& path = f.path;
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    const auto run = f.start({"-r"});
    screen::session& s = *run;
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    EXPECT_EQ(s.text(0, 70, 10), "read-only ") << s.dump();

    auto page_at = [&](std::uint32_t pos) {
        return s.wait_until([&] {
            return at_prompt(s) && s.text(PROMPT_ROW, 55, 24) == status_text(pos) && s.text(DUMP_TOP, 0, 8) == hex8(pos);
        });
    };
    s.send("D");
    ASSERT_TRUE(page_at(0)) << s.dump();
    s.send("Fneedle\r");
    ASSERT_TRUE(page_at(NEEDLE_AT)) << s.dump();
    s.send("Hdeadbeef\r");
    ASSERT_TRUE(page_at(BYTES_AT)) << s.dump();
    const std::vector<std::string> page = page_rows(BYTES_AT, page_of(content, BYTES_AT), 256);
    for (int r = 4; r < 25; ++r)
        EXPECT_EQ(s.row(r), page[static_cast<std::size_t>(r - 4)]) << "row " << r << "\n" << s.dump();

    // Each key rings once and says so for the usual pause; the screen stays as it was.
    std::vector<std::string> shown;
    for (int r = 0; r < s.rows(); ++r)
        shown.push_back(s.row(r));
    for (const char* k : {"e", "E", "W"}) {
        SCOPED_TRACE(k);
        const int bells = s.bells();
        int attempts = 0;
        const message_case m{
            .key = k,
            .shown = [&] { return s.row_trimmed(MESSAGE_ROW) == READ_ONLY; },
            .pause = 2,
            .while_shown =
                [&] {
                    EXPECT_EQ(s.bells(), bells + attempts) << "one bell with each message";
                    for (int r = 0; r < MESSAGE_ROW; ++r)
                        EXPECT_EQ(s.row(r), shown[static_cast<std::size_t>(r)]) << "row " << r << "\n" << s.dump();
                },
        };
        EXPECT_TRUE(stays_for_the_pause(s, m, &attempts));
        ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.row_trimmed(MESSAGE_ROW).empty(); })) << s.dump();
        for (int r = 0; r < s.rows(); ++r)
            EXPECT_EQ(s.row(r), shown[static_cast<std::size_t>(r)]) << "row " << r << "\n" << s.dump();
        EXPECT_EQ(s.bells(), bells + attempts);
    }

    // The program holds the file for reading only, and by no other descriptor.
    const std::vector<int> modes = access_modes_on(s.pid(), path);
    EXPECT_EQ(modes, std::vector<int>{O_RDONLY}) << "descriptors on the file:" << mode_names(modes);

    // Behind D, read again from the file: every key before it was handled.
    s.send("D");
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.row(DUMP_TOP) == page[2]; })) << s.dump();
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(screen::read_file(path), content);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode & 07777, 0444u);
}

// The immutable flag of a file (chattr +i), which not even root may write through, set
// for the life of the object and cleared after it, so that the folder can go.
struct immutable_file {
    std::string path;
    std::string why_not;  // why the flag could not be set, or empty

    explicit immutable_file(const std::string& file) : path(file)
    {
        if (geteuid() != 0) {
            why_not = "only root can make a file immutable";
            return;
        }
        if (!set(true))
            why_not = "cannot make " + file + " immutable: " + std::strerror(errno);
    }
    ~immutable_file()
    {
        if (why_not.empty())
            (void)set(false);
    }
    immutable_file(const immutable_file&) = delete;
    immutable_file& operator=(const immutable_file&) = delete;

private:
    bool set(bool on) const
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        const int error = errno;
        if (fd >= 0)
            close(fd);
        errno = error;
        return done;
    }
};

// Without -r the refusal of a file that is readable but not writable says how to open it;
// a file that is not readable either gets the refusal alone, with -r too.
struct hint_case {
    const char* what;
    mode_t mode;
    std::vector<std::string> options;
    std::string err;          // what the terminal gets
    bool immutable = false;   // the file is made immutable: writing is not permitted
};

void PrintTo(const hint_case& c, std::ostream* os)
{
    *os << c.what;
}

class Hint : public ::testing::TestWithParam<hint_case> {};

TEST_P(Hint, FollowsTheRefusalOnlyWhenReadingWouldWork)
{
    const hint_case& c = GetParam();
    const others_folder f(bytes(300, 'h'), c.mode);
    if (!f.skip.empty())
        GTEST_SKIP() << f.skip;
    std::unique_ptr<immutable_file> flag;
    if (c.immutable) {
        flag = std::make_unique<immutable_file>(f.path);
        if (!flag->why_not.empty())
            GTEST_SKIP() << flag->why_not;
    }
    const auto s = f.start(c.options);
    ASSERT_TRUE(s->wait_exit()) << s->dump();
    EXPECT_EQ(s->exit_status(), 1);
    EXPECT_EQ(s->raw_output(), c.err);
    EXPECT_EQ(screen::read_file(f.path), bytes(300, 'h'));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Hint,
    ::testing::Values(
        hint_case{"readable", 0444, {}, "./mytav: Can't open 'file.bin': Permission denied\r\n"
                                        "./mytav: -r opens it read-only\r\n"},
        hint_case{"write_only", 0200, {}, "./mytav: Can't open 'file.bin': Permission denied\r\n"},
        hint_case{"write_only_with_r", 0200, {"-r"}, "./mytav: Can't open 'file.bin': Permission denied\r\n"},
        hint_case{"no_access_with_r", 0000, {"-r"}, "./mytav: Can't open 'file.bin': Permission denied\r\n"},
        // Writable by its mode, but immutable.
        hint_case{"immutable", 0666, {}, "./mytav: Can't open 'file.bin': Operation not permitted\r\n"
                                         "./mytav: -r opens it read-only\r\n", true}),
    [](const ::testing::TestParamInfo<hint_case>& p) { return std::string(p.param.what); });

// A file system of its own in the test's folder, made read-only once the file is on it,
// and taken away when the test ends.
struct read_only_mount {
    std::string at;
    bool mounted = false;
    std::string why_not;  // why it could not be made, or empty

    read_only_mount(const std::string& folder, const bytes& content) : at(folder)
    {
        if (geteuid() != 0) {
            why_not = "only root can mount a file system";
            return;
        }
        if (mkdir(at.c_str(), 0755) != 0 || mount("tavtest", at.c_str(), "tmpfs", 0, "size=1m") != 0) {
            why_not = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted = true;
        screen::write_file(at + "/file.bin", content);
        if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            why_not = std::string("cannot make the tmpfs read-only: ") + std::strerror(errno);
    }
    ~read_only_mount()
    {
        if (mounted)
            umount2(at.c_str(), MNT_DETACH);
    }
    read_only_mount(const read_only_mount&) = delete;
    read_only_mount& operator=(const read_only_mount&) = delete;
};

// The file `name` in folder is refused for writing with the reason and the hint, and
// opened with -r, where D shows its first bytes and q quits.
void refused_with_the_hint_then_opened_with_r(const std::string& folder, const std::string& name,
                                              const std::string& reason, const bytes& content)
{
    screen::session refused({TAV_BINARY, name}, {}, folder);
    ASSERT_TRUE(refused.wait_exit()) << refused.dump();
    EXPECT_EQ(refused.exit_status(), 1);
    const std::string program = TAV_BINARY;
    EXPECT_EQ(refused.raw_output(), program + ": Can't open '" + name + "': " + reason + "\r\n" + program +
                                        ": -r opens it read-only\r\n");

    screen::session s({TAV_BINARY, "-r", name}, {}, folder);
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    s.send("D");
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.row(DUMP_TOP) == dump_row(0, content.data(), 16); }))
        << s.dump();
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
}

TEST(ReadOnly, FileOnAReadOnlyMediumIsRefusedWithTheHintAndOpensWithR)
{
    screen::temp_dir dir;
    const bytes content = screen::pattern_bytes(300);
    const read_only_mount medium(dir.file("ro"), content);
    if (!medium.why_not.empty())
        GTEST_SKIP() << medium.why_not;

    refused_with_the_hint_then_opened_with_r(dir.path, "ro/file.bin", "Read-only file system", content);
}

// A copy of a program, running from the test's folder until the test ends.
struct running_copy {
    pid_t pid = -1;

    explicit running_copy(const std::string& path)
    {
        screen::write_file(path, screen::read_file("/bin/sleep"));
        if (chmod(path.c_str(), 0755) != 0)
            throw std::runtime_error("chmod: " + std::string(std::strerror(errno)));
        std::vector<std::string> args{path, "1000"};
        char* argv[] = {args[0].data(), args[1].data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("posix_spawn failed");
    }
    ~running_copy()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    running_copy(const running_copy&) = delete;
    running_copy& operator=(const running_copy&) = delete;

    // Whether the process runs the copy: only then is its file busy for writing.
    bool runs(const std::string& path) const
    {
        char exe[PATH_MAX];
        const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe);
        return n > 0 && std::string(exe, static_cast<std::size_t>(n)) == path;
    }
};

// Waits until cond() holds, looking every few milliseconds, for at most the deadline.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds deadline = WAIT)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        (void)poll(nullptr, 0, 5);
    }
    return true;
}

TEST(ReadOnly, RunningProgramIsRefusedWithTheHintAndOpensWithR)
{
    screen::temp_dir dir;
    const std::string path = dir.file("busy");
    running_copy busy(path);
    ASSERT_TRUE(eventually([&] { return busy.runs(path); })) << "the copy never ran";

    const bytes elf = screen::read_file(path);
    refused_with_the_hint_then_opened_with_r(dir.path, "busy", "Text file busy", elf);
    EXPECT_EQ(screen::read_file(path), elf);
}

// The first losetup of the usual places, or empty.
std::string losetup_path()
{
    for (const char* p : {"/usr/sbin/losetup", "/sbin/losetup", "/usr/bin/losetup"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

// A loop device over an image file, set read-only when asked, and detached when the test
// ends however it ends.
struct loop_device {
    std::string path;     // /dev/loopN once attached
    std::string why_not;  // why there is none, or empty

    loop_device(const std::string& image, bool read_only)
    {
        const std::string losetup = losetup_path();
        if (geteuid() != 0) {
            why_not = "only root can attach a loop device";
            return;
        }
        if (losetup.empty() || access("/dev/loop-control", F_OK) != 0) {
            why_not = losetup.empty() ? "no losetup" : "no /dev/loop-control";
            return;
        }
        const std::string cmd = losetup + (read_only ? " -r" : "") + " -f --show '" + image + "' 2>&1";
        std::FILE* out = popen(cmd.c_str(), "r");
        if (out == nullptr) {
            why_not = "cannot run losetup";
            return;
        }
        char line[256] = {};
        const bool got = std::fgets(line, sizeof line, out) != nullptr;
        const int status = pclose(out);
        std::string answer = got ? line : "";
        if (!answer.empty() && answer.back() == '\n')
            answer.pop_back();
        if (status != 0 || answer.rfind("/dev/", 0) != 0) {
            why_not = "losetup failed: " + answer;
            return;
        }
        path = answer;
    }
    ~loop_device()
    {
        if (!path.empty())
            (void)std::system((losetup_path() + " -d " + path).c_str());
    }
    loop_device(const loop_device&) = delete;
    loop_device& operator=(const loop_device&) = delete;
};

// A block device whose read-only flag is set opens as -r opens it, without -r, and one
// that is not opens for writing: the banner, the program's descriptor and e tell which.
struct device_case {
    const char* what;
    bool read_only;
    std::string banner;
    int access;
};

void PrintTo(const device_case& c, std::ostream* os)
{
    *os << c.what;
}

class BlockDevice : public ::testing::TestWithParam<device_case> {};

TEST_P(BlockDevice, OpensForReadingOnlyWhenItsReadOnlyFlagIsSet)
{
    const device_case& c = GetParam();
    screen::temp_dir dir;
    const std::string image = dir.file("disk.img");
    bytes content = filler(0x10000);
    plant_text(content, 0, "LOOPMARK");
    screen::write_file(image, content);
    const loop_device dev(image, c.read_only);
    if (!dev.why_not.empty())
        GTEST_SKIP() << dev.why_not;

    screen::session s({TAV_BINARY, dev.path}, {}, dir.path);
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s); })) << s.dump();
    const int len = static_cast<int>(c.banner.size());
    EXPECT_EQ(s.text(0, 79 - len, len + 1), c.banner + " ") << s.dump();
    const std::vector<int> modes = access_modes_on(s.pid(), dev.path);
    EXPECT_EQ(modes, std::vector<int>{c.access}) << "descriptors on the device:" << mode_names(modes);
    s.send("D");
    ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.row(DUMP_TOP) == dump_row(0, content.data(), 16); }))
        << s.dump();
    if (c.read_only) {
        s.send("e");
        ASSERT_TRUE(s.wait_for_row(MESSAGE_ROW, READ_ONLY)) << s.dump();
        EXPECT_EQ(s.bells(), 1);
        ASSERT_TRUE(s.wait_until([&] { return at_prompt(s) && s.row_trimmed(MESSAGE_ROW).empty(); })) << s.dump();
        EXPECT_EQ(s.row(DUMP_TOP), dump_row(0, content.data(), 16)) << s.dump();
    }
    s.send("q");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);

    // Its size is known, as a regular file's is: a base at its end is refused.
    screen::session past({TAV_BINARY, "-b", "10000", dev.path}, {}, dir.path);
    ASSERT_TRUE(past.wait_exit()) << past.dump();
    EXPECT_EQ(past.exit_status(), 1);
    EXPECT_EQ(past.raw_output(), std::string(TAV_BINARY) + ": base 10000 is past the end of '" + dev.path +
                                     "', which ends at 10000\r\n");
    EXPECT_EQ(screen::read_file(image), content);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, BlockDevice,
    ::testing::Values(device_case{"read_only_flag", true, "read-only", O_RDONLY},
                      device_case{"writable", false, "by the TAV developers", O_RDWR}),
    [](const ::testing::TestParamInfo<device_case>& p) { return std::string(p.param.what); });

}  // namespace

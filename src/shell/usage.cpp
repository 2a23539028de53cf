#include "shell/usage.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifndef TAV_VERSION
#error "TAV_VERSION must be defined by the build: the project's version"
#endif

// The options, one line each under the usage lines, and where they may stand.
constexpr const char* OPTION_SUMMARY =
    "  -r, --read-only     open the file for reading only: e, E and W change nothing\n"
    "  -b, --base=OFFSET   open at the hex file offset OFFSET and never go before it\n"
    "Options may come before or after the file name; -- ends them.\n";

// The keys at the prompt and in the editors, short enough that the whole answer, usage
// and option lines included, fits a terminal of 80 x 25.
constexpr const char* KEY_SUMMARY =
    "A full-screen patch editor: shows the file a page of 256 bytes at a time as\n"
    "hex and characters, and overwrites bytes in place. The file never grows or\n"
    "shrinks, and nothing reaches it until W.\n"
    "\n"
    "Keys at the prompt (upper and lower case alike, but e and E differ):\n"
    "  D       show the page at the current position, read again from the file\n"
    "  + - N P move the page forward or back: 32 bytes (+ -) or 256 (N P)\n"
    "  S       set the position: a hex offset from the start or -b, a sign allowed\n"
    "  F /     find a text from the current position on\n"
    "  H       find bytes typed as hex digits, from one byte after the position\n"
    "  e       edit the characters of the page: type to overwrite\n"
    "  E       edit the page in hex: two digits a byte\n"
    "  W       write the bytes changed on the page back to the file, in place\n"
    "  ?       the help screen; any key returns\n"
    "  Q       quit; changes not written with W are lost\n"
    "An empty line at F or H searches for the last text again.\n"
    "In the editors the arrows move the cursor and Ctrl-E ends; changed bytes\n"
    "not yet written stand out. Ctrl-Z stops tav, fg brings it back. More in tav(1).\n";

void put_shown(const char* text, std::FILE* out)
{
    (void)std::fputs(shown_text(text).c_str(), out);
}

// Into a pipe whose reader is gone the write fails with EPIPE, and the message and the
// status tell, rather than SIGPIPE ending the program without a word.
static void let_a_closed_pipe_fail_the_write()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
}

// Says why the answer did not reach standard output, in the words of other tools.
static int write_error(const char* program, int error)
{
    put_shown(program, stderr);
    (void)std::fprintf(stderr, ": write error: %s\n", std::strerror(error));
    return 1;
}

// The answer is only given once it has reached the output; otherwise the status says so.
static int finish_output(const char* program)
{
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return 0;
    return write_error(program, errno);
}

int print_help(const char* program, bool output_open)
{
    if (!output_open)
        return write_error(program, EBADF);
    let_a_closed_pipe_fail_the_write();
    (void)std::fputs("Usage: ", stdout);
    put_shown(program, stdout);
    (void)std::fputs(" filename\n  or:  ", stdout);
    put_shown(program, stdout);
    (void)std::fputs(" --help | --version\n", stdout);
    (void)std::fputs(OPTION_SUMMARY, stdout);
    (void)std::fputs("\n", stdout);
    (void)std::fputs(KEY_SUMMARY, stdout);
    return finish_output(program);
}

int print_version(const char* program, bool output_open)
{
    if (!output_open)
        return write_error(program, EBADF);
    let_a_closed_pipe_fail_the_write();
    (void)std::printf("tav %s\n", TAV_VERSION);
    return finish_output(program);
}

// The least a per-page position display needs, for comparison with tav's searches:
// pages 257 - n bytes apart through the file, and for each one the status digits
// that changed since the page before, sent to the terminal behind a cursor move the
// way a curses program sends them, then one 256-byte read at the page's position.
// It ends at the first read that delivers no bytes, as a search that finds nothing does.
//
// Usage: bench_baseline FILE N   (N: length of the searched text, 1 to 256)

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int PAGE_SIZE = 256;
constexpr int STATUS_ROW = 3;       // 1-based terminal row of the prompt row
constexpr int DIGITS_COL = 72;      // 1-based column of the first status digit (55 + 16 + 1)
constexpr char LABEL[] = "Rel. Position : ";

bool put_all(const char* text, std::size_t len)
{
    while (len > 0) {
        ssize_t put = write(STDOUT_FILENO, text, len);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        text += put;
        len -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        (void)std::fprintf(stderr, "Usage: %s file n\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        (void)std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 2;
    }
    long n = std::strtol(argv[2], nullptr, 10);
    if (n < 1 || n > PAGE_SIZE) {
        (void)std::fprintf(stderr, "%s: n must be 1 to %d\n", argv[0], PAGE_SIZE);
        return 2;
    }
    const long step = PAGE_SIZE + 1 - n;

    // The label and the first digits go out once in full, as the first status does.
    char shown[9] = "";
    char out[64];
    int len = std::snprintf(out, sizeof out, "\033[%d;%dH%s", STATUS_ROW, DIGITS_COL - 16, LABEL);
    if (!put_all(out, static_cast<std::size_t>(len)))
        return 1;

    unsigned char page[PAGE_SIZE];
    for (long pos = 0; pos <= 0x7FFFFFFF; pos += step) {
        char digits[9];
        (void)std::snprintf(digits, sizeof digits, "%08lX", static_cast<unsigned long>(pos));
        int first = 0;
        while (first < 8 && digits[first] == shown[first])
            ++first;
        if (first < 8) {
            len = std::snprintf(out, sizeof out, "\033[%d;%dH%s", STATUS_ROW, DIGITS_COL + first,
                                digits + first);
            if (!put_all(out, static_cast<std::size_t>(len)))
                return 1;
            std::memcpy(shown, digits, sizeof shown);
        }
        ssize_t got = pread(fd, page, PAGE_SIZE, pos);
        if (got <= 0)
            break;
    }
    (void)close(fd);
    return 0;
}

// The physical limit of a search here, for comparison with tav's searches: one pass
// through the file in reads of 1 MiB, each block searched with memmem (the blocks overlap
// by n - 1 bytes, so nothing across a block end is missed), and nothing else: no display,
// no terminal. It stops at the first match.
//
// Usage: bench_limit FILE HEX   (HEX: the searched bytes as pairs of hex digits)
//        bench_limit FILE         (the reads alone, no search: the floor under the limit)
// Exit status: 0 when the bytes are not in the file, 3 when they are, 2 on a usage error.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t BLOCK = 1 << 20;  // bytes per read
// A read lands at the same offset in a page of memory as in a page of the file: where the
// destination runs a few bytes ahead of the source in their pages (a vector's buffer from
// malloc is 16 bytes into its page), the kernel copies the page cache some four times
// slower, and the limit would be no limit.
constexpr std::size_t READ_ALIGN = 4096;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        (void)std::fprintf(stderr, "Usage: %s file [hex]\n", argv[0]);
        return 2;
    }
    const bool search = argc == 3;
    std::string hex = search ? argv[2] : "00";
    std::vector<unsigned char> needle;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
        int hi = hex_value(hex[k]);
        int lo = hex_value(hex[k + 1]);
        if (hi < 0 || lo < 0)
            break;
        needle.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    if (needle.empty() || needle.size() * 2 != hex.size()) {
        (void)std::fprintf(stderr, "%s: hex must be pairs of hex digits\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        (void)std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 2;
    }
    const std::size_t keep = needle.size() - 1;
    if (keep >= READ_ALIGN) {
        (void)std::fprintf(stderr, "%s: at most %zu bytes to search for\n", argv[0], READ_ALIGN);
        return 2;
    }
    auto* buf = static_cast<unsigned char*>(std::aligned_alloc(READ_ALIGN, 2 * READ_ALIGN + BLOCK));
    if (buf == nullptr)
        return 2;
    unsigned char* data = buf + READ_ALIGN;  // the bytes held: the last keep of the block before
    std::size_t held = 0;
    off_t pos = 0;
    for (;;) {
        unsigned char* at = buf + READ_ALIGN + static_cast<std::size_t>(pos) % READ_ALIGN;
        std::memmove(at - held, data, held);
        data = at - held;
        ssize_t got = pread(fd, at, BLOCK, pos);
        if (got <= 0)
            break;
        held += static_cast<std::size_t>(got);
        pos += got;
        if (search && memmem(data, held, needle.data(), needle.size()) != nullptr)
            return 3;
        std::size_t carry = held < keep ? held : keep;
        std::memmove(data, data + held - carry, carry);
        held = carry;
    }
    std::free(buf);
    (void)close(fd);
    return 0;
}

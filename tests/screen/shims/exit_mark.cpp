// Tells the program's own way out from the signal thread's forced end, for the screen
// tests: loaded into tav with LD_PRELOAD, it makes the file TAV_TEST_EXIT_MARK names when
// the process ends through exit (the end after Q, or after an ending signal that the main
// line acted on), and not when it ends through _exit (the thread's end once the main line
// had no more time) or is killed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Runs as the process's libraries are unloaded at exit; _exit unloads nothing.
__attribute__((destructor)) void mark_the_exit()
{
    const char* mark = std::getenv("TAV_TEST_EXIT_MARK");
    if (mark == nullptr || *mark == '\0')
        return;
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

}  // namespace

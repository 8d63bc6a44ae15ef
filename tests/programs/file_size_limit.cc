// Runs a program with a limit on the size of the files it writes, and with
// SIGXFSZ ignored (which stays so across exec), so that a write past the
// limit fails as a write on a full disk does:
//   file_size_limit BYTES PROGRAM [ARGUMENTS...]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: file_size_limit BYTES PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const rlim_t limit = std::strtoull(argv[1], nullptr, 10);
    const rlimit both{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &both) != 0) return 126;
    std::signal(SIGXFSZ, SIG_IGN);
    execv(argv[2], argv + 2);
    return 127;
}

// Runs a program under conditions that the end-to-end tests cannot set up
// from outside once it runs; both stay in force across exec:
//   run_limited [--file-size BYTES] [--ignore-xfsz] [--block-hangup] PROGRAM [ARGUMENTS...]
// --file-size limits the size of the files it writes; the program itself
// must then keep SIGXFSZ from killing it. --ignore-xfsz ignores SIGXFSZ
// beforehand, so that a write past the limit fails as a write on a full disk
// does whatever the program does.
// --block-hangup blocks SIGHUP, so that a closed terminal shows only in the
// failing reads.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int next = 1;
    for (; next < argc && std::strncmp(argv[next], "--", 2) == 0; ++next) {
        if (std::strcmp(argv[next], "--file-size") == 0 && next + 1 < argc) {
            const rlim_t limit = std::strtoull(argv[++next], nullptr, 10);
            const rlimit both{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &both) != 0) return 126;
        } else if (std::strcmp(argv[next], "--ignore-xfsz") == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
        } else if (std::strcmp(argv[next], "--block-hangup") == 0) {
            sigset_t hangup;
            sigemptyset(&hangup);
            sigaddset(&hangup, SIGHUP);
            sigprocmask(SIG_BLOCK, &hangup, nullptr);
        } else {
            break;
        }
    }
    if (next >= argc) {
        std::fprintf(stderr,
                     "usage: run_limited [--file-size BYTES] [--ignore-xfsz] [--block-hangup] "
                     "PROGRAM [ARGS...]\n");
        return 2;
    }
    execv(argv[next], argv + next);
    return 127;
}

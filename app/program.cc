#include "app/program.h"

#include <cstdio>
#include <cstring>

namespace foliator {

namespace {

constexpr const char* help_text =
    "Usage: foliator\n"
    "Splits a paginated text file into an odd-page file and an even-page file\n"
    "for printing on both sides of the paper. A page ends at a form feed.\n"
    "The program asks for the three file names; type QUIT to leave.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

} // namespace

int program_main(int argc, char** argv) {
    if (argc > 1) {
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
            std::printf("foliator %s\n", FOLIATOR_VERSION);
            return 0;
        }
        std::fprintf(stderr, "usage: foliator [--help | --version]\n");
        return 2;
    }
    return 0;
}

} // namespace foliator

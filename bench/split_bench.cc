// Splits a file the way the program does and reports how long the split took,
// from the opens to the last close, on a screen that is kept in memory only.
//   split_bench generate FILE BYTES [PAGE]  writes text pages of about 3,000
//                                           bytes, or of PAGE bytes each (1:
//                                           form feeds only)
//   split_bench split DIR [ODD EVEN]        splits DIR/in.txt into odd.txt and
//                                           even.txt, or into ODD and EVEN

#include "app/one_split.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace foliator;

// `page_length` 0: pages of 2,000 to 4,000 bytes; otherwise pages of exactly
// that many bytes, the form feed included.
int generate(const char* path, long long bytes, std::size_t page_length) {
    std::mt19937 random(1);
    std::ofstream out(path, std::ios::binary);
    std::string page;
    long long written = 0;
    while (written < bytes) {
        page.clear();
        const std::size_t length = page_length ? page_length - 1 : 2000 + random() % 2000;
        while (page.size() < length) {
            std::size_t line = 20 + random() % 60;
            for (std::size_t i = 0; i < line; ++i)
                page += random() % 6 == 0 ? ' ' : static_cast<char>('a' + random() % 26);
            page += "\r\n";
        }
        page.resize(length);
        page += '\f';
        out.write(page.data(), static_cast<std::streamsize>(page.size()));
        written += static_cast<long long>(page.size());
    }
    return out ? 0 : 1;
}

int split(const char* directory, const char* odd, const char* even) {
    std::filesystem::current_path(directory);
    auto start = std::chrono::steady_clock::now();
    const QuietSplit split = split_quietly(SplitFiles{"in.txt", odd, even});
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!split.failures.empty()) {
        std::fprintf(stderr, "split failed with error %d on %s\n", split.failures[0].code,
                     split.failures[0].name.c_str());
        return 1;
    }
    if (split.status != 0) return split.status;
    std::printf("%.3f\n", took.count());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && (argc == 4 || argc == 5))
        return generate(argv[2], std::atoll(argv[3]),
                        argc == 5 ? static_cast<std::size_t>(std::atoll(argv[4])) : 0);
    if (mode == "split" && argc == 3) return split(argv[2], "ODD.TXT", "EVEN.TXT");
    if (mode == "split" && argc == 5) return split(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: split_bench generate FILE BYTES [PAGE] | split DIR [ODD EVEN]\n");
    return 2;
}

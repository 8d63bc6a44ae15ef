// The yardstick for the split: one thread, reads of 1 MiB, memchr for the
// form feeds and a buffer of 1 MiB per output, written when full.
//   plain_split IN ODD EVEN
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t block = 1 << 20;
char input[block], kept[2][block];
size_t used[2];
int out[2];

bool flush(int i) {
    for (size_t done = 0; done < used[i];) {
        const ssize_t n = write(out[i], kept[i] + done, used[i] - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    used[i] = 0;
    return true;
}

bool put(int i, const char* p, size_t n) {
    while (n > 0) {
        if (used[i] == block && !flush(i)) return false;
        const size_t take = n < block - used[i] ? n : block - used[i];
        std::memcpy(kept[i] + used[i], p, take);
        used[i] += take, p += take, n -= take;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int in = open(argv[1], O_RDONLY);
    out[0] = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    out[1] = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out[0] < 0 || out[1] < 0) return 1;
    int page = 0;
    for (ssize_t n; (n = read(in, input, block)) != 0;) {
        if (n < 0) return 1;
        for (const char *p = input, *end = input + n; p < end;) {
            const char* feed = static_cast<const char*>(std::memchr(p, '\f', end - p));
            const char* stop = feed ? feed + 1 : end;
            if (!put(page, p, stop - p)) return 1;
            if (feed) page ^= 1;
            p = stop;
        }
    }
    return flush(0) && flush(1) ? 0 : 1;
}

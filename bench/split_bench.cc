// Splits a file the way the program does and reports how long the split took,
// from the opens to the last close, on a screen that is kept in memory only.
//   split_bench generate FILE BYTES   writes text pages of about 3,000 bytes
//   split_bench split DIR             splits DIR/in.txt into odd.txt, even.txt

#include "app/page_router.h"
#include "console/text_screen.h"
#include "platform/process/std_streams.h"
#include "platform/terminal/screen_view.h"
#include "runtime/file_channels.h"
#include "runtime/run_time_error.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace foliator;

struct ConsoleStreams : StdStreams {
    bool input_is_console() const override { return true; }
    bool output_is_console() const override { return true; }
    void write_output(std::span<const std::uint8_t>) override {}
    int read_input_byte() override { return end_of_input; }
};

int generate(const char* path, long long bytes) {
    std::mt19937 random(1);
    std::ofstream out(path, std::ios::binary);
    std::string page;
    long long written = 0;
    while (written < bytes) {
        page.clear();
        std::size_t length = 2000 + random() % 2000;
        while (page.size() < length) {
            std::size_t line = 20 + random() % 60;
            for (std::size_t i = 0; i < line; ++i)
                page += random() % 6 == 0 ? ' ' : static_cast<char>('a' + random() % 26);
            page += "\r\n";
        }
        page += '\f';
        out.write(page.data(), static_cast<std::streamsize>(page.size()));
        written += static_cast<long long>(page.size());
    }
    return out ? 0 : 1;
}

int split(const char* directory) {
    std::filesystem::current_path(directory);
    ScreenView view;
    ConsoleStreams streams;
    TextScreen screen(view, streams);
    screen.start();
    ChannelTable channels;
    SplitState state;
    state.odd_name = "ODD.TXT";
    state.even_name = "EVEN.TXT";
    try {
        auto start = std::chrono::steady_clock::now();
        open_channel(channels, "in.txt", 1);
        open_channel(channels, "ODD.TXT", 2);
        open_channel(channels, "EVEN.TXT", 3);
        route_pages(state, channels, screen, [](Location) {});
        close_all_channels(channels);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
        return 0;
    } catch (const RunTimeError& error) {
        std::fprintf(stderr, "split failed with error %d\n", error.code);
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) return generate(argv[2], std::atoll(argv[3]));
    if (mode == "split" && argc == 3) return split(argv[2]);
    std::fprintf(stderr, "usage: split_bench generate FILE BYTES | split DIR\n");
    return 2;
}

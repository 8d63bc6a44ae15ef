#include "app/program.h"

#include "app/main_loop.h"
#include "console/keyboard_input.h"
#include "console/text_screen.h"
#include "console/tone_output.h"
#include "platform/audio_out.h"
#include "platform/host_console.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace foliator {

namespace {

constexpr const char* help_text =
    "Usage: foliator [--help | --version]\n"
    "\n"
    "Splits a paginated text file into an odd-page file and an even-page file\n"
    "for printing on both sides of the paper. A page ends at a form feed, which\n"
    "stays with the page it ends. The program asks for the input file name and\n"
    "the two output file names; type QUIT as the input name to leave.\n"
    "With standard input redirected it reads the answers from there, e.g.\n"
    "  printf 'report.txt\\nodd.txt\\neven.txt\\nn' | foliator > log.txt\n"
    "\n"
    "Exit status: 0 orderly end, 1 after an error report, 130 after Ctrl-C,\n"
    "128+N when signal N ended it, 2 for a bad argument.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "See foliator(1) for the dialogue, the editing keys and the file names.\n";

int run() {
    auto console = HostConsole::open();
    TextScreen screen(console->view(), console->streams());
    ChannelTable channels;
    const HostWait waits = console->waits();
    ToneGenerator tones(make_audio_out(), waits);
    LineInput input(screen, console->keys(), console->streams());
    Lifecycle frame(FrameServices{screen, console->keys(), console->streams(), [waits] {
                                      waits.pause_until(HostWait::Clock::now() +
                                                        std::chrono::milliseconds(200));
                                  }});

    screen.set_bell_wait([&tones] { tones.wait_while_playing(); });
    // Bytes written to the terminal as a file land on the program's screen
    // rather than behind its back.
    channels.set_console_sink([&screen](std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) screen.print_char(b);
    });
    channels.host().set_wait_redraw([&screen] { screen.flush(); });
    channels.host().wait_through(waits);
    frame.slots().channel_close = [&channels] { close_all_channels(channels); };
    frame.slots().tone_start = [&tones] { tones.start_slot(); };
    frame.slots().tone_close = [&tones] { tones.close_slot(); };

    MainLoop loop(MainLoopParts{screen, input, channels, tones, frame});
    return frame.run_program([&loop] { loop.run(); });
}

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
    return run();
}

} // namespace foliator

#include "app/program.h"

#include "app/main_loop.h"
#include "app/print_command.h"
#include "console/lifecycle_screen.h"
#include "console/line_input.h"
#include "console/text_screen.h"
#include "console/tone_generator.h"
#include "platform/audio/audio_out.h"
#include "platform/process/std_descriptors.h"
#include "platform/terminal/host_console.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace foliator {

namespace {

constexpr const char* help_text =
    "Usage: foliator [--help | --version]\n"
    "  or:  foliator --print [-d PRINTER] [-o NAME=VALUE]... [--raw] [--reverse]\n"
    "                        [--charset SET] FILE\n"
    "\n"
    "Splits a paginated text file into an odd-page file and an even-page file\n"
    "for printing on both sides of the paper. A page ends at a form feed, which\n"
    "stays with the page it ends. The program asks for the input file name and\n"
    "the two output file names; type QUIT as the input name to leave.\n"
    "With standard input redirected it reads the answers from there, e.g.\n"
    "  printf 'report.txt\\nodd.txt\\neven.txt\\nn' | foliator > log.txt\n"
    "\n"
    "--print prints FILE on both sides of the paper through CUPS: the odd pages,\n"
    "then, once you have turned the printed stack over and pressed Enter, the\n"
    "even pages, every page on a sheet of its own. -d and -o as for lp; --raw\n"
    "sends the bytes unchanged, --reverse the even pages last first, --charset\n"
    "names the text's character set (else UTF-8, or code page 437).\n"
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
    ToneGenerator tones(make_audio_out(waits), waits);
    LineInput input(screen, console->keys(), console->streams());
    Lifecycle lifecycle(LifecycleServices{
        lifecycle_screen(screen), console->keys(), console->streams(),
        [waits] { waits.pause_until(HostWait::Clock::now() + std::chrono::milliseconds(200)); }});

    screen.set_bell_wait([&tones] { tones.wait_while_playing(); });
    // Bytes written to the terminal as a file land on the program's screen
    // rather than behind its back.
    channels.set_console_sink(
        [&screen](std::span<const std::uint8_t> bytes) { screen.print_bytes(bytes); });
    channels.host().set_wait_redraw([&screen] { screen.flush(); });
    channels.host().wait_through(waits);
    lifecycle.slots().channel_close = [&channels] { close_all_channels(channels); };
    lifecycle.slots().tone_start = [&tones] { tones.start_slot(); };
    lifecycle.slots().tone_close = [&tones] { tones.close_slot(); };

    MainLoop loop(MainLoopParts{screen, input, channels, tones, lifecycle});
    return lifecycle.run_program([&loop] { loop.run(); });
}

// The text of --help or --version; a text that did not reach standard
// output (a full disk, a closed pipe) is a failure, not a success.
int print_text_and_exit(const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return exit_normal;
    const int error = errno;
    std::fprintf(stderr, "foliator: write error: %s\n",
                 error != 0 ? std::strerror(error) : "output failed");
    return exit_error;
}

int bad_argument(const char* argument) {
    if (argument[0] == '-')
        std::fprintf(stderr, "foliator: unrecognized option '%s'\n", argument);
    else
        std::fprintf(stderr, "foliator: extra operand '%s'\n", argument);
    std::fputs("Try 'foliator --help' for more information.\n", stderr);
    return 2;
}

} // namespace

int program_main(int argc, char** argv) {
    // Before anything opens a descriptor of its own.
    open_missing_standard_descriptors();
    if (argc > 1 && std::strcmp(argv[1], "--print") == 0)
        return print_command(std::vector<std::string>(argv + 2, argv + argc));
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0;
        const bool version = std::strcmp(argv[1], "--version") == 0;
        if (!help && !version) return bad_argument(argv[1]);
        if (argc > 2) return bad_argument(argv[2]);
        return print_text_and_exit(help ? std::string(help_text)
                                        : std::string("foliator ") + FOLIATOR_VERSION + "\n");
    }
    return run();
}

} // namespace foliator

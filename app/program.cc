#include "app/program.h"

#include "app/command_line.h"
#include "app/main_loop.h"
#include "app/print_command.h"
#include "app/split_command.h"
#include "console/dialogue_ends.h"
#include "console/line_input.h"
#include "console/text_screen.h"
#include "console/tone_generator.h"
#include "platform/audio/audio_out.h"
#include "platform/host_failure.h"
#include "platform/printing/print_service.h"
#include "platform/process/host_signals.h"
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

constexpr const char* version_text =
    "foliator " FOLIATOR_VERSION "\n"
    "Copyright (C) 2027 the FOLIATOR developers.\n"
    "License: MIT <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr const char* help_text =
    "Usage: foliator [--help | --version]\n"
    "  or:  foliator INPUT ODD EVEN\n"
    "  or:  foliator --print [-d PRINTER] [-o NAME=VALUE]... [--charset SET]\n"
    "                        [--raw] [--reverse] [--manual] [--side odd|even]\n"
    "                        [--pages LIST] [--sheets-per-round N] FILE\n"
    "\n"
    "Splits a paginated text file into an odd-page file and an even-page file\n"
    "for printing on both sides of the paper. A page ends at a form feed, which\n"
    "stays with the page it ends. Without arguments the program asks for the\n"
    "input file name and the two output file names; type QUIT as the input name\n"
    "to leave. With standard input redirected it reads the answers from it:\n"
    "  printf 'report.txt\\nodd.txt\\neven.txt\\nn' | foliator > log.txt\n"
    "\n"
    "With three file names it splits INPUT into ODD and EVEN at once, with no\n"
    "dialogue: the names are paths as the shell gives them, the outputs are made\n"
    "when missing, and nothing is shown unless something fails, which is told in\n"
    "one line on standard error. A missing INPUT is an error and makes nothing;\n"
    "INPUT - is standard input.\n"
    "  foliator report.txt odd.txt even.txt\n"
    "\n"
    "--print prints FILE on both sides of the paper through CUPS: the odd pages,\n"
    "then, once you have turned the printed stack over and pressed Enter, the\n"
    "even pages, every page on a sheet of its own. -d and -o as for lp; --raw\n"
    "sends the bytes unchanged, --reverse the even pages last first, --charset\n"
    "names the text's character set (else UTF-8, the locale's one-byte set, or\n"
    "code page 437). --side prints one half only, --pages LIST (as 1-4,9) those\n"
    "pages only, --sheets-per-round N prints in rounds of N sheets, --manual asks\n"
    "for two passes on a printer that prints both sides itself. FILE - is\n"
    "standard input.\n"
    "\n"
    "Exit status: 0 orderly end, 1 after an error report, 130 after Ctrl-C,\n"
    "128+N when signal N ended it, 2 for a bad argument.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "See foliator(1) for the dialogue, the editing keys and the file names.\n";

// The dialogue from its start to its end, with the console put back; the
// errno of a redirected standard output that failed comes out in
// `output_error`.
int run_dialogue(HostSignals& signals, int& output_error) {
    auto console = HostConsole::open(signals);
    TextScreen screen(console->view(), console->streams());
    ChannelTable channels;
    const HostWait waits = console->waits();
    ToneGenerator tones(make_audio_out(waits), waits);
    LineInput input(screen, console->keys(), console->streams(), &signals);
    DialogueEnds ends(screen, console->keys(), console->streams(), [waits] {
        waits.pause_until(HostWait::Clock::now() + std::chrono::milliseconds(200));
    });
    Lifecycle lifecycle(ends, &signals);

    screen.set_bell_wait([&tones] { tones.wait_while_playing(); });
    // A device that keeps the split waiting: the screen shows how far it got,
    // redirected output included, however long the device takes.
    // Batch use's answers and log are the program's own while it runs.
    channels.host().hold_standard_streams();
    channels.host().wait_through(HostWait(&signals, [&screen] {
        screen.flush();
        return std::optional<HostWait::Clock::time_point>();
    }));
    lifecycle.slots().channel_close = [&channels] { close_all_channels(channels); };
    lifecycle.slots().tone_start = [&tones] { tones.start_slot(); };
    lifecycle.slots().tone_close = [&tones] { tones.close_slot(); };

    MainLoop loop(MainLoopParts{screen, input, channels, tones, lifecycle, &signals});
    const int status = lifecycle.run_program([&loop] { loop.run(); });
    console->streams().flush_output();
    output_error = console->streams().output_error();
    return status;
}

// A log that did not reach a redirected standard output is no orderly end:
// told on standard error once the terminal is back.
int run(HostSignals& signals) {
    int output_error = 0;
    int status = run_dialogue(signals, output_error);
    if (output_error != 0) {
        const std::string line =
            "foliator: standard output: " + host_error_text(output_error) + "\n";
        std::fputs(line.c_str(), stderr);
        if (status == exit_normal) status = exit_error;
    }
    return status;
}

// The text of --help or --version; a text that did not reach standard
// output (a full disk, a closed pipe) is a failure, not a success.
int print_text_and_exit(const std::string& text) {
    // Cleared so that a value found after a failure does not stem from an earlier call; if it is
    // still zero then, the message falls back to "output failed".
    errno = 0;
    // fputs may do no more than fill the buffer, so a full disk can first show in fflush; both
    // have to succeed.
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return exit_normal;
    const int error = errno;
    std::fprintf(stderr, "foliator: write error: %s\n",
                 error != 0 ? std::strerror(error) : "output failed");
    return exit_error;
}

int usage_error(const std::string& line) {
    std::fprintf(stderr, "foliator: %s\n", line.c_str());
    std::fputs("Try 'foliator --help' for more information.\n", stderr);
    return 2;
}

} // namespace

int program_main(int argc, char** argv) {
    // Before anything opens a descriptor of its own.
    open_missing_standard_descriptors();
    CommandLine line;
    try {
        line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const PrintError& error) {
        // The print mode's failure line, as print_command gives it.
        std::fprintf(stderr, "foliator: %s\n", error.message.c_str());
        return 1;
    }
    if (!line.error.empty()) return usage_error(line.error);
    switch (line.mode) {
    case CommandMode::help:
        return print_text_and_exit(help_text);
    case CommandMode::version:
        return print_text_and_exit(version_text);
    case CommandMode::print:
        return print_command(line.print);
    case CommandMode::split: {
        // Caught before anything else starts, so that a signal at any later
        // point still ends through the closing steps.
        HostSignals signals;
        return split_command(line.files[0], line.files[1], line.files[2], signals);
    }
    case CommandMode::dialogue:
        break;
    }
    HostSignals signals;
    return run(signals);
}

} // namespace foliator

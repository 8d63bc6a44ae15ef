// The program's lifecycle on the real console, with a main routine chosen by the
// first argument, for the end-to-end tests:
//   print        prints three lines and ends normally
//   end          ends normally without showing anything
//   error N      prints a line, then raises error N
//   key-error N  waits for a key, then raises error N
//   break        echoes typed keys until Ctrl-C, then breaks
//   wait         shows every key pressed until a signal ends it
//   crash KIND   hides the cursor, then crashes: segv (a real fault on a page
//                that cannot be read), abort, or bus, fpe, ill (raised)
#include "console/dialogue_ends.h"
#include "console/text_screen.h"
#include "platform/process/host_signals.h"
#include "platform/terminal/host_console.h"
#include "platform/terminal/key_source.h"
#include "runtime/lifecycle.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <sys/resource.h>

using namespace foliator;

namespace {

constexpr Location demo_location{0x0D2C, 0x01A7};

Key next_key_or_end(KeySource& keys, const SignalWatch& signals) {
    auto key = keys.next_key();
    if (!key) check_ending_signal(&signals);
    if (!key) end_program();
    return *key;
}

std::function<void()> routine(const std::string& name, const std::string& number,
                              TextScreen& screen, KeySource& keys, const SignalWatch& signals,
                              Lifecycle& lifecycle) {
    const int code = std::atoi(number.c_str());
    if (name == "print")
        return [&] {
            screen.clear_screen();
            screen.print_text("first line", true);
            screen.print_text("second line", true);
            screen.print_text("third", false);
            end_program();
        };
    if (name == "end") return [] { end_program(); };
    if (name == "error")
        return [&, code] {
            screen.clear_screen();
            screen.print_text("before the error", true);
            lifecycle.note_call(demo_location);
            raise_error(code);
        };
    if (name == "key-error")
        return [&, code] {
            screen.clear_screen();
            screen.print_text("press a key", true);
            screen.flush();
            next_key_or_end(keys, signals);
            lifecycle.note_call(demo_location);
            raise_error(code);
        };
    if (name == "break")
        return [&] {
            screen.clear_screen();
            screen.print_text("Name? ", false);
            for (;;) {
                screen.flush();
                Key key = next_key_or_end(keys, signals);
                if (key == Key::ctrl_break() || key == Key::character(3)) break_program();
                if (key.kind == Key::Kind::character) screen.print_char(key.code);
            }
        };
    if (name == "wait")
        return [&] {
            screen.clear_screen();
            screen.print_text("waiting", true);
            for (;;) {
                screen.flush();
                Key key = next_key_or_end(keys, signals);
                screen.print_text("key " + std::to_string(key.code), true);
            }
        };
    if (name == "crash")
        return [&, number] {
            screen.clear_screen();
            screen.print_text("crashing", true);
            screen.hide_cursor();
            screen.flush();
            // No core file from a crash that is meant.
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (number == "segv") {
                void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                (void)*static_cast<volatile char*>(page);
            } else if (number == "abort") {
                std::abort();
            } else if (number == "bus") {
                raise(SIGBUS);
            } else if (number == "fpe") {
                raise(SIGFPE);
            } else if (number == "ill") {
                raise(SIGILL);
            }
            end_program();
        };
    return {};
}

} // namespace

int main(int argc, char** argv) {
    std::string name = argc > 1 ? argv[1] : "";
    std::string number = argc > 2 ? argv[2] : "0";

    HostSignals signals;
    auto console = HostConsole::open(signals);
    TextScreen screen(console->view(), console->streams());
    DialogueEnds ends(screen, console->keys(), console->streams(),
                      [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    Lifecycle lifecycle(ends, &signals);
    auto main_routine = routine(name, number, screen, console->keys(), signals, lifecycle);
    if (!main_routine) return 2;
    return lifecycle.run_program(main_routine);
}

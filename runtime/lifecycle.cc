#include "runtime/lifecycle.h"

#include "platform/process/host_signals.h"
#include "platform/process/std_streams.h"
#include "platform/terminal/key_source.h"
#include "runtime/error_texts.h"

#include <cstdio>
#include <new>
#include <string>

namespace foliator {

namespace {

constexpr std::string_view module_name = "FOLIATOR";
constexpr std::string_view key_wait_text = "Hit any key to return to system";
constexpr std::string_view break_text = "*Break*";
// last_error after a break: not an error number, but it asks for the key wait.
constexpr int break_marker = -1;

std::string hex4(std::uint16_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

} // namespace

void end_program() { throw ProgramEnd{ProgramEnd::Kind::normal, 0}; }
void break_program() { throw ProgramEnd{ProgramEnd::Kind::brk, 0}; }
void end_by_signal(int signal) { throw ProgramEnd{ProgramEnd::Kind::signal, signal}; }

void check_ending_signal() {
    if (int signal = pending_ending_signal()) end_by_signal(signal);
}

int Lifecycle::run_program(const std::function<void()>& main_routine) {
    auto& screen = services_.screen;
    int status = exit_normal;
    try {
        // The ending signals are caught before anything else starts, so that
        // a signal at any later point still ends through the closing steps.
        install_ending_signal_handlers();
        screen.start();
        if (slots_.tone_start) slots_.tone_start();
        main_routine();
        last_error_ = 0;
    } catch (const RunTimeError& error) {
        report(error.code);
        status = exit_error;
    } catch (const std::bad_alloc&) {
        report(err::out_of_memory);
        status = exit_error;
    } catch (const ProgramEnd& end) {
        switch (end.kind) {
        case ProgramEnd::Kind::normal:
            last_error_ = 0;
            break;
        case ProgramEnd::Kind::brk:
            services_.keys.discard_typed();
            last_error_ = break_marker;
            screen.print_bytes(break_text);
            status = exit_break;
            break;
        case ProgramEnd::Kind::signal:
            // Ended from outside: close everything, but nobody waits for a key.
            last_error_ = 0;
            status = 128 + end.signal;
            break;
        }
    }
    return shut_down(status);
}

void Lifecycle::report(int code) {
    auto& screen = services_.screen;
    last_error_ = code;
    screen.new_line();
    std::string line(error_text(code));
    line += " in ";
    line += "module ";
    line += module_name;
    line += " at address ";
    line += hex4(location_.segment) + ":" + hex4(location_.offset);
    screen.print_bytes(line);
    screen.new_line();
}

int Lifecycle::shut_down(int status) {
    for (;;) {
        try {
            if (slots_.channel_close) slots_.channel_close();
            break;
        } catch (const RunTimeError& error) {
            // The failing channel is gone from the table; close the others.
            report(error.code);
            status = exit_error;
        }
    }
    if (slots_.tone_close) slots_.tone_close();
    if (last_error_ != 0 && services_.streams.input_is_console() &&
        services_.streams.output_is_console()) {
        if (!wait_for_return_key()) status = 128 + pending_ending_signal();
    }
    services_.screen.finish();
    restore_signal_handlers();
    return status;
}

bool Lifecycle::wait_for_return_key() {
    auto& screen = services_.screen;
    screen.new_line();
    screen.print_bytes(key_wait_text);
    screen.flush();
    services_.pause();
    services_.keys.discard_typed();
    bool got_key = services_.keys.next_key().has_value();
    screen.new_line();
    return got_key;
}

} // namespace foliator

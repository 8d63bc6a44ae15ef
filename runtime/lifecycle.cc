#include "runtime/lifecycle.h"

#include "platform/process/host_signals.h"
#include "platform/process/host_wait.h"
#include "runtime/error_texts.h"

#include <cstdio>
#include <new>
#include <string>

namespace foliator {

namespace {

constexpr std::string_view module_name = "FOLIATOR";
// last_error after a break: not an error number, but it asks for the key wait.
constexpr int break_marker = -1;

// Four digits and the closing null fill the buffer exactly, as 16 bits never need more: 0x1A gives
// "001A".
std::string hex4(std::uint16_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

} // namespace

std::string error_report_line(int code, Location location) {
    std::string line(error_text(code));
    line += " in ";
    line += "module ";
    line += module_name;
    line += " at address ";
    line += hex4(location.segment) + ":" + hex4(location.offset);
    return line;
}

void end_program() { throw ProgramEnd{ProgramEnd::Kind::normal, 0}; }
void break_program() { throw ProgramEnd{ProgramEnd::Kind::brk, 0}; }
void end_by_signal(int signal) { throw ProgramEnd{ProgramEnd::Kind::signal, signal}; }

void check_ending_signal(const SignalWatch* signals) {
    // Without a watch the signal counts as 0, which means none is pending, and the call returns.
    if (int signal = signals != nullptr ? signals->pending_ending_signal() : 0)
        end_by_signal(signal);
}

void check_ending_signal(const HostWait& waits) {
    if (int signal = waits.ending_signal()) end_by_signal(signal);
}

int Lifecycle::run_program(const std::function<void()>& main_routine) {
    int status = exit_normal;
    try {
        // The start steps lie inside the try, so a run-time error in them is reported and the
        // closing steps still run.
        front_.start();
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
            last_error_ = break_marker;
            front_.report_break();
            status = exit_break;
            break;
        case ProgramEnd::Kind::signal:
            // Ended from outside: close everything, but nobody waits for a key.
            last_error_ = 0;
            // The shell's convention for death by a signal: SIGTERM, 15, gives 143.
            status = 128 + end.signal;
            break;
        }
    }
    return shut_down(status);
}

void Lifecycle::report(int code) {
    last_error_ = code;
    front_.report_error(code, location_);
}

int Lifecycle::shut_down(int status) {
    for (;;) {
        try {
            if (slots_.channel_close) slots_.channel_close();
            break;
        } catch (const RunTimeError& error) {
            // The failing channel is gone from the table; close the others.
            // A run has one report: after an error was told, a close that
            // fails as well (often the same output again) adds nothing.
            if (last_error_ <= 0) report(error.code);
            status = exit_error;
        }
    }
    if (slots_.tone_close) slots_.tone_close();
    if (last_error_ != 0 && !front_.wait_after_failure())
        status = 128 + (signals_ != nullptr ? signals_->pending_ending_signal() : 0);
    front_.finish();
    return status;
}

} // namespace foliator

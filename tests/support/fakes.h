#pragma once

#include "platform/process/host_signals.h"
#include "platform/process/std_streams.h"
#include "platform/terminal/key_source.h"
#include "platform/terminal/screen_view.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace foliator::testing {

// Standard streams that are the console unless told otherwise; a redirected
// output collects its bytes, a redirected input is read from a string.
class FakeStreams : public StdStreams {
public:
    bool input_console = true;
    bool output_console = true;
    std::string output;
    std::string input;
    std::size_t input_read = 0;

    bool input_is_console() const override { return input_console; }
    bool output_is_console() const override { return output_console; }
    void write_output(std::span<const std::uint8_t> bytes) override {
        output.append(bytes.begin(), bytes.end());
    }
    // Characters that code page 437 lacks, in UTF-8, for the '?' of
    // `input` at these indexes.
    std::map<std::size_t, std::string> foreign;
    int read_input_byte() override {
        last_foreign = {};
        if (input_read >= input.size()) return end_of_input;
        if (const auto at = foreign.find(input_read); at != foreign.end())
            last_foreign = at->second;
        return static_cast<unsigned char>(input[input_read++]);
    }
    std::string_view foreign_character() const override { return last_foreign; }

private:
    std::string_view last_foreign;
};

// Signals that no handler records: a test sets the ending signal itself.
// Nothing here for a wait to poll, and no terminal to hand over.
class FakeSignals : public SignalWatch {
public:
    int ending = 0;

    int pending_ending_signal() const override { return ending; }
    int ending_fd() const override { return -1; }
    void record_hang_up() override {
        if (ending == 0) ending = SIGHUP;
    }
    void take_terminal(int, const termios&, const termios&, const std::string&) override {}
    void release_terminal() override {}
    bool take_redraw_request() override { return false; }
    int terminal_event_fd() const override { return -1; }
    void drain_terminal_events() override {}
};

// Keys handed out in the order given. Waiting with no key left is a test
// error, reported as a signal so the program under test ends.
class ScriptedKeys : public KeySource {
public:
    std::deque<Key> keys;
    // Keys that only arrive once the typed-ahead keys have been discarded.
    std::deque<Key> after_discard;
    int release_at_discard = 1; // which discard lets them in
    int discards = 0;

    void type(const std::string& bytes) {
        for (unsigned char c : bytes) keys.push_back(Key::character(c));
    }
    void press(Key key) { keys.push_back(key); }

    bool key_waiting() override { return !keys.empty(); }
    std::optional<Key> next_key() override {
        if (keys.empty()) return std::nullopt;
        Key k = keys.front();
        keys.pop_front();
        return k;
    }
    void discard_typed() override {
        keys.clear();
        if (++discards == release_at_discard) {
            keys = std::move(after_discard);
            after_discard.clear();
        }
    }
};

// A view that remembers how often it was asked to draw and ring.
class CountingView : public ScreenView {
public:
    int flushes = 0;
    int bells = 0;
    bool started = false;
    bool finished = false;
    void start() override { started = true; }
    void finish(const ScreenFrame&) override { finished = true; }
    void flush(const ScreenFrame&) override { ++flushes; }
    void bell() override { ++bells; }
};

// The text of one screen row (1-based), cells as bytes.
std::string row_text(const ScreenFrame& frame, int row);

} // namespace foliator::testing

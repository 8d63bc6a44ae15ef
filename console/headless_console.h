#pragma once

#include "console/text_screen.h"
#include "platform/process/std_streams.h"
#include "platform/terminal/key_source.h"
#include "platform/terminal/screen_view.h"

namespace foliator {

// The console of a front end that shows nothing: the screen is kept in memory
// only, no byte reaches the host's streams, and no key is ever typed. The
// command line, the benchmark and the fuzz check run the split on it, so the
// router draws its progress rows exactly as in the dialogue, unseen.
class HeadlessConsole {
public:
    HeadlessConsole() : screen_(view_, streams_) {}
    HeadlessConsole(const HeadlessConsole&) = delete;
    HeadlessConsole& operator=(const HeadlessConsole&) = delete;

    TextScreen& screen() { return screen_; }
    KeySource& keys() { return keys_; }
    StdStreams& streams() { return streams_; }

private:
    // Both streams count as the console, so printed text lands on the grid.
    struct QuietStreams : StdStreams {
        bool input_is_console() const override { return true; }
        bool output_is_console() const override { return true; }
        void write_output(std::span<const std::uint8_t>) override {}
        int read_input_byte() override { return end_of_input; }
    };
    struct NoKeys : KeySource {
        bool key_waiting() override { return false; }
        std::optional<Key> next_key() override { return std::nullopt; }
        void discard_typed() override {}
    };

    // Nothing is ever drawn, so the router need not draw what nobody sees.
    struct UnseenView : ScreenView {
        bool draws_on_change() const override { return false; }
    };

    UnseenView view_;
    QuietStreams streams_;
    NoKeys keys_;
    TextScreen screen_;
};

} // namespace foliator

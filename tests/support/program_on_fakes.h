#pragma once

#include "console/dialogue_ends.h"
#include "console/line_input.h"
#include "console/text_screen.h"
#include "console/tone_generator.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"
#include "support/fakes.h"
#include "support/instant_audio.h"

#include <functional>
#include <string>
#include <utility>

namespace foliator::testing {

// A view that can fail: the change or flush counted `fail_at` (from 1) raises
// `failure`, as a console operation that fails under a call would. Counting
// alone when fail_at is 0. `on_change` sees every picture, for a change to
// the host at a given point of the dialogue.
class FailingView : public CountingView {
public:
    int events = 0;
    int fail_at = 0;
    int failure = 0;
    std::function<void(const ScreenFrame&)> on_change;
    void changed(const ScreenFrame& frame) override {
        if (on_change) on_change(frame);
        count();
    }
    void flush(const ScreenFrame& frame) override {
        CountingView::flush(frame);
        count();
    }

private:
    void count() {
        if (++events == fail_at) raise_error(failure);
    }
};

// Streams whose redirected input runs a step once its last byte has been
// taken, for a change to the host between two steps of the dialogue.
class HookedStreams : public FakeStreams {
public:
    std::function<void()> after_last_byte;
    int read_input_byte() override {
        const int byte = FakeStreams::read_input_byte();
        if (input_read == input.size() && after_last_byte)
            std::exchange(after_last_byte, nullptr)();
        return byte;
    }
};

// The whole program wired as its main function wires it, on fakes: a grid
// for the screen, scripted keys or a redirected input, notes that play out at
// once, and the real channels on the host's files.
struct ProgramOnFakes {
    FailingView view;
    HookedStreams streams;
    ScriptedKeys keys;
    InstantAudio::Log audio;
    TextScreen screen{view, streams};
    ChannelTable channels;
    ToneGenerator tones{std::make_unique<InstantAudio>(audio)};
    FakeSignals signals;
    LineInput input{screen, keys, streams, &signals};
    DialogueEnds ends{screen, keys, streams};
    Lifecycle lifecycle{ends, &signals};

    // Runs the dialogue until it ends; the exit status.
    int run();
    std::string row(int r) const { return row_text(screen.frame(), r); }
    // The report line of a run-time error, without the spaces after it, or
    // "" when no row holds one.
    std::string report_line() const;
};

} // namespace foliator::testing

#pragma once

#include "runtime/lifecycle.h"

#include <functional>

namespace foliator {

class KeySource;
class StdStreams;
class TextScreen;

// The dialogue's ends on its screen: the report line of an error at the
// cursor, "*Break*" right after the typed line, and the wait for a key when
// standard input and output are both the console.
class DialogueEnds : public LifecycleFront {
public:
    // `pause` stands for the pause before the key wait; tests make it instant.
    DialogueEnds(
        TextScreen& screen, KeySource& keys, StdStreams& streams,
        std::function<void()> pause = [] {});

    void start() override;
    void finish() override;
    void report_error(int code, Location location) override;
    void report_break() override;
    bool wait_after_failure() override;

private:
    TextScreen& screen_;
    KeySource& keys_;
    StdStreams& streams_;
    std::function<void()> pause_;
};

} // namespace foliator

/*
 * Puts the dialogue's start and finish, its error and break reports and its closing key wait on
 * the text screen, discarding typed keys where earlier typing must not count.
 */
#include "console/dialogue_ends.h"

#include "console/text_screen.h"
#include "platform/process/std_streams.h"
#include "platform/terminal/key_source.h"

#include <string_view>
#include <utility>

namespace foliator {

namespace {

constexpr std::string_view key_wait_text = "Hit any key to return to system";
constexpr std::string_view break_text = "*Break*";

} // namespace

DialogueEnds::DialogueEnds(TextScreen& screen, KeySource& keys, StdStreams& streams,
                           std::function<void()> pause)
    : screen_(screen), keys_(keys), streams_(streams), pause_(std::move(pause)) {}

void DialogueEnds::start() { screen_.start(); }

void DialogueEnds::finish() { screen_.finish(); }

void DialogueEnds::report_error(int code, Location location) {
    screen_.new_line();
    screen_.print_bytes(error_report_line(code, location));
    screen_.new_line();
}

void DialogueEnds::report_break() {
    keys_.discard_typed();
    screen_.print_bytes(break_text);
}

bool DialogueEnds::wait_after_failure() {
    // Nobody sits at a redirected stream to press the key.
    if (!streams_.input_is_console() || !streams_.output_is_console()) return true;
    screen_.new_line();
    screen_.print_bytes(key_wait_text);
    // The prompt has to be on the terminal before the pause and the wait begin.
    screen_.flush();
    pause_();
    // Keys typed before or during the pause must not answer the prompt.
    keys_.discard_typed();
    // The result is false when the key source gives no key.
    const bool got_key = keys_.next_key().has_value();
    screen_.new_line();
    return got_key;
}

} // namespace foliator

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace foliator {

class TextScreen;
class KeySource;
class StdStreams;
class SignalWatch;

// The keyboard side of the console: typed lines and single keys, from the
// keyboard or from a redirected standard input. A wait that `signals` (none:
// a run that no signal ends) cut short ends the program by that signal.
class LineInput {
public:
    LineInput(TextScreen& screen, KeySource& keys, StdStreams& streams, const SignalWatch* signals)
        : screen_(screen), keys_(keys), streams_(streams), signals_(signals) {}

    // Flag bits of input_line.
    static constexpr int no_question_mark = 1;
    static constexpr int no_new_line = 2;

    // Shows the prompt (and "? "), lets the user edit a line and returns it
    // as one string item, asking again with "Redo from start" until the line
    // holds a single item. Raises 62 at the end of a redirected input; a
    // Ctrl-C or Ctrl-Break stops the program.
    std::string input_line(std::string_view prompt, int flags = 0);
    // The last line of input_line as the user's UTF-8 text, when a redirected
    // answer held a character that code page 437 lacks (the line has '?' for
    // it); empty otherwise, and when editing in the answer lost track of it.
    const std::string& line_as_text() const { return line_as_text_; }

    // The next key without waiting: empty when none is waiting, one byte for
    // a character key, 0 and the scan code for an extended key. From a
    // redirected input, the next byte; the program ends at its end.
    std::string poll_key();
    // What poll_key would give once a key is there, blocking until then
    // rather than polling in a loop.
    std::string wait_key();

private:
    std::string edit(bool show_line);
    std::string take_key(bool wait);

    TextScreen& screen_;
    KeySource& keys_;
    StdStreams& streams_;
    const SignalWatch* signals_;
    // The last byte taken from a redirected input ended a line with CR, so a
    // LF right after it belongs to the same line end.
    bool after_carriage_return_ = false;
    // The last byte taken from a redirected input was a key's answer; a line
    // end right after it closes that answer's line.
    bool after_answer_ = false;
    // What each '?' of the redirected line being read stood for: itself, or
    // a character that code page 437 lacks, in UTF-8.
    std::vector<std::string> question_marks_;
    std::string line_as_text_;
};

} // namespace foliator

#include "console/line_input.h"

#include "console/line_editor.h"
#include "console/line_parse.h"
#include "console/text_screen.h"
#include "platform/process/host_signals.h"
#include "platform/process/std_streams.h"
#include "platform/terminal/key_source.h"
#include "platform/text/cp437.h"
#include "runtime/lifecycle.h"

#include <algorithm>

namespace foliator {

namespace {

// Byte 253 never reaches the program from the keyboard.
constexpr std::uint8_t dropped_byte = 253;

bool is_dropped(Key key) { return key.kind == Key::Kind::character && key.code == dropped_byte; }

// A wait came back without a key or a byte: a signal from outside ended it.
[[noreturn]] void end_by_pending_signal(const SignalWatch* signals) {
    end_by_signal(signals != nullptr ? signals->pending_ending_signal() : 0);
}

// The keyboard waits with nothing pending on the terminal and the cursor shown.
class KeyboardKeys : public EditKeys {
public:
    KeyboardKeys(TextScreen& screen, KeySource& keys, const SignalWatch* signals)
        : screen_(screen), keys_(keys), signals_(signals) {}

    bool key_waiting() override { return keys_.key_waiting(); }

    Key next_key(CursorShape shape) override {
        screen_.show_cursor(shape);
        screen_.flush();
        for (;;) {
            std::optional<Key> key = keys_.next_key();
            if (!key) end_by_pending_signal(signals_);
            if (is_dropped(*key)) continue;
            screen_.hide_cursor();
            return *key;
        }
    }

private:
    TextScreen& screen_;
    KeySource& keys_;
    const SignalWatch* signals_;
};

// Bytes of a redirected input act as character keys. A line ends with CR,
// LF or CR LF, as host text files have it.
// The line end right after a one-byte answer (the "y" line of a batch file)
// belongs to that answer, not to the next line typed.
class RedirectedKeys : public EditKeys {
public:
    RedirectedKeys(TextScreen& screen, StdStreams& streams, const SignalWatch* signals,
                   bool& after_carriage_return, bool& after_answer,
                   std::vector<std::string>& question_marks)
        : screen_(screen), streams_(streams), signals_(signals),
          after_carriage_return_(after_carriage_return), after_answer_(after_answer),
          question_marks_(question_marks) {}

    bool key_waiting() override { return true; }

    Key next_key(CursorShape) override {
        screen_.flush();
        for (;;) {
            int byte = streams_.read_input_byte();
            if (byte == StdStreams::end_of_input) raise_error(err::input_past_end);
            if (byte == StdStreams::interrupted) end_by_pending_signal(signals_);
            const bool line_end_pair = byte == '\n' && after_carriage_return_;
            const bool answer_line_end = after_answer_ && (byte == '\n' || byte == '\r');
            after_carriage_return_ = byte == '\r';
            after_answer_ = false;
            if (line_end_pair || answer_line_end) continue;
            if (byte == '?') {
                const std::string_view foreign = streams_.foreign_character();
                question_marks_.emplace_back(foreign.empty() ? "?" : foreign);
            }
            return Key::character(static_cast<std::uint8_t>(byte == '\n' ? '\r' : byte));
        }
    }

private:
    TextScreen& screen_;
    StdStreams& streams_;
    const SignalWatch* signals_;
    bool& after_carriage_return_;
    bool& after_answer_;
    std::vector<std::string>& question_marks_;
};

// The item as the user's text: each '?' as what it stood for, the rest from
// code page 437. Empty where no '?' stood for another character, or where
// the line's and the item's marks no longer match those read.
std::string as_text(std::string_view line, std::string_view item,
                    const std::vector<std::string>& question_marks) {
    const auto marks = static_cast<std::size_t>(std::count(line.begin(), line.end(), '?'));
    const bool foreign = std::any_of(question_marks.begin(), question_marks.end(),
                                     [](const std::string& mark) { return mark != "?"; });
    if (!foreign || marks != question_marks.size() ||
        static_cast<std::size_t>(std::count(item.begin(), item.end(), '?')) != marks)
        return {};
    std::string text;
    std::size_t next = 0;
    for (char c : item)
        text += c == '?' ? question_marks[next++] : utf8_from_cp437(std::string_view(&c, 1));
    return text;
}

} // namespace

std::string LineInput::edit(bool show_line) {
    if (streams_.input_is_console()) {
        KeyboardKeys keys(screen_, keys_, signals_);
        return edit_line(screen_, keys, show_line);
    }
    RedirectedKeys keys(screen_, streams_, signals_, after_carriage_return_, after_answer_,
                        question_marks_);
    return edit_line(screen_, keys, show_line);
}

std::string LineInput::input_line(std::string_view prompt, int flags) {
    const bool to_output = screen_.output_redirected();
    // With both streams redirected there is nobody to show the typing to.
    const bool show_line = streams_.input_is_console() || !to_output;
    for (;;) {
        screen_.print_bytes(prompt);
        if (!(flags & no_question_mark)) screen_.print_bytes("? ");
        question_marks_.clear();
        line_as_text_.clear();
        std::string line = edit(show_line);
        if (to_output) screen_.write_redirected(line);
        if (!(flags & no_new_line)) {
            screen_.new_line();
            if (to_output) screen_.screen_new_line();
        }
        if (std::optional<std::string> item = parse_string_item(line)) {
            line_as_text_ = as_text(line, *item, question_marks_);
            return *item;
        }
        screen_.new_line();
        screen_.print_bytes("Redo from start");
        screen_.new_line();
    }
}

std::string LineInput::poll_key() { return take_key(false); }

std::string LineInput::wait_key() { return take_key(true); }

std::string LineInput::take_key(bool wait) {
    if (!streams_.input_is_console()) {
        screen_.flush();
        for (;;) {
            int byte = streams_.read_input_byte();
            if (byte == StdStreams::end_of_input) end_program();
            if (byte == StdStreams::interrupted) end_by_pending_signal(signals_);
            // The LF of the CR LF that ended the last typed line is no key.
            const bool line_end_pair = byte == '\n' && after_carriage_return_;
            after_carriage_return_ = false;
            if (line_end_pair) continue;
            after_answer_ = byte != '\n' && byte != '\r';
            return std::string(1, static_cast<char>(byte));
        }
    }
    for (;;) {
        if (!keys_.key_waiting()) {
            // Let the caller see a signal and a drawn screen.
            check_ending_signal(signals_);
            screen_.flush();
            if (!wait) return {};
        }
        std::optional<Key> key = keys_.next_key();
        if (!key) end_by_pending_signal(signals_);
        switch (key->kind) {
        case Key::Kind::ctrl_break:
            continue;
        case Key::Kind::character:
            if (is_dropped(*key)) continue;
            return std::string(1, static_cast<char>(key->code));
        case Key::Kind::extended:
            return std::string{'\0', static_cast<char>(key->code)};
        }
    }
}

} // namespace foliator

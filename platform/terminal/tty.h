#pragma once

#include "platform/terminal/terminal_view.h"

#include <string>
#include <termios.h>

namespace foliator {

class SignalWatch;

// The terminal the program runs on: drawn on through one descriptor, keys
// read from another (or none). While taken over it does not echo; when the
// program reads its keys it is in raw mode besides: no line editing, no
// signals from keys, Enter as 13. With no keys to read, its signal keys
// (Ctrl-C, Ctrl-\, Ctrl-Z) keep their usual meaning. The standard error
// stream, when it goes to this terminal, is pointed away from it so that no
// library writes behind the grid.
class Tty : public TerminalDevice {
public:
    // Descriptors marked owned are closed with the Tty; an input of -1 means
    // that nothing reads keys from this terminal. While taken over, the
    // terminal's signals (stop, continue, resize, a crash) go through
    // `signals`; without them the terminal has none.
    Tty(int output_fd, bool owns_output, int input_fd, bool owns_input,
        SignalWatch* signals = nullptr);
    ~Tty() override;
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    int output_fd() const { return output_fd_; }
    int input_fd() const { return input_fd_; }
    // The terminal's erase character, which is typed as Backspace; -1 if none.
    int erase_character() const;
    // Keys typed before the terminal was taken over, as the keys they were:
    // the line mode turned their Enter into a line feed, which is Enter again.
    std::string take_typed_ahead();

    void write(std::string_view bytes) override;
    TerminalSize size() override;
    void take_over(const std::string& on_stop) override;
    void give_back() override;
    bool take_redraw_request() override;

private:
    void keep_typed_ahead();

    int output_fd_;
    bool owns_output_;
    int input_fd_;
    bool owns_input_;
    SignalWatch* signals_;
    bool have_modes_ = false;
    termios found_{};
    bool taken_ = false;
    int saved_stderr_ = -1;
    bool broken_ = false;
    std::string typed_ahead_;
};

} // namespace foliator

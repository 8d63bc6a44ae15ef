#include "platform/terminal/host_console.h"

#include "platform/process/host_streams.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_view.h"
#include "platform/terminal/tty.h"

#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace foliator {

namespace {

// No terminal at all: the grid lives in memory only, and no change is ever
// drawn.
class DetachedView final : public ScreenView {
public:
    bool draws_on_change() const override { return false; }
};

class NoKeys final : public KeySource {
public:
    bool key_waiting() override { return false; }
    std::optional<Key> next_key() override { return std::nullopt; }
    void discard_typed() override {}
};

class TerminalConsole final : public HostConsole {
public:
    explicit TerminalConsole(SignalWatch& signals) : waits_(&signals) {
        // The locale's character set is what keys, cells and answers are in.
        std::setlocale(LC_CTYPE, "");
        const LocaleCharset charset = LocaleCharset::of_locale();
        streams_.read_answers_as_text(charset);
        streams_.wait_through(waits_);
        tty_ = open_terminal(signals);
        if (!tty_) {
            view_ = std::make_unique<DetachedView>();
            keys_ = std::make_unique<NoKeys>();
            return;
        }
        TerminalCaps caps = load_terminal_caps(nullptr, tty_->output_fd(), charset);
        if (colours_declined(std::getenv("NO_COLOR"))) caps.drop_colours();
        KeyDecoder::Options options;
        options.charset = charset;
        options.erase_character = tty_->erase_character();
        options.escape_delay = escape_delay_from_environment();
        options.terminal_keys = caps.keys;
        view_ = std::make_unique<TerminalView>(*tty_, std::move(caps));
        waits_ = HostWait(&signals, [view = view_.get()] {
            view->keep_current();
            return view->draw_due();
        });
        streams_.wait_through(waits_);
        if (tty_->input_fd() >= 0) {
            auto keys = std::make_unique<TerminalKeys>(tty_->input_fd(), KeyDecoder(options),
                                                       waits_, &signals);
            keys->read_first([tty = tty_.get()] { return tty->take_typed_ahead(); });
            keys_ = std::move(keys);
        } else {
            keys_ = std::make_unique<NoKeys>();
        }
    }

    ~TerminalConsole() override {
        // The view gives the terminal back before the terminal goes.
        keys_.reset();
        view_.reset();
    }

    ScreenView& view() override { return *view_; }
    KeySource& keys() override { return *keys_; }
    StdStreams& streams() override { return streams_; }
    HostWait waits() override { return waits_; }

private:
    // The screen is the terminal on standard output, or else the controlling
    // terminal; keys come from standard input when it is a terminal. With
    // standard input redirected nothing reads the keyboard.
    static std::unique_ptr<Tty> open_terminal(SignalWatch& signals) {
        int output = STDOUT_FILENO;
        bool owns_output = false;
        const int input = isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
        if (!isatty(output)) {
            output = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (output < 0) return nullptr;
            // A batch job in the background (`foliator < answers > log &`)
            // leaves the terminal to the foreground: taking it over would stop
            // the job, and drawing would write over the foreground's work.
            if (input < 0 && tcgetpgrp(output) != getpgrp()) {
                ::close(output);
                return nullptr;
            }
            owns_output = true;
        }
        return std::make_unique<Tty>(output, owns_output, input, false, &signals);
    }

    HostStreams streams_;
    HostWait waits_;
    std::unique_ptr<Tty> tty_;
    std::unique_ptr<ScreenView> view_;
    std::unique_ptr<KeySource> keys_;
};

} // namespace

std::unique_ptr<HostConsole> HostConsole::open(SignalWatch& signals) {
    return std::make_unique<TerminalConsole>(signals);
}

} // namespace foliator

#pragma once

#include "platform/key_decoder.h"
#include "platform/key_source.h"

#include <deque>
#include <functional>

namespace foliator {

// Keys read from a terminal (or anything else that delivers its bytes, such
// as a pipe in tests). A wait blocks in poll() until a key, the end of a lone
// Esc's delay, or a signal that ends the program.
class TerminalKeys : public KeySource {
public:
    TerminalKeys(int fd, KeyDecoder decoder);

    bool key_waiting() override;
    std::optional<Key> next_key() override;
    void discard_typed() override;

    // Called when the terminal asks to be redrawn while a key is awaited.
    void on_redraw_request(std::function<void()> repaint) { repaint_ = std::move(repaint); }

private:
    // Reads what the terminal has, without waiting; false when it has nothing.
    bool read_some();
    void add(const std::vector<Key>& keys);
    void hang_up();

    int fd_;
    KeyDecoder decoder_;
    std::deque<Key> keys_;
    std::function<void()> repaint_;
    bool hung_up_ = false;
};

} // namespace foliator

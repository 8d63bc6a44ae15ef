#pragma once

#include "platform/process/host_wait.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_source.h"

#include <deque>

namespace foliator {

// Keys read from a terminal (or anything else that delivers its bytes, such
// as a pipe in tests). A wait blocks until a key, the end of a lone Esc's
// delay, or a signal that ends the program.
class TerminalKeys : public KeySource {
public:
    // A terminal that goes away is told to `signals`, which ends the program.
    TerminalKeys(int fd, KeyDecoder decoder, HostWait waits = {}, SignalWatch* signals = nullptr);

    bool key_waiting() override;
    std::optional<Key> next_key() override;
    void discard_typed() override;

private:
    // Reads what the terminal has, without waiting; false when it has nothing.
    bool read_some();
    void add(const std::vector<Key>& keys);
    void hang_up();

    int fd_;
    KeyDecoder decoder_;
    HostWait waits_;
    SignalWatch* signals_;
    std::deque<Key> keys_;
    bool hung_up_ = false;
};

} // namespace foliator

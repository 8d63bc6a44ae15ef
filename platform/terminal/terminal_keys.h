#pragma once

#include "platform/process/host_wait.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_source.h"

#include <deque>
#include <functional>
#include <string>

namespace foliator {

// Keys read from a terminal (or anything else that delivers its bytes, such
// as a pipe in tests). A wait blocks until a key, the end of a lone Esc's
// delay, or a signal that ends the program.
class TerminalKeys : public KeySource {
public:
    // A terminal that goes away is told to `signals`, which ends the program.
    TerminalKeys(int fd, KeyDecoder decoder, HostWait waits = {}, SignalWatch* signals = nullptr);

    // Bytes to take before the terminal's own, such as keys typed before the
    // terminal was taken over; asked again at every read.
    void read_first(std::function<std::string()> earlier) { earlier_ = std::move(earlier); }

    bool key_waiting() override;
    std::optional<Key> next_key() override;
    void discard_typed() override;

private:
    // Reads what the terminal has, without waiting; false when it has nothing.
    bool read_some();
    void take_earlier();
    void add(const std::vector<Key>& keys);
    void hang_up();

    int fd_;
    KeyDecoder decoder_;
    HostWait waits_;
    SignalWatch* signals_;
    std::function<std::string()> earlier_;
    std::deque<Key> keys_;
    bool hung_up_ = false;
};

} // namespace foliator

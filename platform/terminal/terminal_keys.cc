/*
 * Turns bytes from a descriptor into a queue of keys. Earlier bytes and fresh reads both pass
 * through the decoder into keys_, from which next_key() takes the oldest. Expiring the decoder
 * after a read or wait settles a lone Esc. Once the terminal is gone, hung_up_ stops further
 * reading, but keys already queued are still handed out.
 */
#include "platform/terminal/terminal_keys.h"

#include "platform/process/host_signals.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace foliator {

namespace {

using Clock = KeyDecoder::Clock;

bool readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    // Counts POLLHUP and POLLERR as readable too, so that the read that follows discovers the lost
    // terminal.
    return poll(&ready, 1, 0) > 0 && ready.revents != 0;
}

} // namespace

TerminalKeys::TerminalKeys(int fd, KeyDecoder decoder, HostWait waits, SignalWatch* signals)
    : fd_(fd), decoder_(std::move(decoder)), waits_(std::move(waits)), signals_(signals) {}

bool TerminalKeys::key_waiting() {
    take_earlier();
    if (keys_.empty() && !hung_up_) {
        // Reading comes before expire(), so bytes already waiting can complete a pending sequence
        // before it is settled as too old.
        if (readable(fd_)) read_some();
        add(decoder_.expire(Clock::now()));
    }
    return !keys_.empty();
}

std::optional<Key> TerminalKeys::next_key() {
    for (;;) {
        take_earlier();
        if (!keys_.empty()) {
            Key key = keys_.front();
            keys_.pop_front();
            return key;
        }
        if (hung_up_ || (signals_ && signals_->pending_ending_signal() != 0)) return std::nullopt;

        switch (waits_.wait(fd_, POLLIN, decoder_.deadline())) {
        case HostWait::Outcome::ready:
            read_some();
            break;
        case HostWait::Outcome::failed:
            hang_up();
            break;
        // A timeout is settled by expire() below; an ending signal is noticed when the loop comes
        // round to the check above.
        case HostWait::Outcome::timed_out:
        case HostWait::Outcome::ending_signal:
            break;
        }
        add(decoder_.expire(Clock::now()));
    }
}

void TerminalKeys::discard_typed() {
    take_earlier();
    // Bounded, so that a terminal that never stops sending cannot hold us.
    for (int i = 0; i < 64 && !hung_up_ && readable(fd_); ++i) read_some();
    keys_.clear();
    // Otherwise the start of a dropped sequence would join up with the next bytes typed.
    decoder_.discard();
}

void TerminalKeys::take_earlier() {
    if (!earlier_) return;
    const std::string bytes = earlier_();
    if (!bytes.empty()) add(decoder_.feed(bytes, Clock::now()));
}

bool TerminalKeys::read_some() {
    char buffer[256];
    ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count > 0) {
        add(decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(count)), Clock::now()));
        return true;
    }
    // An interrupted or empty read is no hang-up; the caller may try again.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    // End of file or an error: the terminal has gone.
    hang_up();
    return false;
}

void TerminalKeys::add(const std::vector<Key>& keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void TerminalKeys::hang_up() {
    // Reports the loss to signals_ only once.
    if (hung_up_) return;
    hung_up_ = true;
    if (signals_) signals_->record_hang_up();
}

} // namespace foliator

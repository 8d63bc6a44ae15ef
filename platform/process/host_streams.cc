#include "platform/process/host_streams.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace foliator {

HostStreams::HostStreams(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd), input_console_(isatty(input_fd) == 1),
      output_console_(isatty(output_fd) == 1) {}

HostStreams::~HostStreams() { flush_output(); }

void HostStreams::write_output(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    // Pending bytes go out before a piece that does not fit, which keeps the order. With 65,000
    // pending, 536 bytes of room remain: a piece of 600 flushes them and starts the block anew,
    // and one of 65,536 or more is sent uncopied.
    if (bytes.size() > output_block_.size() - pending_size_) {
        flush_output();
        if (bytes.size() >= output_block_.size()) {
            send(bytes);
            return;
        }
    }
    std::memcpy(output_block_.data() + pending_size_, bytes.data(), bytes.size());
    pending_size_ += bytes.size();
}

void HostStreams::flush_output() {
    send({output_block_.data(), pending_size_});
    pending_size_ = 0;
}

void HostStreams::send(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && output_error_ == 0) {
        ssize_t written = ::write(output_fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd ready{output_fd_, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else {
            // A failing standard output (a closed pipe, a full disk) raises
            // none of the dialogue's errors: what it could not take, and
            // everything after, is dropped, and the program's end tells.
            output_error_ = written < 0 ? errno : ENOSPC;
        }
    }
}

int HostStreams::read_input_byte() {
    foreign_.clear();
    const int first = next_byte();
    if (!answers_ || first < 128) return first;
    std::string bytes(1, static_cast<char>(first));
    while (answers_->decode(bytes).kind == utf8::Decoded::Kind::incomplete) {
        const int more = next_byte();
        if (more < 0) break;
        bytes.push_back(static_cast<char>(more));
    }
    const std::optional<LocaleCharset::Answer> answer = answers_->answer_code(bytes);
    const utf8::Decoded decoded = answers_->decode(bytes);
    // The C1 controls are no text: a byte of them stands, as \202 does.
    if (!answer && decoded.kind == utf8::Decoded::Kind::character && decoded.character >= 0xA0) {
        // Its bytes are no code page 437 characters: a name then looks for
        // the host entry whose name holds the character itself.
        utf8::append(foreign_, decoded.character);
        put_back_.insert(0, bytes.substr(decoded.length));
        return '?';
    }
    put_back_.insert(0, bytes.substr(answer ? answer->length : 1));
    return answer ? answer->code : first;
}

int HostStreams::next_byte() {
    if (!put_back_.empty()) {
        const auto byte = static_cast<std::uint8_t>(put_back_.front());
        put_back_.erase(0, 1);
        return byte;
    }
    for (;;) {
        // Looked at before the buffer, so an ending signal wins over input already read ahead.
        if (waits_.ending_signal() != 0) return interrupted;
        if (next_ < end_) return buffer_[next_++];
        if (at_end_) return end_of_input;
        // Whoever feeds the input may wait for what was printed so far.
        flush_output();
        HostWait::Outcome waited = waits_.wait(input_fd_, POLLIN);
        if (waited == HostWait::Outcome::failed) {
            at_end_ = true;
            continue;
        }
        // An ending signal goes round too, and the check at the top returns it.
        if (waited != HostWait::Outcome::ready) continue;
        ssize_t count = ::read(input_fd_, buffer_.data(), buffer_.size());
        if (count > 0) {
            next_ = 0;
            end_ = static_cast<std::size_t>(count);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            at_end_ = true;
        }
    }
}

} // namespace foliator

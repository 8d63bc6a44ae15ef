#pragma once

#include "platform/process/host_wait.h"
#include "platform/process/std_streams.h"
#include "platform/text/locale_charset.h"

#include <array>

namespace foliator {

// Standard input and output of the process (descriptors 0 and 1 unless told
// otherwise). Input is read ahead in blocks; output is gathered into blocks
// too, so that printing a byte at a time costs no system call per byte.
class HostStreams : public StdStreams {
public:
    HostStreams() : HostStreams(0, 1) {}
    HostStreams(int input_fd, int output_fd);
    ~HostStreams() override;
    HostStreams(const HostStreams&) = delete;
    HostStreams& operator=(const HostStreams&) = delete;

    bool input_is_console() const override { return input_console_; }
    bool output_is_console() const override { return output_console_; }
    void write_output(std::span<const std::uint8_t> bytes) override;
    void flush_output() override;
    int output_error() const override { return output_error_; }
    int read_input_byte() override;
    std::string_view foreign_character() const override { return foreign_; }
    // How a read of the redirected input waits; by default it only waits.
    void wait_through(HostWait waits) { waits_ = waits; }
    // Reads a redirected input as text in `charset`: a character of the set
    // that code page 437 has is read as that code; every other byte as it
    // stands; one that code page 437 lacks is '?' (see foreign_character).
    // Unset, every byte stands.
    void read_answers_as_text(LocaleCharset charset) { answers_ = charset; }

private:
    // Writes the bytes out now, all of them unless the output fails.
    void send(std::span<const std::uint8_t> bytes);
    // The next byte of the input; bytes taken ahead and put back come first.
    int next_byte();

    HostWait waits_;
    std::optional<LocaleCharset> answers_;
    std::string put_back_;
    std::string foreign_; // the character that the last byte read stood for
    int input_fd_;
    int output_fd_;
    bool input_console_;
    bool output_console_;
    std::array<std::uint8_t, 4096> buffer_{};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
    int output_error_ = 0; // the first failure's errno; nothing is written after it
    // The progress rows of a split of short pages come a few bytes at a time,
    // millions of times: they are copied into a block of fixed size.
    std::array<std::uint8_t, 64 * 1024> output_block_{};
    std::size_t pending_size_ = 0;
};

} // namespace foliator

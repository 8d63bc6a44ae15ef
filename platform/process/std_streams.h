#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace foliator {

// Standard input and output as the program sees them: either the console or
// redirected to a file, pipe or device.
class StdStreams {
public:
    virtual ~StdStreams() = default;
    virtual bool input_is_console() const = 0;
    virtual bool output_is_console() const = 0;
    // Writes to a redirected standard output; failures are not reported.
    // The bytes may wait in a buffer until flush_output.
    virtual void write_output(std::span<const std::uint8_t> bytes) = 0;
    // Sends whatever write_output keeps back; comes before every wait and at the end.
    virtual void flush_output() {}
    // The host's errno of the first write to a redirected standard output
    // that failed, 0 while none has: the program goes on without it, and its
    // end tells.
    virtual int output_error() const { return 0; }
    // Next byte of a redirected standard input (0 to 255), end_of_input at its
    // end, or interrupted when a signal asks the program to end.
    static constexpr int end_of_input = -1;
    static constexpr int interrupted = -2;
    virtual int read_input_byte() = 0;
    // Redirected answers read as text: a character of the user's text that
    // code page 437 lacks (such as the euro sign) is read as '?', and this is
    // that character in UTF-8 until the next read; empty otherwise.
    virtual std::string_view foreign_character() const { return {}; }
};

} // namespace foliator

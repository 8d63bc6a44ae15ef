#pragma once

#include <optional>
#include <string_view>

namespace foliator {

// The devices that a name of four letters and a colon stands for. None of them
// opens as a byte stream; each refuses in its own way.
enum class DeviceKind {
    keyboard,
    screen,
    console,
    serial_port,
    printer,
    pipe,
};

struct NamedDevice {
    DeviceKind kind;
    std::string_view options; // what follows the colon
};

std::optional<NamedDevice> named_device(std::string_view name);

// Whether a serial port's option text ("9600,N,8,1,RS") is well formed.
bool serial_options_valid(std::string_view options);

// Raises the refusal of a device to open as a byte stream: 54, or 68 for the
// pipe; a serial port first checks its options (64) and its port (68).
[[noreturn]] void refuse_device(const NamedDevice& device);

} // namespace foliator

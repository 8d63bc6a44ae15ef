/*
 * Recognises device names in front of a colon and raises the error with which each device refuses
 * to open. named_device separates the kind from the option text; refuse_device then chooses the
 * error by kind, and for a serial port checks the options first. The options are comma-separated:
 * the first four fields go by position, and the rest may come in any order.
 */
#include "runtime/device_names.h"

#include "platform/text/ascii.h"
#include "runtime/run_time_error.h"

#include <array>
#include <string>
#include <vector>

namespace foliator {

namespace {

struct DeviceName {
    std::string_view name;
    DeviceKind kind;
};

constexpr std::array<DeviceName, 9> device_names{{
    {"KYBD", DeviceKind::keyboard},
    {"SCRN", DeviceKind::screen},
    {"CONS", DeviceKind::console},
    {"COM1", DeviceKind::serial_port},
    {"COM2", DeviceKind::serial_port},
    {"LPT1", DeviceKind::printer},
    {"LPT2", DeviceKind::printer},
    {"LPT3", DeviceKind::printer},
    {"PIPE", DeviceKind::pipe},
}};

// There is at least one field, even for empty text, so fields[0] can be read without a test. The
// fields are views into the text and must not outlive it.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        auto comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        text.remove_prefix(comma + 1);
    }
}

bool all_digits(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool one_of(std::string_view text, std::initializer_list<std::string_view> choices) {
    for (auto choice : choices)
        if (text == choice) return true;
    return false;
}

// RS, LF, PE, ASC, BIN alone; CS, DS, CD, OP with an optional count.
bool line_option_valid(std::string_view option) {
    if (one_of(option, {"RS", "LF", "PE", "ASC", "BIN"})) return true;
    // Seven characters leave at most five digits after the two letters. No digits at all also
    // passes, since all_digits holds for empty text.
    if (option.size() >= 2 && one_of(option.substr(0, 2), {"CS", "DS", "CD", "OP"}))
        return option.size() <= 7 && all_digits(option.substr(2));
    return false;
}

} // namespace

// "com1:9600" gives the serial port with options "9600", a view into the caller's name in its
// original case. A drive such as "C:" has its colon in the wrong place and is no device.
std::optional<NamedDevice> named_device(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return std::nullopt;
    std::string word = ascii_upper(name.substr(0, 4));
    for (const auto& device : device_names)
        if (word == device.name) return NamedDevice{device.kind, name.substr(5)};
    return std::nullopt;
}

bool serial_options_valid(std::string_view options) {
    // The fields point into this string, so it has to stay alive until the last check.
    std::string folded = ascii_upper(options);
    auto fields = split_fields(folded);
    const std::string_view speed = fields[0];
    if (!speed.empty() && !one_of(speed, {"75", "110", "150", "300", "600", "1200", "1800", "2400",
                                          "4800", "9600", "19200"}))
        return false;
    // The empty choice lets a field be left out, as in "9600,,8".
    if (fields.size() > 1 && !one_of(fields[1], {"", "N", "E", "O", "S", "M"})) return false;
    if (fields.size() > 2 && !one_of(fields[2], {"", "5", "6", "7", "8"})) return false;
    if (fields.size() > 3 && !one_of(fields[3], {"", "1", "1.5", "2"})) return false;
    // Here an empty field is refused: "9600,N,8,1," fails for its trailing comma.
    for (std::size_t i = 4; i < fields.size(); ++i)
        if (!line_option_valid(fields[i])) return false;
    return true;
}

void refuse_device(const NamedDevice& device) {
    // No case needs a break, because raise_error does not return.
    switch (device.kind) {
    case DeviceKind::pipe:
        raise_error(err::device_unavailable);
    case DeviceKind::serial_port:
        if (!serial_options_valid(device.options)) raise_error(err::bad_file_name);
        // This host has no PC serial ports.
        raise_error(err::device_unavailable);
    default:
        raise_error(err::bad_file_mode);
    }
}

} // namespace foliator

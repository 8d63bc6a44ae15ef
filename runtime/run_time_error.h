#pragma once

#include <cstdint>

namespace foliator {

// Where in the main loop an error arose: shown in the report as SSSS:OOOO.
struct Location {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

// The one way an operation fails. Nothing in the program catches it but the
// lifecycle, which reports it and ends the program.
struct RunTimeError {
    int code = 0;
    Location location;
};

// Raises a RunTimeError with the given number. The location is filled in by
// the lifecycle from the main loop's call that is under way.
[[noreturn]] void raise_error(int code);

// The error numbers that this program raises.
namespace err {
inline constexpr int illegal_function_call = 5;
inline constexpr int out_of_memory = 7;
inline constexpr int out_of_string_space = 14;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int bad_file_name_or_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int bad_record_number = 63;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
inline constexpr int path_file_access_error = 75;
inline constexpr int path_not_found = 76;
} // namespace err

} // namespace foliator

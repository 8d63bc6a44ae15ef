#pragma once

#include <cstdint>
#include <span>
#include <string>

// Properties that must hold for any input, checked on bytes that a fuzzer
// made up. The fuzz targets run them; the regression tests replay the inputs
// that once broke them. Each returns what went wrong, or "" when the input
// passes.
namespace foliator::testing {

using FuzzInput = std::span<const std::uint8_t>;

// The input is a typed name. Runs in the working directory as it is.
std::string check_resolve_file_name(FuzzInput data);

// The input is a typed line.
std::string check_parse_string_item(FuzzInput data);

// The input holds terminal bytes, how they are split into reads and when
// each read arrives.
std::string check_key_decoder(FuzzInput data);

// The input holds a set of host names, created in a fresh temporary
// directory that is the working directory while the check runs.
std::string check_dos_names(FuzzInput data);

// The page sort's scalar and vector paths against sorting byte by byte.
std::string check_page_sort(FuzzInput data);
// The input is a file to split (with a byte of settings in front), in a
// fresh temporary working directory; its page sort is checked first.
std::string check_page_router(FuzzInput data);

// Printable form of bytes for a failure message.
std::string escaped(std::string_view bytes);

} // namespace foliator::testing

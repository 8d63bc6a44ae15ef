#pragma once

#include <string>
#include <string_view>

namespace foliator {

// Whole files for the print path, which reads a document once and writes its
// private copies; both raise PrintError with the path and the reason.
std::string read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, std::string_view bytes);

} // namespace foliator

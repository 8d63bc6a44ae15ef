#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace foliator::testing {

// Every entry under a directory by its path there: a file's bytes, a link's
// target ("-> target"), or "<directory>".
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& root);

} // namespace foliator::testing

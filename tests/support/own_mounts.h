#pragma once

#include <functional>
#include <optional>
#include <string>

namespace foliator::testing {

// Where the process may mount a file system of its own: a mount namespace of
// its own, as the superuser or else inside a user namespace. For a child
// process only: the namespace stays the process's.
bool own_mounts();

// Runs `body` in a child process that has mounts of its own, and returns what
// the body returned: the difference it found, empty for none. Nothing where
// no file system could be mounted (the body returns nothing when its own
// mount fails), so that the test can be skipped.
std::optional<std::string> in_own_mounts(const std::function<std::optional<std::string>()>& body);

} // namespace foliator::testing

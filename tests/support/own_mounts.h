#pragma once

namespace foliator::testing {

// Where the process may mount a file system of its own: a mount namespace of
// its own, as the superuser or else inside a user namespace. For a child
// process only: the namespace stays the process's.
bool own_mounts();

} // namespace foliator::testing

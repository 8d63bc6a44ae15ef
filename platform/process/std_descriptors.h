#pragma once

namespace foliator {

// Opens /dev/null on each of descriptors 0 to 2 that is not open, so that no
// descriptor the program opens later lands there: a program started with its
// standard input closed then reads its end, and one started without standard
// output writes nowhere instead of into one of its own files or pipes. Runs
// before anything else opens a descriptor.
void open_missing_standard_descriptors();

} // namespace foliator

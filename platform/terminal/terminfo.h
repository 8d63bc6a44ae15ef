#pragma once

#include <string>

namespace foliator {

// The terminfo database, read through ncurses at its lowest level: nothing
// is printed and the terminal is not touched.
namespace terminfo {

// Loads the description of `term` (TERM when null), with the extended
// capability names; false when there is none.
bool load(const char* term, int fd);
void unload();
// Of the loaded description; empty, 0 or false when it lacks the capability.
std::string text(const char* name);
int number(const char* name);
bool flag(const char* name);

// A parametrised capability with its parameters filled in.
std::string format(const std::string& capability, int first, int second = 0);

} // namespace terminfo
} // namespace foliator

#pragma once

#include "platform/text/locale_charset.h"

#include <string>
#include <vector>

namespace foliator::testing {

// A one-byte locale for the tests, whether or not the machine has one: the
// name to set, and the directory for LOCPATH that holds it, built once per
// test program with localedef. The directory is empty when localedef or its
// sources are missing.
inline constexpr const char* latin1_locale = "en_US.ISO-8859-1";
const std::string& latin1_locale_path();
// The environment of a program run in that locale ("NAME=value" entries).
std::vector<std::string> latin1_environment();

// ISO-8859-1 as a table: every byte is the character of the same number.
LocaleCharset latin1_charset();

} // namespace foliator::testing

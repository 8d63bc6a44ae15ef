#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

typedef void* iconv_t;

namespace foliator {

// Text in the character set that iconv knows as `charset` ("latin1",
// "cp1252", "IBM850", ...) turned into UTF-8, fed in pieces. A byte that does
// not belong to the set, and a character broken off at the end, become '?',
// counted in `replaced`.
class CharsetToUtf8 {
public:
    // Raises PrintError when iconv does not know the set.
    explicit CharsetToUtf8(const std::string& charset);
    ~CharsetToUtf8();
    CharsetToUtf8(const CharsetToUtf8&) = delete;
    CharsetToUtf8& operator=(const CharsetToUtf8&) = delete;

    void feed(std::string_view bytes, std::string& out, std::size_t& replaced);
    void finish(std::string& out, std::size_t& replaced);

private:
    iconv_t converter_;
    std::string held_; // a character that the last piece broke off
};

// The one-byte character set of the user's locale (LC_CTYPE from the
// environment), by its iconv name, such as "ISO-8859-1"; nothing for UTF-8,
// ASCII and sets of several bytes.
std::optional<std::string> locale_one_byte_charset();

} // namespace foliator

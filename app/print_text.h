#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace foliator {

class CharsetToUtf8;

// Whether bytes fed in pieces are valid UTF-8 all through, and whether the
// filter takes them as they are (no byte order mark at the start, nothing
// past U+FFFF).
class Utf8Check {
public:
    void feed(std::string_view bytes);
    bool valid() const; // of everything fed, a character broken off at the end not
    bool as_it_is() const { return valid() && !changes_ && start_ != "\xEF\xBB\xBF"; }

private:
    bool valid_ = true;
    bool changes_ = false;
    std::string start_; // the first three bytes
    std::string held_;  // the start of a character that the last piece broke off
};

// How a document's bytes are read: "UTF-8", "code page 437" (the bytes above
// 127; tabs, line ends and form feeds stay) or a set iconv knows.
struct TextSource {
    std::string read_as;
};

// The source for a document: `charset` where one is named; else UTF-8 for
// valid UTF-8, the locale's one-byte set where it has one, code page 437.
TextSource text_source(bool valid_utf8, const std::optional<std::string>& charset,
                       const std::optional<std::string>& locale_set);

// A document's bytes, fed in pieces, as text that CUPS' text filter reads to
// its end: it takes UTF-8 only and silently ends a job at what it cannot
// take. Characters past U+FFFF, which end the filter's document, become '?',
// and a leading byte order mark, which it would print, goes.
class FilterText {
public:
    // Raises PrintError for a set that iconv does not know.
    explicit FilterText(const TextSource& source);
    ~FilterText();
    void feed(std::string_view bytes, std::string& out);
    void finish(std::string& out);
    std::size_t replaced() const { return replaced_; }

private:
    void keep_in_range(std::string_view utf8, std::string& out);

    TextSource source_;
    std::unique_ptr<CharsetToUtf8> iconv_;
    std::string held_; // UTF-8 that the last piece broke off
    std::string converted_;
    bool at_start_ = true;
    std::size_t replaced_ = 0;
};

// A whole document at once, as the pieces would give it.
struct PrintText {
    std::string utf8;
    std::string read_as;
    std::size_t replaced = 0;
};
PrintText prepare_print_text(std::string_view bytes, const std::optional<std::string>& charset,
                             const std::optional<std::string>& locale_set = std::nullopt);

} // namespace foliator

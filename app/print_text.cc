/*
 * Decides how a document's bytes are to be read and turns them into UTF-8 with no character above
 * U+FFFF. Utf8Check judges the bytes, text_source picks the reading from that verdict and the
 * charsets given, and FilterText converts accordingly. Both classes take input in pieces and hold
 * back a character cut at a piece's end, so valid() counts only after the last piece, and finish()
 * must follow the last feed().
 */
#include "app/print_text.h"

#include "platform/printing/charset_conversion.h"
#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace foliator {

namespace {

// How many bytes at the end of `bytes` may be the start of a character that
// the next piece ends (at most three).
std::size_t unfinished_tail(std::string_view bytes) {
    // Three bytes are enough, as a longer unfinished character does not exist. A piece that ends
    // in E2 82 gives 2, since E2 opens three bytes; one that ends in C3 A9 is complete and gives
    // 0.
    const std::size_t look = std::min<std::size_t>(3, bytes.size());
    for (std::size_t back = 1; back <= look; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue; // a continuation byte: look further back
        if (byte < 0xC0) return 0;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

void Utf8Check::feed(std::string_view bytes) {
    // Gathered before the early return and over several calls, as a piece may bring fewer than
    // three bytes.
    if (start_.size() < 3) start_.append(bytes.substr(0, 3 - start_.size()));
    if (!valid_) return;
    // `bytes` may come to view this string, so it has to live until the end of the call.
    std::string joined;
    if (!held_.empty()) {
        joined = held_ + std::string(bytes);
        held_.clear();
        bytes = joined;
    }
    const std::size_t tail = unfinished_tail(bytes);
    held_ = std::string(bytes.substr(bytes.size() - tail));
    bytes.remove_suffix(tail);
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        // Eight bytes of ASCII at a time.
        std::uint64_t word = 0;
        if (end - at >= 8) {
            std::memcpy(&word, at, 8);
            // The mask picks the top bit of each byte; if none is set, all eight are ASCII.
            if ((word & 0x8080808080808080ull) == 0) {
                at += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        const auto decoded = utf8::decode(std::string_view(at, static_cast<std::size_t>(end - at)));
        if (decoded.kind != utf8::Decoded::Kind::character) {
            valid_ = false;
            return;
        }
        // FilterText would replace such a character, so valid text can still need changing.
        changes_ = changes_ || decoded.character > 0xFFFF;
        at += decoded.length;
    }
}

// Bytes still held when the input is over are a character cut short, which makes the text invalid.
bool Utf8Check::valid() const { return valid_ && held_.empty(); }

TextSource text_source(bool valid_utf8, const std::optional<std::string>& charset,
                       const std::optional<std::string>& locale_set) {
    // A named charset wins even over valid UTF-8, while the locale's is used only for bytes that
    // are not UTF-8.
    if (charset) return {*charset};
    if (valid_utf8) return {"UTF-8"};
    if (locale_set) return {*locale_set};
    return {"code page 437"};
}

FilterText::FilterText(const TextSource& source) : source_(source) {
    // The names are compared exactly, so "utf-8" in small letters goes through the converter.
    if (source_.read_as != "UTF-8" && source_.read_as != "code page 437")
        iconv_ = std::make_unique<CharsetToUtf8>(source_.read_as);
}

FilterText::~FilterText() = default;

void FilterText::feed(std::string_view bytes, std::string& out) {
    converted_.clear();
    if (iconv_) {
        iconv_->feed(bytes, converted_, replaced_);
    } else if (source_.read_as == "code page 437") {
        converted_ = utf8_from_cp437(bytes);
    } else {
        converted_.assign(bytes);
    }
    std::string_view text = converted_;
    std::string joined;
    if (!held_.empty()) {
        joined = held_ + converted_;
        held_.clear();
        text = joined;
    }
    // Without the tail held back, a character split between two pieces would be taken for damaged
    // and replaced.
    const std::size_t tail = unfinished_tail(text);
    held_ = std::string(text.substr(text.size() - tail));
    text.remove_suffix(tail);
    keep_in_range(text, out);
}

void FilterText::finish(std::string& out) {
    converted_.clear();
    if (iconv_) iconv_->finish(converted_, replaced_);
    // A character still unfinished here gets no more bytes, so it goes through the range check as
    // it is and is replaced.
    std::string rest = held_ + converted_;
    held_.clear();
    keep_in_range(rest, out);
}

void FilterText::keep_in_range(std::string_view text, std::string& out) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    // Empty text leaves at_start_ set: if the first piece ends inside the byte order mark, feed
    // holds those bytes and the mark is still found whole later.
    if (at_start_ && !text.empty()) {
        if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
        at_start_ = false;
    }
    while (!text.empty()) {
        const auto decoded = utf8::decode(text);
        // U+1F600 becomes a single "?" and adds one to the count, as its four bytes are removed
        // together.
        if (decoded.kind != utf8::Decoded::Kind::character || decoded.character > 0xFFFF) {
            out += '?';
            ++replaced_;
        } else {
            out.append(text.substr(0, decoded.length));
        }
        text.remove_prefix(decoded.length);
    }
}

PrintText prepare_print_text(std::string_view bytes, const std::optional<std::string>& charset,
                             const std::optional<std::string>& locale_set) {
    Utf8Check check;
    check.feed(bytes);
    PrintText text;
    // With all the bytes in one piece, the verdict is final before the filter is made.
    FilterText filter(text_source(check.valid(), charset, locale_set));
    filter.feed(bytes, text.utf8);
    filter.finish(text.utf8);
    text.read_as = text_source(check.valid(), charset, locale_set).read_as;
    text.replaced = filter.replaced();
    return text;
}

} // namespace foliator

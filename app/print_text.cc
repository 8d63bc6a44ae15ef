#include "app/print_text.h"

#include "platform/printing/charset_conversion.h"
#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace foliator {

namespace {

bool valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto decoded = utf8::decode(bytes);
        if (decoded.kind != utf8::Decoded::Kind::character) return false;
        bytes.remove_prefix(decoded.length);
    }
    return true;
}

// `text` is valid UTF-8 here.
std::string within_filter_range(std::string_view text, std::size_t& replaced) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto decoded = utf8::decode(text);
        if (decoded.kind == utf8::Decoded::Kind::character && decoded.character > 0xFFFF) {
            out += '?';
            ++replaced;
        } else {
            out.append(text.substr(0, decoded.length));
        }
        text.remove_prefix(decoded.length);
    }
    return out;
}

} // namespace

PrintText prepare_print_text(std::string_view bytes, const std::optional<std::string>& charset) {
    PrintText text;
    std::string utf8_text;
    if (charset) {
        utf8_text = convert_to_utf8(bytes, *charset, text.replaced);
        text.read_as = *charset;
    } else if (valid_utf8(bytes)) {
        utf8_text = std::string(bytes);
        text.read_as = "UTF-8";
    } else {
        utf8_text = utf8_from_cp437(bytes);
        text.read_as = "code page 437";
    }
    text.utf8 = within_filter_range(utf8_text, text.replaced);
    return text;
}

} // namespace foliator

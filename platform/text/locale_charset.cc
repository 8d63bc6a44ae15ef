/*
 * Reads the terminal's bytes as characters and turns code page 437 cells into bytes, by the
 * character set of the locale. one_byte fills a table for each direction: high_ for reading,
 * glyphs_ for showing. A 0 in either means no entry, and the work then passes to the UTF-8 decoder
 * or to the plain append_glyph.
 */
#include "platform/text/locale_charset.h"

#include "platform/text/cp437.h"

#include <cwchar>
#include <langinfo.h>
#include <strings.h>

namespace foliator {

LocaleCharset LocaleCharset::one_byte(const std::array<std::optional<char32_t>, 128>& high) {
    LocaleCharset set;
    set.utf8_ = false;
    for (std::size_t i = 0; i < high.size(); ++i) set.high_[i] = high[i].value_or(0);
    for (int code = 0; code < 256; ++code) {
        const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(code));
        // The set's control characters (0x80 to 0x9F in ISO-8859-1) are no glyph.
        if (glyph < 0xA0) continue;
        // In ISO-8859-1, code 130 has the glyph 0xE9, found at index 105, so glyphs_[130] becomes
        // byte 233. An unknown byte's 0 cannot match, as glyphs below 0xA0 were passed over.
        for (std::size_t i = 0; i < set.high_.size(); ++i)
            if (set.high_[i] == glyph) set.glyphs_[code] = static_cast<std::uint8_t>(128 + i);
    }
    return set;
}

LocaleCharset LocaleCharset::ascii() { return one_byte({}); }

LocaleCharset LocaleCharset::of_locale() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0))
        return {};
    if (MB_CUR_MAX != 1) return ascii();
    std::array<std::optional<char32_t>, 128> high;
    for (std::size_t i = 0; i < high.size(); ++i) {
        const char byte = static_cast<char>(128 + i);
        // A fresh state for each byte keeps a failed conversion from affecting the next.
        std::mbstate_t state{};
        wchar_t character = 0;
        if (std::mbrtowc(&character, &byte, 1, &state) == 1 && character != 0)
            high[i] = static_cast<char32_t>(character);
    }
    return one_byte(high);
}

utf8::Decoded LocaleCharset::decode(std::string_view bytes) const {
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    if (!utf8_ && lead >= 128 && high_[lead - 128] != 0)
        return {utf8::Decoded::Kind::character, 1, high_[lead - 128]};
    return utf8::decode(bytes);
}

void LocaleCharset::append_glyph(std::string& out, std::uint8_t code) const {
    if (!utf8_ && glyphs_[code] != 0)
        out.push_back(static_cast<char>(glyphs_[code]));
    else
        foliator::append_glyph(out, code, utf8_);
}

std::optional<LocaleCharset::Answer> LocaleCharset::answer_code(std::string_view bytes) const {
    const utf8::Decoded decoded = decode(bytes);
    if (decoded.kind != utf8::Decoded::Kind::character) return std::nullopt;
    // Control characters such as Enter must pass here, because unicode_to_cp437 finds no code for
    // those below 32.
    if (decoded.character < 128) return Answer{static_cast<std::uint8_t>(decoded.character), 1};
    const std::optional<std::uint8_t> code = unicode_to_cp437(decoded.character);
    if (!code) return std::nullopt;
    return Answer{*code, decoded.length};
}

} // namespace foliator

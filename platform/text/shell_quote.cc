/*
 * Writes a name so that a shell reads it back as one word. A name of harmless ASCII characters can
 * stay bare; otherwise the name is decoded as UTF-8 to choose a form. Text without controls gets
 * ordinary quotes, and a name with a control character or malformed bytes gets the dollar-quoted
 * form with escapes, as in bash.
 */
#include "platform/text/shell_quote.h"

#include "platform/text/utf8.h"

#include <cstdio>

namespace foliator {

namespace {

// Bytes above 127 fail each test, so a name with an accented letter is quoted.
bool needs_no_quotes(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("%+,-./:=@_^").find(c) != std::string_view::npos;
}

// Besides 0 to 31 and DEL this covers U+0080 to U+009F, which take two bytes in UTF-8.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// Whether every byte forms a character that a terminal shows as itself.
bool all_shown_as_text(std::string_view name) {
    while (!name.empty()) {
        const utf8::Decoded decoded = utf8::decode(name);
        if (decoded.kind != utf8::Decoded::Kind::character || is_control(decoded.character))
            return false;
        name.remove_prefix(decoded.length);
    }
    return true;
}

void append_escaped_byte(std::string& out, unsigned char byte) {
    switch (byte) {
    case '\a':
        out += "\\a";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\v':
        out += "\\v";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    case 0x1b:
        out += "\\E";
        return;
    default:
        break;
    }
    char octal[5];
    // Three digits are always written, so a digit that follows in the name is not read as part of
    // the escape: byte 1 before a 2 gives \0012.
    std::snprintf(octal, sizeof octal, "\\%03o", byte);
    out += octal;
}

std::string dollar_quoted(std::string_view name) {
    std::string out = "$'";
    while (!name.empty()) {
        const utf8::Decoded decoded = utf8::decode(name);
        const bool shown =
            decoded.kind == utf8::Decoded::Kind::character && !is_control(decoded.character);
        // Each byte of the character is escaped by itself: U+0085 becomes \302\205.
        if (!shown) {
            for (std::size_t i = 0; i < decoded.length; ++i)
                append_escaped_byte(out, static_cast<unsigned char>(name[i]));
        } else if (name[0] == '\'' || name[0] == '\\') {
            out += '\\';
            out += name[0];
        } else {
            out.append(name.substr(0, decoded.length));
        }
        name.remove_prefix(decoded.length);
    }
    return out + "'";
}

std::string plainly_quoted(std::string_view name) {
    if (name.find('\'') == std::string_view::npos) return "'" + std::string(name) + "'";
    // These four keep a meaning inside double quotes. Thus it's becomes "it's", but it's $5
    // becomes 'it'\''s $5', where the single quotes close around an escaped quote and open again.
    if (name.find_first_of("\"$`\\") == std::string_view::npos)
        return "\"" + std::string(name) + "\"";
    std::string out = "'";
    for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string shell_quoted(std::string_view name) {
    // An empty name must become '', or the shell would see no word at all.
    bool plain = !name.empty();
    for (char c : name) plain = plain && needs_no_quotes(c);
    if (plain) return std::string(name);
    return shell_quoted_always(name);
}

std::string shell_quoted_always(std::string_view name) {
    return all_shown_as_text(name) ? plainly_quoted(name) : dollar_quoted(name);
}

} // namespace foliator

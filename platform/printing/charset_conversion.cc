/*
 * Turns text of a named character set into UTF-8 through iconv, piece by piece, and finds the
 * one-byte set of the user's locale. feed() keeps a character cut off at the end of a piece in
 * `held_` and puts it before the next piece; finish() must follow the last feed(), or that rest is
 * lost.
 */
#include "platform/printing/charset_conversion.h"

#include "platform/printing/print_service.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>

namespace foliator {

CharsetToUtf8::CharsetToUtf8(const std::string& charset)
    : converter_(iconv_open("UTF-8", charset.c_str())) {
    // After a throw here the destructor does not run, so iconv_close never gets the failed handle.
    if (converter_ == reinterpret_cast<iconv_t>(-1))
        throw PrintError{"unknown character set \"" + charset + "\" (iconv -l lists them)"};
}

CharsetToUtf8::~CharsetToUtf8() { iconv_close(converter_); }

void CharsetToUtf8::feed(std::string_view bytes, std::string& out, std::size_t& replaced) {
    std::string joined;
    if (!held_.empty()) {
        // With UTF-8 input, an "é" split into C3 and A9 leaves C3 held, and the next piece is then
        // read as C3 A9.
        joined = held_ + std::string(bytes);
        held_.clear();
        bytes = joined;
    }
    char chunk[16 * 1024];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* to = chunk;
        std::size_t to_left = sizeof chunk;
        const std::size_t done = iconv(converter_, &in, &in_left, &to, &to_left);
        const int error = errno;
        out.append(chunk, static_cast<std::size_t>(to - chunk));
        // On E2BIG the full chunk is already in `out`, and the loop goes on with the input that is
        // left.
        if (done != static_cast<std::size_t>(-1) || error == E2BIG) continue;
        if (error == EINVAL) { // broken off: the next piece has the rest
            held_.assign(in, in_left);
            return;
        }
        out += '?'; // EILSEQ: not of the set
        ++replaced;
        ++in;
        --in_left;
    }
}

void CharsetToUtf8::finish(std::string& out, std::size_t& replaced) {
    if (!held_.empty()) {
        out += '?';
        ++replaced;
        held_.clear();
    }
    // Whatever a stateful set still holds back.
    char chunk[64];
    char* to = chunk;
    std::size_t to_left = sizeof chunk;
    iconv(converter_, nullptr, nullptr, &to, &to_left);
    out.append(chunk, static_cast<std::size_t>(to - chunk));
}

std::optional<std::string> locale_one_byte_charset() {
    // The program's locale may still be "C": look at the environment's.
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    // Copied, as the next setlocale may overwrite the text behind `before`.
    const std::string saved = before != nullptr ? before : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) return std::nullopt;
    const std::string codeset = nl_langinfo(CODESET);
    const bool one_byte = MB_CUR_MAX == 1;
    // The codeset and MB_CUR_MAX depend on the active locale, so both are taken before the old one
    // returns.
    std::setlocale(LC_CTYPE, saved.c_str());
    if (!one_byte || codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII")
        return std::nullopt;
    return codeset;
}

} // namespace foliator

/*
 * Turns text of a named character set into UTF-8 with iconv, a chunk at a time. Input that iconv
 * rejects costs one '?' and one count in the caller's total, which is added to and not reset here.
 */
#include "platform/printing/charset_conversion.h"

#include "platform/printing/print_service.h"

#include <cerrno>
#include <iconv.h>

namespace foliator {

std::string convert_to_utf8(std::string_view bytes, const std::string& charset,
                            std::size_t& replaced) {
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw PrintError{"unknown character set \"" + charset + "\" (iconv -l lists them)"};
    struct Closer {
        iconv_t converter;
        ~Closer() { iconv_close(converter); }
    } closer{converter};

    std::string out;
    char chunk[16 * 1024];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* to = chunk;
        std::size_t to_left = sizeof chunk;
        const std::size_t done = iconv(converter, &in, &in_left, &to, &to_left);
        // Kept at once, since the append below may allocate and change errno.
        const int error = errno;
        out.append(chunk, static_cast<std::size_t>(to - chunk));
        // E2BIG only means the chunk is full: iconv has already moved `in` past what it converted,
        // so the next round goes on from there.
        if (done != static_cast<std::size_t>(-1) || error == E2BIG) continue;
        out += '?';
        ++replaced;
        if (error == EINVAL) break; // broken off at the end
        ++in;                       // EILSEQ: not of the set
        --in_left;
    }
    // Whatever a stateful set still holds back.
    char* to = chunk;
    std::size_t to_left = sizeof chunk;
    iconv(converter, nullptr, nullptr, &to, &to_left);
    out.append(chunk, static_cast<std::size_t>(to - chunk));
    return out;
}

} // namespace foliator

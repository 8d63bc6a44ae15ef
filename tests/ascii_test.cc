#include "platform/text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace foliator {
namespace {

// Every length around the eight-byte steps, a control byte at each place or
// none, beside bytes that only look like controls in part (32, 127, 128 to
// 159, 255).
TEST(Ascii, AControlByteIsFoundWhereverItStands) {
    for (const char filler : {' ', '\x7F', '\x80', '\x9F', '\xA0', '\xFF'}) {
        for (std::size_t length = 0; length <= 25; ++length) {
            const std::string plain(length, filler);
            EXPECT_FALSE(has_control_byte(plain)) << length << " of " << int(filler);
            for (std::size_t at = 0; at < length; ++at) {
                for (const char control : {'\0', '\x01', '\x0C', '\x1F'}) {
                    std::string text = plain;
                    text[at] = control;
                    EXPECT_TRUE(has_control_byte(text)) << at << " of " << length;
                }
            }
        }
    }
}

} // namespace
} // namespace foliator

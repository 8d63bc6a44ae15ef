#include "app/progress_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace foliator {
namespace {

// The page row's number follows the counter page by page as formatting each
// number anew would show it: every width change, zero, and the wrap from
// 32767 to -32768, from any start and through the whole cycle twice.
TEST(PageNumberText, MatchesEachNumberFormattedAnew) {
    for (const std::int16_t start : {1, -10, 0, 9, 32767, -32768}) {
        SCOPED_TRACE(start);
        PageNumberText number(start);
        std::int16_t page = start;
        for (int step = 0; step < 2 * 65536; ++step) {
            page = static_cast<std::int16_t>(page + 1);
            number.advance(page);
            ASSERT_EQ(number.number().view(), number_text(page).view()) << "at page " << page;
        }
    }
}

// A counter set elsewhere (a new file) is formatted as it stands.
TEST(PageNumberText, AJumpIsFormattedAsItStands) {
    PageNumberText number(41);
    number.advance(1);
    EXPECT_EQ(number.number().view(), " 1 ");
    number.advance(-5);
    EXPECT_EQ(number.number().view(), "-5 ");
}

} // namespace
} // namespace foliator

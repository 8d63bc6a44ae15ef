/*
 * Copies the input byte by byte into two strings, switching after each form feed.
 */
#include "support/pages.h"

namespace foliator::testing {

Pages deal_pages(const std::string& input) {
    Pages pages;
    bool to_odd = true;
    for (char c : input) {
        (to_odd ? pages.odd : pages.even) += c;
        if (c == '\f') to_odd = !to_odd;
    }
    return pages;
}

} // namespace foliator::testing

#pragma once

#include <string>

namespace foliator::testing {

// What the two outputs of a split must hold.
struct Pages {
    std::string odd;
    std::string even;
    bool operator==(const Pages&) const = default;
};

// Splits at form feeds and deals the pages out, each with its form feed:
// the odd pages to one output, the even ones to the other.
Pages deal_pages(const std::string& input);

} // namespace foliator::testing

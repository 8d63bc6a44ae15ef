#pragma once

#include "console/text_screen.h"
#include "support/fakes.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace foliator::testing {

// A text screen on fakes, started and cleared, for tests that print on it.
struct ScreenOnFakes : ::testing::Test {
    CountingView view;
    FakeStreams streams;
    TextScreen screen{view, streams};

    void SetUp() override {
        screen.start();
        screen.clear_screen();
    }
    std::string row(int r) const { return row_text(screen.frame(), r); }
    // Row and column of the cursor, 81 for the pending wrap.
    std::pair<int, int> cursor() const {
        return {screen.cursor_row(), screen.screen_cursor_column()};
    }
};

} // namespace foliator::testing

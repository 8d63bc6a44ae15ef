#pragma once

#include "console/text_screen.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>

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
    static std::string padded(std::string s) { return s.append(80 - s.size(), ' '); }
};

} // namespace foliator::testing

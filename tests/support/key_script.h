#pragma once

#include "platform/terminal/key_source.h"

#include <string_view>
#include <vector>

namespace foliator::testing {

// Keys written as text: plain characters are typed, named keys stand in
// angle brackets: <enter> <bs> <tab> <esc> <left> <right> <home> <end> <ins>
// <del> <up> <down> <pgup> <c-left> <c-right> <c-end> <f1> <f12> <break>, and
// <c-x> for Ctrl with a letter or one of [ \\ ] ^ _.
std::vector<Key> key_script(std::string_view text);

} // namespace foliator::testing

#pragma once

#include <string>

namespace foliator {

class SignalWatch;

// `foliator INPUT ODD EVEN`: one split of host paths with no dialogue. Nothing
// is drawn and nothing printed on success, no signal sounds and the terminal
// is never touched. Each failure is one line on standard error,
// "foliator: NAME: TEXT". Returns the exit status: 0, 1 after a failure,
// 128 + N when signal N ended it.
// An ending signal (watched through `signals`) ends it through the closing steps.
int split_command(const std::string& input, const std::string& odd, const std::string& even,
                  SignalWatch& signals);

} // namespace foliator

#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace foliator::fuzz {

// A broken property is a crash to the fuzzer, which then keeps the input.
inline void report(const std::string& fault) {
    if (fault.empty()) return;
    std::fprintf(stderr, "property broken: %s\n", fault.c_str());
    std::abort();
}

} // namespace foliator::fuzz

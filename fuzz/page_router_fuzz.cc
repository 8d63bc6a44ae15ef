/*
 * Passes each fuzzer input to check_page_router and aborts on a non-empty fault text.
 */
#include "report.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    foliator::fuzz::report(foliator::testing::check_page_router({data, size}));
    return 0;
}

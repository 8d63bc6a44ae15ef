#include "report.h"
#include "support/fuzz_checks.h"
#include "support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Relative names resolve against a directory of our own.
    static foliator::testing::TempDir dir(true);
    foliator::fuzz::report(foliator::testing::check_resolve_file_name({data, size}));
    return 0;
}

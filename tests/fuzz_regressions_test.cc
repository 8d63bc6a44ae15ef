/*
 * Replays stored inputs through the fuzz checks as an ordinary test. One table pairs a corpus
 * folder's name with its check; the test walks that table, hands the bytes of the files in the
 * matching folder to the check, and takes an empty string back as a pass. A folder with no entry
 * in the table is not visited.
 */
#include "support/fuzz_checks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace foliator {
namespace {

using testing::FuzzInput;
using Check = std::function<std::string(FuzzInput)>;

std::string check_name_in_temp_dir(FuzzInput data) {
    testing::TempDir dir(true);
    return testing::check_resolve_file_name(data);
}

// The checks of the fuzz targets, by the name of their corpus folder.
const std::map<std::string, Check>& checks() {
    static const std::map<std::string, Check> all = {
        {"resolve_file_name", check_name_in_temp_dir},
        {"parse_string_item", testing::check_parse_string_item},
        {"key_decoder", testing::check_key_decoder},
        {"dos_names", testing::check_dos_names},
        {"page_router", testing::check_page_router},
    };
    return all;
}

// An unknown target makes at() throw rather than add an empty check.
std::string run(const std::string& target, std::string_view bytes) {
    return checks().at(target)(
        FuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The seed inputs and every input that once failed live in the source tree.
TEST(FuzzCorpus, EveryStoredInputPasses) {
    // The two parent_path() steps drop the file name, then tests.
    const auto corpus = std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz/corpus";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    for (const auto& [target, check] : checks()) {
        // Throws if a table entry has no folder; an empty folder passes.
        for (const auto& file : std::filesystem::directory_iterator(corpus / target)) {
            std::ifstream in(file.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(run(target, bytes), "") << file.path();
        }
    }
}

} // namespace
} // namespace foliator

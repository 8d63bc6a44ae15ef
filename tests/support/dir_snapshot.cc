#include "support/dir_snapshot.h"

#include <fstream>
#include <iterator>

namespace foliator::testing {

namespace fs = std::filesystem;

Snapshot snapshot(const fs::path& root) {
    Snapshot entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Lexically: a link is named by its own path, not by where it leads.
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "<directory>";
        } else {
            std::ifstream file(entry.path(), std::ios::binary);
            entries[name].assign(std::istreambuf_iterator<char>(file), {});
        }
    }
    return entries;
}

} // namespace foliator::testing

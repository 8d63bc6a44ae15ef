#include "support/temp_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

namespace foliator::testing {

TempDir::TempDir(bool enter) {
    // A valid upper-case 8.3 name keeps its own DOS name whatever else the
    // temporary directory holds; an alias would change as other tests come
    // and go, and with it the current directory's DOS form.
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        char name[9];
        std::snprintf(name, sizeof name, "F%07X", random() & 0xFFFFFFF);
        path_ = std::filesystem::temp_directory_path() / name;
        if (mkdir(path_.c_str(), 0700) == 0) break;
        if (errno != EEXIST || attempt == 100) throw std::runtime_error("mkdir failed");
    }
    if (enter) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        entered_ = true;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    if (entered_) std::filesystem::current_path(previous_, ec);
    // Make read-only leftovers removable.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << bytes;
}

std::string TempDir::read_file(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace foliator::testing

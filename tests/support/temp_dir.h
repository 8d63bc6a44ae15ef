#pragma once

#include <filesystem>
#include <string>

namespace foliator::testing {

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes. While `enter` is set, it is also the working
// directory (so drive C's current directory), and the old one is restored.
class TempDir {
public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write_file(const std::string& name, const std::string& bytes) const;
    std::string read_file(const std::string& name) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
    bool entered_ = false;
};

} // namespace foliator::testing

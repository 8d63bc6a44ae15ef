#pragma once

#include <string>

namespace foliator {

// A directory only this user may enter (mode 0700, under TMPDIR or /tmp),
// removed with every file in it when the object goes: at every end of the
// program that runs the destructors, an ending signal's included.
class PrivateDirectory {
public:
    // Raises PrintError when no directory can be made.
    PrivateDirectory();
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace foliator

/*
 * Makes a uniquely named temporary directory and removes it with its files on destruction. The
 * destructor raises nothing: what cannot be deleted is left behind.
 */
#include "platform/printing/private_directory.h"

#include "platform/printing/print_service.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <vector>

namespace foliator {

PrivateDirectory::PrivateDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/foliator-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    // The pattern stays intact for the error message.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw PrintError{"cannot make a temporary directory in " +
                         pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno)};
    path_ = name.data();
}

PrivateDirectory::~PrivateDirectory() {
    // Only the program's own files are in it: no subdirectories to descend.
    if (DIR* dir = opendir(path_.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") unlink(file(name).c_str());
        }
        closedir(dir);
    }
    // Has to come last, as rmdir only removes an empty directory.
    rmdir(path_.c_str());
}

} // namespace foliator

#include "support/latin1_locale.h"

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace foliator::testing {

const std::string& latin1_locale_path() {
    static const std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
    static const std::string path = [] {
        const std::string target = (dir->path() / latin1_locale).string();
        const std::string command =
            "localedef -c -i en_US -f ISO-8859-1 '" + target + "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());
        // localedef reports warnings in its status; what counts is the locale.
        return std::filesystem::exists(target + "/LC_CTYPE") ? dir->path().string() : "";
    }();
    return path;
}

std::vector<std::string> latin1_environment() {
    const std::string& path = latin1_locale_path();
    // The C library keeps the search path that it makes of LOCPATH for as
    // long as the locale is set; a sanitized program must not call that a leak.
    const std::string suppressions = path + "/leaks.supp";
    if (!std::filesystem::exists(suppressions))
        std::ofstream(suppressions) << "leak:__argz_add_sep\n";
    return {"LANG=" + std::string(latin1_locale), "LC_ALL=" + std::string(latin1_locale),
            "LOCPATH=" + path, "LSAN_OPTIONS=suppressions=" + suppressions};
}

LocaleCharset latin1_charset() {
    std::array<std::optional<char32_t>, 128> high;
    for (std::size_t i = 0; i < high.size(); ++i) high[i] = static_cast<char32_t>(128 + i);
    return LocaleCharset::one_byte(high);
}

} // namespace foliator::testing

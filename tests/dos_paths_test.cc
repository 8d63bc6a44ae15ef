// A typed name is walked once: its full name, its host path, or the one fault
// that an open reports, the name's own faults before the host's.
#include "platform/files/dos_paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace foliator {
namespace {

namespace fs = std::filesystem;
using dos_names::TypedPath;
using Status = TypedPath::Status;

TEST(FindTyped, GivesTheHostPathOrTheFirstFault) {
    testing::TempDir dir(true);
    dir.write_file("may.txt", "m");
    dir.write_file("Read Me First", "r");
    dir.write_file("notes.txt", "lower");
    dir.write_file("NOTES.TXT", "upper");
    fs::create_directory(dir / "Long Directory");
    dir.write_file("Long Directory/inner.txt", "i");
    fs::create_directory(dir / "twin");
    fs::create_directory(dir / "TWIN");
    const std::string here = dir.path().string() + "/";
    struct Case {
        const char* typed;
        Status status;
        std::string host_path; // checked when found or missing
    } cases[] = {
        {"may.txt", Status::found, here + "may.txt"},
        {"MAY", Status::last_missing, here + "may"},
        {"read me first", Status::found, here + "Read Me First"},
        {"long directory\\INNER.TXT", Status::found, here + "Long Directory/inner.txt"},
        {"long directory\\new.txt", Status::last_missing, here + "Long Directory/new.txt"},
        {"notes.txt", Status::case_twins, {}},
        {"nowhere\\x.txt", Status::directory_missing, {}},
        {"*.txt", Status::bad_name, {}},
        {"a|b", Status::bad_name, {}},
        {"D:x", Status::no_drive, {}},
        // The name's own fault is found before a missing directory on the way.
        {"nowhere\\a|b", Status::bad_name, {}},
        // A long name that case twins share is refused where it is typed.
        {"Twin\\x", Status::case_twins, {}},
    };
    for (const auto& c : cases) {
        dos_names::AliasMemory memory;
        const TypedPath path = dos_names::find_typed(c.typed, memory);
        EXPECT_EQ(path.status, c.status) << c.typed;
        if (c.status == Status::found || c.status == Status::last_missing) {
            EXPECT_EQ(fs::weakly_canonical(path.host_path), fs::weakly_canonical(c.host_path))
                << c.typed;
        }
    }
}

} // namespace
} // namespace foliator

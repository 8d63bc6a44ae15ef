#include "platform/files/disk.h"
#include "support/memory_disk.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace foliator {
namespace {

// store_at writes as far as the file system takes the bytes, also where it
// refuses a whole write of which a part fits: then exactly the room it has.
TEST(StoreAt, StoresUpToTheLastByteThatFits) {
    const std::vector<std::uint8_t> bytes(100000, 'x');
    struct Case {
        const char* what;
        bool whole_writes;
        std::uint64_t room;
        std::size_t stored;
        int error;
    } cases[] = {
        {"room for all", true, 200000, 100000, 0},
        {"a part fits, writes refused whole", true, 77777, 77777, ENOSPC},
        {"one byte fits, writes refused whole", true, 1, 1, ENOSPC},
        {"no room", true, 0, 0, ENOSPC},
        {"a part fits, short writes", false, 4321, 4321, ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        dir.write_file("f", "");
        const int fd = ::open((dir / "f").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        testing::MemoryDisk disk;
        if (c.whole_writes) disk.refuse_whole_writes();
        disk.set_free_bytes(c.room);
        const DiskResult stored = store_at(disk, fd, bytes, 0);
        ::close(fd);
        EXPECT_EQ(stored.count, c.stored);
        EXPECT_EQ(stored.error, c.error);
        EXPECT_EQ(disk.content(dir / "f").size(), c.stored);
    }
}

} // namespace
} // namespace foliator

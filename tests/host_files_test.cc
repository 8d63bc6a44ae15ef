#include "platform/files/file_cache.h"
#include "platform/files/host_files.h"
#include "support/memory_disk.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <vector>

namespace foliator {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes random_bytes(std::mt19937& random, std::size_t size) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Random reads, writes and direct writes of every size, through two handles
// on one file that is several times larger than the cache, checked against a
// plain copy of the bytes; the file on disk must match once both handles are
// closed. With one handle alone, direct writes (as a split's outputs take
// them) go past the cache, between bytes that the cache still holds.
TEST(HostFilesTest, HandlesOnALargeFileStayCoherentWithAPlainModel) {
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "two handles" : "one handle");
        testing::TempDir dir;
        std::mt19937 random(7);
        const std::size_t cache_bytes = FileCache::block_size * FileCache::max_blocks;
        Bytes model = random_bytes(random, 3 * cache_bytes + 12345);
        dir.write_file("f", as_text(model));

        HostFiles host;
        auto a = host.open((dir / "f").string(), false);
        auto b = shared ? host.open((dir / "f").string(), false) : a;
        ASSERT_EQ(a.failure, HostFailure::none);
        ASSERT_EQ(b.failure, HostFailure::none);
        ASSERT_TRUE(host.same_file(a.handle, b.handle));

        for (int step = 0; step < 3000; ++step) {
            auto handle = random() % 2 ? a.handle : b.handle;
            std::size_t size =
                random() % 4 == 0 ? 1 + random() % (2 * FileCache::block_size) : 1 + random() % 40;
            // Also past the end, which leaves a gap of zeros.
            std::uint64_t position = random() % (model.size() + 100);
            int operation = random() % (shared ? 2 : 3);
            if (operation > 0) {
                Bytes in = random_bytes(random, size);
                HostTransfer moved;
                if (operation == 1) {
                    moved = host.write(handle, position, in);
                } else {
                    HostFailure failure = HostFailure::none;
                    const int fd = host.start_direct_write(handle, failure);
                    ASSERT_GE(fd, 0);
                    const DiskResult stored = store_at(host.disk(), fd, in, position);
                    moved = host.direct_write_done(handle, position, {stored.count, {}});
                }
                ASSERT_EQ(moved.failure, HostFailure::none);
                ASSERT_EQ(moved.count, size);
                if (model.size() < position + size) model.resize(position + size);
                std::copy(in.begin(), in.end(),
                          model.begin() + static_cast<std::ptrdiff_t>(position));
            } else {
                Bytes out(size, 0xEE);
                auto moved = host.read(handle, position, out);
                ASSERT_EQ(moved.failure, HostFailure::none);
                std::size_t expected = position < model.size()
                                           ? std::min<std::size_t>(size, model.size() - position)
                                           : 0;
                ASSERT_EQ(moved.count, expected) << "step " << step;
                ASSERT_TRUE(std::equal(out.begin(),
                                       out.begin() + static_cast<std::ptrdiff_t>(expected),
                                       model.begin() + static_cast<std::ptrdiff_t>(position)))
                    << "step " << step;
            }
        }
        EXPECT_EQ(host.close(a.handle), HostFailure::none);
        if (shared) {
            EXPECT_EQ(host.close(b.handle), HostFailure::none);
        }
        EXPECT_TRUE(dir.read_file("f") == as_text(model));
    }
}

// A file open for writing alone cannot be loaded: its new bytes wait as runs
// and still land exactly where they were written, between the old ones.
TEST(HostFilesTest, WritesWithoutAReaderLandBetweenTheOldBytes) {
    testing::TempDir dir;
    std::mt19937 random(11);
    Bytes model = random_bytes(random, 3 * FileCache::block_size);
    dir.write_file("f", as_text(model));
    int fd = ::open((dir / "f").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    {
        FileCache cache(host_disk(), model.size());
        cache.set_descriptors(-1, fd);
        for (int step = 0; step < 500; ++step) {
            std::size_t size = 1 + random() % 300;
            std::uint64_t position = random() % (model.size() - size);
            Bytes in = random_bytes(random, size);
            ASSERT_EQ(cache.write(position, in).failure, HostFailure::none);
            std::copy(in.begin(), in.end(), model.begin() + static_cast<std::ptrdiff_t>(position));
        }
        Bytes out(10);
        EXPECT_EQ(cache.read(0, out).failure, HostFailure::access_denied);
        ASSERT_EQ(cache.write_back(), HostFailure::none);
    }
    ::close(fd);
    EXPECT_TRUE(dir.read_file("f") == as_text(model));
}

TEST(HostFilesTest, CutDropsCachedBytesBeyondTheNewEnd) {
    testing::TempDir dir;
    dir.write_file("f", std::string(1000, 'o'));
    HostFiles host;
    auto h = host.open((dir / "f").string(), false);
    Bytes in(300000, 'n');
    ASSERT_EQ(host.write(h.handle, 0, in).failure, HostFailure::none);
    ASSERT_EQ(host.cut(h.handle, 200000), HostFailure::none);
    // Growing again past the cut shows zeros, not the dropped bytes.
    Bytes tail{'t'};
    ASSERT_EQ(host.write(h.handle, 250000, tail).failure, HostFailure::none);
    Bytes gap(10, 0xEE);
    ASSERT_EQ(host.read(h.handle, 200000, gap).count, 10u);
    EXPECT_EQ(gap, Bytes(10, 0));
    ASSERT_EQ(host.close(h.handle), HostFailure::none);
    std::string on_disk = dir.read_file("f");
    ASSERT_EQ(on_disk.size(), 250001u);
    EXPECT_EQ(on_disk.substr(0, 200000), std::string(200000, 'n'));
    EXPECT_EQ(on_disk.substr(200000, 50000), std::string(50000, '\0'));
    EXPECT_EQ(on_disk.back(), 't');
}

// A file that the host keeps from being written while it is in use (a
// running program) still opens, for reading alone, like a read-only file.
TEST(HostFilesTest, AFileBusyForWritingOpensForReading) {
    HostFiles host;
    auto h = host.open("/proc/self/exe", false);
    ASSERT_EQ(h.failure, HostFailure::none);
    Bytes start(4);
    ASSERT_EQ(host.read(h.handle, 0, start).count, 4u);
    EXPECT_EQ(start, (Bytes{0x7F, 'E', 'L', 'F'}));
    EXPECT_EQ(host.write(h.handle, 0, start).failure, HostFailure::access_denied);
    EXPECT_EQ(host.close(h.handle), HostFailure::none);
}

} // namespace
} // namespace foliator

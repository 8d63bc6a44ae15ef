// Bulk writes: the room they take ahead of their bytes, which must never show
// in a file's length nor stay behind it, and the thread that makes them.
#include "platform/files/gathered_write.h"
#include "platform/files/host_files.h"
#include "platform/files/writing_thread.h"
#include "support/file_size_limit.h"
#include "support/own_mounts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace foliator {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t mib = 1024 * 1024;

struct stat file_status(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st;
}

// The bytes of disk that the file holds, taken room included.
std::uint64_t held(const std::filesystem::path& path) {
    return static_cast<std::uint64_t>(file_status(path).st_blocks) * 512;
}

// Not used where the sanitizers run threads of their own.
[[maybe_unused]] int threads_running() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    int threads = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
    std::fclose(status);
    return threads;
}

// Room taken ahead holds disk blocks past the end of the file, never its
// length; the writes that come go into it, and what none used goes back.
TEST(ReservedRoomTest, HoldsBlocksPastTheEndAndGivesBackWhatNoByteUsed) {
    testing::TempDir dir;
    const auto path = dir / "f";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ReservedRoom room;
    if (!room.take(host_disk(), fd, 0, mib, 4 * mib)) {
        ::close(fd);
        GTEST_SKIP() << "the file system of " << dir.path() << " takes no room ahead";
    }
    EXPECT_TRUE(room.holds_any());
    EXPECT_EQ(file_status(path).st_size, 0);
    EXPECT_GE(held(path), 5 * mib);

    const Bytes bytes(mib + 100, 'x');
    const std::span<const std::uint8_t> piece(bytes);
    ASSERT_EQ(write_gathered(host_disk(), fd, 0, {&piece, 1}).count, bytes.size());
    // Within the room taken: no further allocation is asked for.
    EXPECT_TRUE(room.take(host_disk(), fd, bytes.size(), 1000, 0));
    room.give_back(host_disk(), fd);
    EXPECT_FALSE(room.holds_any());
    EXPECT_EQ(file_status(path).st_size, static_cast<off_t>(bytes.size()));
    EXPECT_LT(held(path), 2 * mib);
    ::close(fd);
}

// Past the file size limit no room is taken, however much the disk has: the
// writes would fail there, so the caller must write as the cache does.
TEST(ReservedRoomTest, RefusesRoomPastTheFileSizeLimit) {
    testing::TempDir dir;
    const auto path = dir / "f";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    {
        testing::FileSizeLimit limit(100000);
        ReservedRoom room;
        EXPECT_FALSE(room.take(host_disk(), fd, 50000, 60000, 0));
        EXPECT_FALSE(room.holds_any());
        // Up to the limit, with the room ahead cut short at it.
        if (room.take(host_disk(), fd, 0, 60000, 10 * mib)) {
            EXPECT_LT(held(path), 200000u);
            room.give_back(host_disk(), fd);
        }
    }
    EXPECT_EQ(file_status(path).st_size, 0);
    ::close(fd);
}

// A handle gives back the room it holds when it is closed and when its file
// is cut, so that the disk is left as the bytes alone would leave it.
TEST(ReservedRoomTest, HandlesGiveTheRoomBackAtCloseAndAtACut) {
    testing::TempDir dir;
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "close");
        const auto path = dir / (cut ? "cut" : "closed");
        HostFiles host;
        auto h = host.open(path.string(), true, true);
        ASSERT_EQ(h.failure, HostFailure::none);
        if (!host.reserve_room(h.handle, 0, 1000, 6 * mib))
            GTEST_SKIP() << "the file system of " << dir.path() << " takes no room ahead";
        EXPECT_GE(held(path), 6 * mib);
        const Bytes bytes(1000, 'b');
        ASSERT_EQ(host.write(h.handle, 0, bytes).count, bytes.size());
        if (cut) {
            ASSERT_EQ(host.cut(h.handle, 500), HostFailure::none);
            EXPECT_LT(held(path), mib);
        }
        ASSERT_EQ(host.close(h.handle), HostFailure::none);
        EXPECT_EQ(file_status(path).st_size, cut ? 500 : 1000);
        EXPECT_LT(held(path), mib);
    }
}

// Room taken ahead by the writing thread after a write reaches past the bytes
// still to come, as far as the disk allows, and nothing of it is held once it
// cannot be had.
TEST(ReservedRoomTest, TakesMoreAheadOnceAWriteIsIn) {
    testing::TempDir dir;
    const auto path = dir / "f";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ReservedRoom room;
    if (!room.take(host_disk(), fd, 0, mib, 0)) {
        ::close(fd);
        GTEST_SKIP() << "the file system of " << dir.path() << " takes no room ahead";
    }
    room.take_ahead(host_disk(), fd, mib, 4 * mib);
    EXPECT_GE(held(path), 5 * mib);
    EXPECT_EQ(file_status(path).st_size, 0);
    // The next bytes lie within it: nothing more is asked for, and past the
    // file size limit nothing is taken.
    {
        testing::FileSizeLimit limit(2 * mib);
        EXPECT_TRUE(room.take(host_disk(), fd, mib, mib, 0));
        room.take_ahead(host_disk(), fd, 2 * mib, 4 * mib);
    }
    EXPECT_TRUE(room.holds_any());
    room.give_back(host_disk(), fd);
    EXPECT_LT(held(path), mib);
    ::close(fd);
}

// The host's disk tells a file system that takes the room as it writes
// (tmpfs, mounted here for the test) from one that does not (/proc).
TEST(HostDiskTest, KnowsWhereWritesTakeTheirOwnRoom) {
    testing::TempDir dir;
    const std::optional<std::string> report =
        testing::in_own_mounts([&]() -> std::optional<std::string> {
            if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1m") != 0) return std::nullopt;
            const int on_tmpfs = ::open((dir / "f").c_str(), O_RDWR | O_CREAT, 0644);
            const int on_proc = ::open("/proc/self/status", O_RDONLY);
            std::string found;
            if (!host_disk().takes_room_in_writes(on_tmpfs)) found += "tmpfs not known; ";
            if (host_disk().takes_room_in_writes(on_proc)) found += "/proc taken for tmpfs";
            ::close(on_tmpfs);
            ::close(on_proc);
            umount(dir.path().c_str());
            return found;
        });
    if (!report) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(*report, "");
}

// Each job of a set is written whatever became of the others, and the
// outcomes come back with the jobs: written at once, by one thread, or by a
// thread for each of the first two jobs, the third going with the first, or
// all by one thread where the set is kept together.
TEST(WritingThreadTest, WritesEachJobAndReportsWhatItDid) {
    for (const auto& [lanes, side_by_side] :
         {std::pair{0u, true}, std::pair{1u, true}, std::pair{2u, true}, std::pair{2u, false}}) {
        SCOPED_TRACE(::testing::Message() << lanes << " lanes, side by side " << side_by_side);
        testing::TempDir dir;
        int a = ::open((dir / "a").c_str(), O_WRONLY | O_CREAT, 0644);
        int read_only = ::open((dir / "a").c_str(), O_RDONLY);
        int b = ::open((dir / "b").c_str(), O_WRONLY | O_CREAT, 0644);
        int c = ::open((dir / "c").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_TRUE(a >= 0 && read_only >= 0 && b >= 0 && c >= 0);
        const std::string first = "first piece, ", second = "second";
        const std::span<const std::uint8_t> pieces[] = {
            {reinterpret_cast<const std::uint8_t*>(first.data()), first.size()},
            {reinterpret_cast<const std::uint8_t*>(second.data()), second.size()},
        };
        WritingThread writer(lanes);
        for (int round = 0; round < 3; ++round) {
            const auto at = static_cast<std::uint64_t>(round) * 19;
            WritingThread::Job jobs[] = {
                {&host_disk(), a, at, pieces, {}},
                {&host_disk(), read_only, 0, pieces, {}},
                {&host_disk(), b, static_cast<std::uint64_t>(round) * 6, {pieces + 1, 1}, {}},
                {&host_disk(), c, at, pieces, {}},
            };
            writer.start(jobs, side_by_side);
            ASSERT_TRUE(writer.finish());
            EXPECT_EQ(jobs[0].outcome.count, 19u);
            EXPECT_EQ(jobs[0].outcome.failure, HostFailure::none);
            EXPECT_EQ(jobs[1].outcome.count, 0u);
            EXPECT_NE(jobs[1].outcome.failure, HostFailure::none);
            EXPECT_EQ(jobs[2].outcome.count, second.size());
            EXPECT_EQ(jobs[3].outcome.count, 19u);
        }
        for (int fd : {a, read_only, b, c}) ::close(fd);
        const std::string three = first + second + first + second + first + second;
        EXPECT_EQ(dir.read_file("a"), three);
        EXPECT_EQ(dir.read_file("b"), second + second + second);
        EXPECT_EQ(dir.read_file("c"), three);
    }
}

// Where no thread can be started (the address space is used up), a set is
// written as it is handed over, and the program goes on.
TEST(WritingThreadTest, WithoutAThreadEachSetIsWrittenAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    testing::TempDir dir;
    const std::string path = (dir / "f").string();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for small allocations, none for a thread's stack. The stacks
        // that threads of earlier tests left for reuse are too small for the
        // size asked for here, so none of them serves.
        pthread_attr_t large_stacks;
        pthread_attr_init(&large_stacks);
        pthread_attr_setstacksize(&large_stacks, 64 * mib);
        if (pthread_setattr_default_np(&large_stacks) != 0) _exit(3);
        std::FILE* status = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!status || std::fscanf(status, "%lu", &pages) != 1) _exit(3);
        std::fclose(status);
        const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(getpagesize());
        rlimit limit{used + 2 * mib, used + 2 * mib};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string text = "written at once";
        const std::span<const std::uint8_t> piece(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        WritingThread writer;
        if (threads_running() != 1) _exit(4);
        WritingThread::Job job{&host_disk(), fd, 0, {&piece, 1}, {}};
        writer.start({&job, 1});
        // No finish(): the bytes are there already.
        struct stat st {};
        _exit(fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(text.size()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "the limit did not keep a thread from starting";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

} // namespace
} // namespace foliator

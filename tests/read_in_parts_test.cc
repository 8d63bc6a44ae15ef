// Long reads made in parts at once: whatever the file's length, they return
// what one read of the whole returns.
#include "platform/files/read_in_parts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace foliator {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kib = 1024;
constexpr std::size_t asked = 512 * kib;
constexpr std::uint64_t at = 4 * kib;

// A file of `length` bytes that differ from their neighbours, so that a part
// read in the wrong place shows.
std::string write_file(const testing::TempDir& dir, std::size_t length) {
    const std::string path = (dir / "in").string();
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(length));
    return path;
}

// The read that every read in parts must equal.
Bytes whole_read(int fd, std::size_t size, std::uint64_t position) {
    Bytes out(size);
    const ssize_t n = pread(fd, out.data(), size, static_cast<off_t>(position));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Where a byte lies in the bytes read.
constexpr std::uint8_t marked_byte = 12;
std::vector<std::uint32_t> offsets_of(std::uint8_t byte, const Bytes& bytes) {
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == byte) offsets.push_back(static_cast<std::uint32_t>(i));
    return offsets;
}

TEST(ReadInPartsTest, ReturnsWhatOneReadOfTheWholeReturns) {
    // The file's end before the read, at its start, in each part, at each
    // border between parts (parts and thirds) and on either side of it, at
    // the read's end, and past it.
    std::vector<std::size_t> ends = {0, at, at + 100, at + asked - 1, at + asked, at + 2 * asked};
    for (std::size_t border : {asked / 3, asked / 2, 2 * (asked / 3)})
        for (std::size_t end : {at + border - 1, at + border, at + border + 1, at + border + 3000})
            ends.push_back(end);
    ReadInParts one_helper(ReadInParts::Sharing::always, 1),
        two_helpers(ReadInParts::Sharing::always, 2), none(ReadInParts::Sharing::never, 0);
    for (std::size_t end : ends) {
        SCOPED_TRACE(end);
        testing::TempDir dir;
        const int fd = ::open(write_file(dir, end).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const Bytes expected = whole_read(fd, asked, at);
        for (ReadInParts* parts : {&one_helper, &two_helpers, &none}) {
            // Twice, so that the helpers take a part after their first; then
            // once with the marks of a byte, which the readers find in their
            // parts when the read is shared.
            for (int round = 0; round < 3; ++round) {
                Bytes out(asked, 0xAA);
                ByteMarks marks(marked_byte);
                const DiskResult got = parts->read(fd, out, at, round == 2 ? &marks : nullptr);
                EXPECT_EQ(got.error, 0);
                ASSERT_EQ(got.count, expected.size());
                out.resize(got.count);
                EXPECT_TRUE(out == expected);
                if (round < 2) continue;
                EXPECT_EQ(marks.found, parts != &none);
                if (marks.found) {
                    EXPECT_EQ(marks.offsets, offsets_of(marked_byte, expected));
                }
            }
        }
        ::close(fd);
    }
}

// A part that holds more of the byte than a part's marks may hold leaves
// the whole read unmarked, and its bytes as ever.
TEST(ReadInPartsTest, TooManyMarksInAPartAreNotFound) {
    testing::TempDir dir;
    const std::string path = (dir / "in").string();
    const std::string bytes(asked, static_cast<char>(marked_byte));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(asked));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ReadInParts parts(ReadInParts::Sharing::always, 2);
    Bytes out(asked);
    ByteMarks marks(marked_byte);
    ASSERT_EQ(parts.read(fd, out, 0, &marks).count, asked);
    EXPECT_FALSE(marks.found);
    EXPECT_TRUE(out == Bytes(asked, marked_byte));
    ::close(fd);
}

// Reads that follow each other closely, as those of long pages do, go in
// parts; one that comes a while after the last, as on short pages, when the
// helpers have gone to sleep, goes at once, and leaves them asleep.
TEST(ReadInPartsTest, OnlyAReadCloseBehindTheLastIsShared) {
    testing::TempDir dir;
    const int fd = ::open(write_file(dir, 2 * asked).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ReadInParts parts(ReadInParts::Sharing::when_close_behind, 1);
    Bytes out(asked);
    const Bytes expected = whole_read(fd, asked, at);
    // The first read has none before it.
    ASSERT_EQ(parts.read(fd, out, at).count, asked);
    EXPECT_FALSE(parts.shared_last());
    // Back to back; a busy machine may hold the caller up now and then.
    bool shared = false;
    for (int round = 0; round < 50 && !shared; ++round) {
        ASSERT_EQ(parts.read(fd, out, at).count, asked);
        shared = parts.shared_last();
    }
    EXPECT_TRUE(shared);
    EXPECT_TRUE(out == expected);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(parts.read(fd, out, at).count, asked);
    EXPECT_FALSE(parts.shared_last());
    EXPECT_TRUE(out == expected);
    // A read that comes up short met the file's end; the one right behind
    // it, past that end, goes at once.
    ASSERT_EQ(parts.read(fd, out, 2 * asked - 100).count, 100u);
    EXPECT_EQ(parts.read(fd, out, 2 * asked).count, 0u);
    EXPECT_FALSE(parts.shared_last());
    ::close(fd);
}

// A read that fails fails as one read would, with nothing read; and a read
// too short to share is one read.
TEST(ReadInPartsTest, AFailureAndAShortReadAreOneReadsOwn) {
    testing::TempDir dir;
    const std::string path = write_file(dir, 2 * asked);
    const int write_only = ::open(path.c_str(), O_WRONLY);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_TRUE(write_only >= 0 && fd >= 0);
    ReadInParts parts(ReadInParts::Sharing::always, 1);
    Bytes out(asked);
    const DiskResult failed = parts.read(write_only, out, 0);
    EXPECT_EQ(failed.count, 0u);
    EXPECT_EQ(failed.error, EBADF);
    Bytes small(ReadInParts::least_split - 1);
    const DiskResult got = parts.read(fd, small, at);
    EXPECT_EQ(got.count, small.size());
    EXPECT_TRUE(small == whole_read(fd, small.size(), at));
    ::close(write_only);
    ::close(fd);
}

// A child forked after the helper started has no such thread: it reads every
// part of its long reads itself, and they end.
TEST(ReadInPartsTest, AForkedChildReadsWithoutTheParentsThread) {
    testing::TempDir dir;
    const int fd = ::open(write_file(dir, 2 * asked).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ReadInParts parts(ReadInParts::Sharing::always, 1);
    Bytes out(asked);
    ASSERT_EQ(parts.read(fd, out, 0).count, asked);
    ASSERT_TRUE(parts.shared_last());
    const Bytes expected = whole_read(fd, asked, at);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10); // a read that waits for the missing thread ends the child
        Bytes again(asked);
        const DiskResult got = parts.read(fd, again, at);
        _exit(got.count == asked && again == expected && !parts.shared_last() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child's read did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(fd);
}

} // namespace
} // namespace foliator

// Names and files that change under the program, on real directories: a pass
// touches only what the user named, reads see the file as it is now, and the
// host's limits end in the condition the program reports for them.
#include "platform/files/dir_search.h"
#include "platform/files/host_files.h"
#include "runtime/file_channels.h"
#include "runtime/file_names.h"
#include "runtime/run_time_error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace foliator {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

template <typename F> int raised(F&& call) {
    try {
        call();
    } catch (const RunTimeError& error) {
        return error.code;
    }
    return 0;
}

void put_text(ChannelTable& table, int channel, const std::string& text) {
    put_bytes(table, channel, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The working directory's entries as the listing shows them.
DirectorySearch listing(dos_names::AliasMemory& names, std::uint8_t attributes = 0) {
    return search_directory(resolve_file_name("*.*", names).full_name, attributes, names);
}

// Runs `body` in a child process and gives back its exit status, so that
// process-wide limits and identities stay out of the test runner.
int in_child(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(ChangingFiles, ANewOutputBesideAGroupLeavesTheGroupsAliasesAlone) {
    // The even name is read off the listing before the odd output, whose long
    // name joins the group and sorts first, is created.
    struct Case {
        const char* what;
        std::vector<std::string> group;
        const char* even_name;
        const char* even_host;
    } cases[] = {
        {"two entries", {"mynotes a.txt", "mynotes b.txt"}, "MYNOTE~2.TXT", "mynotes b.txt"},
        {"one entry", {"mynotes a.txt"}, "MYNOTE~1.TXT", "mynotes a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir(true);
        for (const auto& name : c.group) dir.write_file(name, "old " + name);
        ChannelTable table;
        const auto shown = listing(table.host().names());
        ASSERT_EQ(shown.entries.size(), c.group.size());

        open_output_channel(table, "my notes.txt", 2);
        open_output_channel(table, c.even_name, 3);
        put_text(table, 2, "odd");
        put_text(table, 3, "even");
        close_all_channels(table);

        EXPECT_EQ(dir.read_file("my notes.txt"), "odd");
        EXPECT_EQ(dir.read_file(c.even_host),
                  "even" + ("old " + std::string(c.even_host)).substr(4));
        for (const auto& name : c.group) {
            if (name != c.even_host) {
                EXPECT_EQ(dir.read_file(name), "old " + name);
            }
        }
        // The new file takes the next free number of the group.
        const auto after = listing(table.host().names());
        std::vector<std::string> names;
        for (const auto& e : after.entries) names.push_back(e.name);
        EXPECT_EQ(names.back(), "MYNOTE~" + std::to_string(c.group.size() + 1) + ".TXT");
    }
}

TEST(ChangingFiles, ANameThatCaseTwinsShareOpensNothing) {
    // notes.txt and NOTES.TXT are listed by their aliases alone.
    for (bool output : {false, true}) {
        SCOPED_TRACE(output ? "as an output" : "as the input");
        testing::TempDir dir(true);
        dir.write_file("notes.txt", "lower");
        dir.write_file("NOTES.TXT", "upper");
        ChannelTable table;
        EXPECT_EQ(raised([&] {
                      if (output)
                          open_output_channel(table, "notes.txt", 2);
                      else
                          open_channel(table, "notes.txt", 1);
                  }),
                  err::path_file_access_error);
        EXPECT_TRUE(table.open_numbers().empty());
        EXPECT_EQ(dir.read_file("notes.txt"), "lower");
        EXPECT_EQ(dir.read_file("NOTES.TXT"), "upper");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
}

TEST(ChangingFiles, ALongNameTypedInFullStillOpensItsEntry) {
    testing::TempDir dir(true);
    dir.write_file("My File", "mixed");
    ChannelTable table;
    open_channel(table, "my file", 1);
    Bytes byte(1);
    get_bytes(table, 1, byte);
    EXPECT_EQ(byte[0], 'm');
}

// A directory that others may pass through but not list, as home
// directories often are, seen by an unprivileged user.
TEST(ChangingFiles, DirectoriesThatCannotBeListed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to prepare directories for another user";
    testing::TempDir dir;
    const uid_t nobody = 65534;
    // The temporary directory itself is the parent that can be passed, not listed.
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    fs::create_directory(dir / "Work");
    fs::create_directory(dir / "locked");
    dir.write_file("Work/a.txt", "abc");
    for (const char* name : {"Work", "Work/a.txt", "locked"})
        ASSERT_EQ(chown((dir / name).c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0300), 0);

    struct Case {
        const char* what;
        const char* cwd;
        std::function<int()> check;
    } cases[] = {
        {"a file below the parent", "Work",
         [] {
             ChannelTable table;
             open_channel(table, "a.txt", 1);
             Bytes bytes(3);
             get_bytes(table, 1, bytes);
             open_output_channel(table, "new.txt", 2);
             close_all_channels(table);
             return bytes == Bytes{'a', 'b', 'c'} && fs::exists("new.txt") ? 0 : 1;
         }},
        {"the listing below the parent", "Work",
         [] {
             dos_names::AliasMemory names;
             const auto search = listing(names);
             return search.entries.size() == 2 ? 0 : 2; // A.TXT and NEW.TXT
         }},
        {"an unlistable working directory", "locked",
         [] {
             dos_names::AliasMemory names;
             const auto search = listing(names, attribute::directory);
             return search.entries.empty() && search.failure != HostFailure::none ? 0 : 3;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path cwd = dir / c.cwd;
        EXPECT_EQ(in_child([&] {
                      if (setgid(nobody) != 0 || setuid(nobody) != 0 || chdir(cwd.c_str()) != 0)
                          return 100;
                      try {
                          return c.check();
                      } catch (const RunTimeError& error) {
                          return error.code;
                      }
                  }),
                  0);
    }
}

TEST(ChangingFiles, RunningOutOfDescriptorsIsAFileAccessError) {
    testing::TempDir dir(true);
    dir.write_file("in.txt", "x");
    // No descriptor is left to read the directories on the path.
    EXPECT_EQ(in_child([&] {
                  ChannelTable table;
                  const rlimit low{16, 16};
                  if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 100;
                  std::vector<int> held;
                  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
                  return raised([&] { open_channel(table, "in.txt", 1); });
              }),
              err::path_file_access_error);
}

TEST(ChangingFiles, ADanglingLinkNamedAsAnOutputMakesItsTarget) {
    testing::TempDir dir(true);
    fs::create_symlink("target.txt", dir / "link.txt");
    ChannelTable table;
    open_output_channel(table, "link.txt", 2);
    put_text(table, 2, "through");
    close_all_channels(table);
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(dir.read_file("target.txt"), "through");
}

// Reads see the file as unbuffered reads would, whoever changes it.
TEST(ChangingFiles, ReadsFollowTheFile) {
    const std::size_t block = FileCache::block_size;
    struct Case {
        const char* what;
        std::size_t initial;
        std::size_t read_first; // bytes read before the change
        std::function<void(const std::string&)> change;
        std::size_t expected_total;
    } cases[] = {
        {"growing", 1000, 1000,
         [](const std::string& path) {
             int fd = open(path.c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(write(fd, "appended", 8), 8);
             close(fd);
         },
         1008},
        {"truncated ahead", 3 * block, 10,
         [block](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), block + 7), 0); },
         block + 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        dir.write_file("f", std::string(c.initial, 'a'));
        const std::string path = (dir / "f").string();
        HostFiles host;
        auto h = host.open(path, false);
        ASSERT_EQ(h.failure, HostFailure::none);
        // Small reads, which the cache serves.
        std::size_t total = 0;
        Bytes out(100);
        while (total < c.read_first) {
            auto moved =
                host.read(h.handle, total,
                          std::span(out).first(std::min<std::size_t>(100, c.read_first - total)));
            ASSERT_GT(moved.count, 0u);
            total += moved.count;
        }
        c.change(path);
        for (;;) {
            auto moved = host.read(h.handle, total, out);
            ASSERT_EQ(moved.failure, HostFailure::none);
            if (moved.count == 0) break;
            total += moved.count;
        }
        EXPECT_EQ(total, c.expected_total);
        host.close(h.handle);
    }
}

TEST(ChangingFiles, AFileWhoseSizeSaysNothingIsReadToItsEnd) {
    HostFiles host;
    auto h = host.open("/proc/version", false);
    ASSERT_EQ(h.failure, HostFailure::none);
    Bytes out(4096);
    auto moved = host.read(h.handle, 0, out);
    EXPECT_EQ(moved.failure, HostFailure::none);
    EXPECT_GT(moved.count, 0u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "Linux");
    host.close(h.handle);
}

TEST(ChangingFiles, AFifoOutputThatGetsNoByteStillEndsForItsReader) {
    testing::TempDir dir;
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    HostFiles host;
    auto h = host.open(fifo, false, true);
    ASSERT_EQ(h.failure, HostFailure::none);
    EXPECT_EQ(host.close(h.handle), HostFailure::none);
    // A writer came and went: the reader sees the end, not a wait.
    pollfd ready{reader, POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 0), 1);
    EXPECT_TRUE(ready.revents & POLLHUP);
    close(reader);
}

TEST(ChangingFiles, OneFullDiskIsOneFailure) {
    // Each file may grow to `limit`. A write, cached or not, takes the bytes
    // below it and fails there, at once; neither close fails again.
    testing::TempDir dir;
    const std::size_t limit = 100000;
    const std::size_t cache_bytes = FileCache::block_size * FileCache::max_blocks;
    const std::string a = (dir / "a").string(), b = (dir / "b").string();
    EXPECT_EQ(in_child([&] {
                  const rlimit small{limit, limit};
                  if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 100;
                  std::signal(SIGXFSZ, SIG_IGN);
                  HostFiles host;
                  auto ha = host.open(a, true);
                  auto hb = host.open(b, true);
                  Bytes bytes(cache_bytes + 2 * FileCache::block_size, 'x');
                  const HostTransfer cached =
                      host.write(hb.handle, 0, std::span(bytes).first(limit + 5000));
                  if (cached.failure != HostFailure::no_space || cached.count != limit) return 101;
                  const HostTransfer large = host.write(ha.handle, 0, bytes);
                  if (large.failure != HostFailure::no_space || large.count != limit) return 102;
                  if (host.write(hb.handle, limit, std::span(bytes).first(1)).count != 0)
                      return 103;
                  if (host.close(ha.handle) != HostFailure::none) return 104;
                  if (host.close(hb.handle) != HostFailure::none) return 105;
                  return 0;
              }),
              0);
    EXPECT_EQ(fs::file_size(a), limit);
    EXPECT_EQ(fs::file_size(b), limit);
}

} // namespace
} // namespace foliator

/*
 * Gives a child process mounts of its own and brings its findings back as text. in_own_mounts
 * forks, the child calls own_mounts before the body, and the answer returns through a pipe, with
 * one exit status kept for "nothing could be mounted".
 */
#include "support/own_mounts.h"

#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace foliator::testing {

bool own_mounts() {
    // Read before unshare, because in a new user namespace the ids are unmapped until the maps are
    // written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
        // Without privileges, the kernel refuses gid_map until setgroups is denied.
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // Private all the way down, so that mounts made here do not spread to the parent's namespace.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::optional<std::string> in_own_mounts(const std::function<std::optional<std::string>()>& body) {
    constexpr int cannot_mount = 77;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "no pipe for the child's report";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        const std::optional<std::string> found =
            own_mounts() ? body() : std::optional<std::string>();
        if (!found) _exit(cannot_mount);
        for (std::size_t done = 0; done < found->size();) {
            const ssize_t n = write(pipe_ends[1], found->data() + done, found->size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    // With this end left open, the read below would never see the end of the report. Reading comes
    // before waitpid because a child with a full pipe cannot exit.
    close(pipe_ends[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return "the child did not end normally";
    if (WEXITSTATUS(status) == cannot_mount) return std::nullopt;
    return report;
}

} // namespace foliator::testing

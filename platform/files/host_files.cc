#include "platform/files/host_files.h"

#include <functional>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace foliator {

struct HostFiles::OpenHandle {
    enum class Kind { file, device, fifo };
    Kind kind = Kind::file;
    int fd = -1;          // a FIFO's reading end, once it has been read
    int fifo_writer = -1; // a FIFO's writing end, once it has been written
    std::string path;     // a FIFO opens each end when first used
    bool can_read = false;
    bool can_write = false;
    bool output = false; // a FIFO that must have been opened for writing by its close
    // A memory device (/dev/null, /dev/zero, /dev/full...) takes or refuses a
    // write at once: it needs no look at its readiness before each one.
    bool never_waits = false;
    // Of those, one that keeps nothing of what it takes (/dev/null, /dev/zero,
    // /dev/full): neither the order nor the grouping of its writes shows.
    bool discards_writes = false;
    HostFailure write_refusal = HostFailure::access_denied;
    SharedFile* file = nullptr;
    bool regular = false; // on a regular file: cached, or standard input read as a device
    FileId id{};
};

struct HostFiles::SharedFile {
    SharedFile(Disk& disk, std::uint64_t size) : cache(disk, size) {}
    FileCache cache;
    std::vector<OpenHandle*> handles;
    // A write-back made for another file's sake that failed, for the close.
    HostFailure unreported = HostFailure::none;
};

namespace {

// The device number of the controlling terminal, 0 when there is none: the
// seventh field of /proc/self/stat, after the command name in parentheses.
dev_t controlling_terminal() {
    std::ifstream stat_file("/proc/self/stat");
    std::string line;
    if (!std::getline(stat_file, line)) return 0;
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) return 0;
    std::istringstream fields(line.substr(name_end + 1));
    std::string state;
    long long parent = 0, group = 0, session = 0, terminal = 0;
    if (!(fields >> state >> parent >> group >> session >> terminal)) return 0;
    return static_cast<dev_t>(terminal);
}

// The program's own terminal: /dev/tty itself, the controlling terminal by
// its own device, or a terminal on a standard stream.
bool is_own_terminal(dev_t device) {
    if (major(device) == 5 && minor(device) == 0) return true;
    if (device != 0 && device == controlling_terminal()) return true;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st;
        if (isatty(fd) && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device)
            return true;
    }
    return false;
}

// Refusals that may not hold for a narrower access: a read-only file system,
// or a running program that may be read but not written.
bool refusal_to_retry(int error) {
    switch (host_failure_from_errno(error)) {
    case HostFailure::access_denied:
    case HostFailure::sharing_violation:
    case HostFailure::write_protected:
        return true;
    default:
        return false;
    }
}

// Opens one end of a FIFO, without blocking. The reading end opens at once
// and its reads wait for a writer. The writing end cannot open before a
// reader has come, and nothing tells when one does, so the open is tried
// again a few times a second.
HostFailure open_fifo_end(const std::string& path, int mode, int& fd, const HostWait& waits) {
    constexpr int retry_ms = 50;
    for (;;) {
        fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) return HostFailure::none;
        if (waits.ending_signal()) return HostFailure::interrupted;
        if (errno == ENXIO && mode == O_WRONLY) {
            waits.pause_until(HostWait::Clock::now() + std::chrono::milliseconds(retry_ms));
        } else if (errno != EINTR) {
            return host_failure_from_errno(errno);
        }
    }
}

// A symbolic link whose target does not exist.
bool is_dangling_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0 &&
           errno == ENOENT;
}

} // namespace

HostFiles::HostFiles(Disk& disk) : disk_(disk) {}

HostFiles::~HostFiles() {
    for (std::size_t i = 0; i < handles_.size(); ++i)
        if (handles_[i]) close(static_cast<Handle>(i));
}

namespace {

HostFiles::Opened failed(HostFailure failure, bool while_creating = false, int error = 0) {
    HostFiles::Opened result;
    result.failure = failure;
    result.error = error;
    result.while_creating = while_creating;
    return result;
}

HostFiles::Opened failed_with(int error, bool while_creating = false) {
    return failed(host_failure_from_errno(error), while_creating, error);
}

// Makes a missing file empty and closes it again, so that it then opens as
// any existing file does; a link to nothing makes its target, as a host
// command writing through it would.
// The errno of a failure, else 0.
int make_missing(const std::string& path, bool through_link) {
    const int exclusive = through_link ? 0 : O_EXCL;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | exclusive | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return errno == EEXIST ? 0 : errno;
}

// A descriptor in the widest of the modes read-write, write alone, read alone
// that the host grants.
struct Descriptor {
    int fd = -1;
    int mode = O_RDONLY;
    bool medium_read_only = false; // a write mode was refused for the medium
    int error = 0;                 // the errno of the last refusal
    int write_error = 0;           // why writing was refused, on an open for reading alone
};

Descriptor open_descriptor(const std::string& path, const struct stat& st) {
    const bool read_only_file = S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
    // A device must not hang the open (a serial line waiting for its carrier).
    const int base = O_CLOEXEC | O_NOCTTY | (S_ISCHR(st.st_mode) ? O_NONBLOCK : 0);
    const int all_modes[] = {O_RDWR, O_WRONLY, O_RDONLY};
    std::span<const int> modes(all_modes);
    if (read_only_file) modes = modes.last(1);
    Descriptor result;
    int last_error = 0;
    for (int m : modes) {
        result.fd = ::open(path.c_str(), base | m);
        if (result.fd >= 0) {
            result.mode = m;
            if (m == O_RDONLY && last_error != 0)
                result.write_error = result.medium_read_only ? EROFS : last_error;
            return result;
        }
        last_error = errno;
        if (errno == EROFS) result.medium_read_only = true;
        if (!refusal_to_retry(errno)) break;
    }
    result.error = last_error;
    return result;
}

} // namespace

HostFiles::Opened HostFiles::open(const std::string& path, bool create, bool output,
                                  Sharing sharing) {
    const bool through_link = is_dangling_link(path);
    if (create || through_link) {
        if (const int error = make_missing(path, through_link)) return failed_with(error, true);
    }
    return open_present(path, output, sharing);
}

HostFiles::Opened HostFiles::open_existing(const std::string& path, bool output, Sharing sharing) {
    // A link to nothing names no file to read.
    if (is_dangling_link(path)) return failed(HostFailure::path_not_found, false, ENOENT);
    return open_present(path, output, sharing);
}

HostFiles::Opened HostFiles::open_present(const std::string& path, bool output, Sharing sharing) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return failed_with(errno);
    if (S_ISDIR(st.st_mode)) return failed(HostFailure::is_directory, false, EISDIR);
    if (S_ISFIFO(st.st_mode)) return open_fifo(path, output);
    // Its keys are what ends the program; as data they would trap the user.
    if (S_ISCHR(st.st_mode) && is_own_terminal(st.st_rdev))
        return failed(HostFailure::own_terminal);

    const Descriptor descriptor = open_descriptor(path, st);
    if (descriptor.fd < 0) return failed_with(descriptor.error);
    struct stat opened;
    if (fstat(descriptor.fd, &opened) != 0) {
        const int error = errno;
        ::close(descriptor.fd);
        return failed_with(error);
    }
    // Checked on the file opened, whatever way its path went.
    if (sharing == Sharing::sole && S_ISREG(opened.st_mode) &&
        holds_file(FileId{opened.st_dev, opened.st_ino})) {
        ::close(descriptor.fd);
        return failed(HostFailure::already_open);
    }
    auto handle = std::make_unique<OpenHandle>();
    handle->fd = descriptor.fd;
    handle->can_read = descriptor.mode != O_WRONLY;
    handle->can_write = descriptor.mode != O_RDONLY;
    handle->write_refusal =
        descriptor.medium_read_only ? HostFailure::write_protected : HostFailure::access_denied;
    const int write_error = descriptor.write_error;
    if (S_ISCHR(opened.st_mode)) {
        // The path may have come to name another device since its stat.
        if (is_own_terminal(opened.st_rdev)) {
            ::close(descriptor.fd);
            return failed(HostFailure::own_terminal);
        }
        constexpr unsigned memory_devices = 1; // the kernel's major number of them
        handle->never_waits = major(opened.st_rdev) == memory_devices;
        constexpr unsigned null = 3, zero = 5, full = 7; // their minor numbers
        const unsigned minor_number = minor(opened.st_rdev);
        handle->discards_writes =
            handle->never_waits &&
            (minor_number == null || minor_number == zero || minor_number == full);
        Opened result = open_device(std::move(handle));
        result.write_error = write_error;
        return result;
    }

    std::uint64_t size = disk_.regular_size(descriptor.fd).value_or(0);
    if (!S_ISREG(opened.st_mode)) {
        const off_t end = lseek(descriptor.fd, 0, SEEK_END);
        size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    Opened result = open_file(std::move(handle), FileId{opened.st_dev, opened.st_ino}, size);
    result.write_error = write_error;
    return result;
}

HostFiles::Opened HostFiles::open_standard_input() {
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return failed_with(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return failed_with(error);
    }
    auto handle = std::make_unique<OpenHandle>();
    handle->kind = OpenHandle::Kind::device;
    handle->fd = fd;
    handle->can_read = true;
    handle->regular = S_ISREG(st.st_mode);
    handle->id = FileId{st.st_dev, st.st_ino};
    Opened result;
    result.device = true;
    result.handle = add(std::move(handle));
    return result;
}

void HostFiles::hold_standard_streams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            held_streams_.insert(FileId{st.st_dev, st.st_ino});
    }
}

bool HostFiles::holds_file(FileId id) const {
    if (files_.contains(id) || held_streams_.contains(id)) return true;
    return std::any_of(handles_.begin(), handles_.end(),
                       [&](const auto& h) { return h && h->regular && h->id == id; });
}

// A FIFO opens each of its ends when it is first used, so that the open
// waits for no partner.
HostFiles::Opened HostFiles::open_fifo(const std::string& path, bool output) {
    auto handle = std::make_unique<OpenHandle>();
    handle->kind = OpenHandle::Kind::fifo;
    handle->path = path;
    handle->can_read = handle->can_write = true;
    handle->output = output;
    Opened result;
    result.device = true;
    result.handle = add(std::move(handle));
    return result;
}

HostFiles::Opened HostFiles::open_device(std::unique_ptr<OpenHandle> handle) {
    // From here on the device blocks as a file does; bytes pass unchanged.
    const int flags = fcntl(handle->fd, F_GETFL);
    if (flags < 0 || fcntl(handle->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(handle->fd);
        return failed(HostFailure::device_error);
    }
    handle->kind = OpenHandle::Kind::device;
    Opened result;
    result.device = true;
    result.handle = add(std::move(handle));
    return result;
}

// Every handle on one host file shares its cache, made with the first.
HostFiles::Opened HostFiles::open_file(std::unique_ptr<OpenHandle> handle, FileId id,
                                       std::uint64_t size) {
    handle->id = id;
    auto& shared = files_[id];
    if (!shared) shared = std::make_unique<SharedFile>(disk_, size);
    handle->file = shared.get();
    shared->handles.push_back(handle.get());
    update_descriptors(*shared);
    Opened result;
    result.handle = add(std::move(handle));
    return result;
}

HostTransfer HostFiles::read(Handle handle, std::uint64_t position, std::span<std::uint8_t> out) {
    OpenHandle* h = get(handle);
    if (!h) return {0, HostFailure::other};
    if (h->kind != OpenHandle::Kind::file) return device_read(*h, out, true);
    if (!h->can_read) return {0, HostFailure::access_denied};
    return h->file->cache.read(position, out);
}

HostTransfer HostFiles::read_some(Handle handle, std::uint64_t position,
                                  std::span<std::uint8_t> out) {
    OpenHandle* h = get(handle);
    if (!h) return {0, HostFailure::other};
    if (h->kind != OpenHandle::Kind::file) return device_read(*h, out, false);
    return read(handle, position, out);
}

HostTransfer HostFiles::write(Handle handle, std::uint64_t position,
                              std::span<const std::uint8_t> in) {
    OpenHandle* h = get(handle);
    if (!h) return {0, HostFailure::other};
    if (h->kind != OpenHandle::Kind::file) return device_write(*h, in);
    if (!h->can_write) return {0, h->write_refusal};
    HostTransfer moved = h->file->cache.write(position, in);
    // The room that other files took ahead of their bytes is the first to
    // go back, so that the disk runs out where writing each byte at once
    // would have it run out.
    if (moved.failure == HostFailure::no_space && release_space_elsewhere(h->file)) {
        const HostTransfer more =
            h->file->cache.write(position + moved.count, in.subspan(moved.count));
        moved.count += more.count;
        moved.failure = more.failure;
    }
    moved.failure = after_write_back(moved.failure, h->file);
    return moved;
}

bool HostFiles::sole_writable_file(const OpenHandle& h) {
    return h.kind == OpenHandle::Kind::file && h.can_write && h.fd >= 0 &&
           h.file->handles.size() == 1;
}

int HostFiles::start_direct_write(Handle handle, HostFailure& failure) {
    OpenHandle* h = get(handle);
    // Such a device has no cache to empty first and never blocks a write.
    if (h && discards_writes(handle)) return h->fd;
    if (!h || !sole_writable_file(*h)) {
        failure = h ? HostFailure::access_denied : HostFailure::other;
        return -1;
    }
    const int fd = h->file->cache.start_direct(failure);
    if (fd < 0) failure = after_write_back(failure, h->file);
    return fd;
}

HostTransfer HostFiles::direct_write_done(Handle handle, std::uint64_t position,
                                          HostTransfer moved) {
    OpenHandle* h = get(handle);
    if (!h) return {0, HostFailure::other};
    if (!h->file) return moved; // a device that keeps nothing
    h->file->cache.direct_written(position, moved);
    moved.failure = after_write_back(moved.failure, h->file);
    return moved;
}

bool HostFiles::reserve_ahead(Handle handle, std::uint64_t end) {
    OpenHandle* h = get(handle);
    return h && h->file && h->can_write && h->file->cache.reserve_ahead(end);
}

void HostFiles::release_reserved_space(Handle handle) {
    OpenHandle* h = get(handle);
    if (h && h->file && h->can_write) h->file->cache.release_reserved_space();
}

std::optional<std::uint64_t> HostFiles::length(Handle handle) const {
    OpenHandle* h = get(handle);
    if (!h || h->kind != OpenHandle::Kind::file) return std::nullopt;
    return h->file->cache.size();
}

HostFailure HostFiles::cut(Handle handle, std::uint64_t length) {
    OpenHandle* h = get(handle);
    if (!h || h->kind != OpenHandle::Kind::file) return HostFailure::none;
    // A file that this handle may not write keeps its bytes, even those
    // that a cut would take.
    if (!h->can_write) return length < h->file->cache.size() ? h->write_refusal : HostFailure::none;
    return h->file->cache.cut(length);
}

HostFailure HostFiles::close(Handle handle) {
    OpenHandle* h = get(handle);
    if (!h) return HostFailure::other;
    std::unique_ptr<OpenHandle> gone = std::move(handles_[static_cast<std::size_t>(handle)]);
    HostFailure failure = HostFailure::none;
    if (SharedFile* file = gone->file) {
        if (gone->can_write && file->cache.dirty())
            failure = after_write_back(file->cache.write_back(), file);
        if (failure == HostFailure::none)
            failure = std::exchange(file->unreported, HostFailure::none);
        if (gone->can_write) file->cache.release_reserved_space();
        std::erase(file->handles, gone.get());
        if (file->handles.empty())
            files_.erase(gone->id);
        else
            update_descriptors(*file);
    }
    if (gone->output && gone->fd < 0 && gone->fifo_writer < 0 && !waits_.ending_signal()) {
        // Its reader waits for a writer to come and go, even with no byte;
        // a program that is being ended leaves it.
        failure = open_fifo_end(gone->path, O_WRONLY, gone->fifo_writer, waits_);
    }
    for (int fd : {gone->fd, gone->fifo_writer}) {
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR && failure == HostFailure::none)
            failure = host_failure_from_errno(errno);
    }
    return failure;
}

bool HostFiles::discards_writes(Handle handle) const {
    const OpenHandle* h = get(handle);
    return h && h->discards_writes && h->can_write;
}

bool HostFiles::same_file(Handle a, Handle b) const {
    OpenHandle* ha = get(a);
    OpenHandle* hb = get(b);
    return ha && hb && ha->file && ha->file == hb->file;
}

bool HostFiles::release_space_elsewhere(const SharedFile* wanting) {
    bool given = false;
    for (auto& [id, file] : files_) {
        if (file.get() == wanting) continue;
        // Its cached bytes keep the room they need once they are written;
        // giving back cuts the file to its length, which frees all room past it.
        if (file->cache.dirty()) {
            const HostFailure failure = file->cache.write_back();
            if (failure != HostFailure::none) {
                file->unreported = failure;
                continue;
            }
        }
        given = file->cache.release_reserved_space() || given;
    }
    return given;
}

HostFailure HostFiles::after_write_back(HostFailure failure, const SharedFile* failed) {
    if (failure != HostFailure::no_space) return failure;
    // Bytes that fit stay; each cache drops what did not fit, so no later
    // close meets the same full disk again.
    for (auto& [id, file] : files_) {
        if (file.get() == failed || !file->cache.dirty()) continue;
        if (std::any_of(file->handles.begin(), file->handles.end(),
                        [](const OpenHandle* h) { return h->can_write; }))
            file->cache.write_back();
    }
    return failure;
}

HostFiles::OpenHandle* HostFiles::get(Handle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
    return handles_[static_cast<std::size_t>(handle)].get();
}

HostFiles::Handle HostFiles::add(std::unique_ptr<OpenHandle> handle) {
    auto free = std::find(handles_.begin(), handles_.end(), nullptr);
    if (free == handles_.end()) free = handles_.insert(handles_.end(), nullptr);
    *free = std::move(handle);
    return static_cast<Handle>(free - handles_.begin());
}

void HostFiles::update_descriptors(SharedFile& file) {
    int reader = -1;
    int writer = -1;
    for (OpenHandle* h : file.handles) {
        if (reader < 0 && h->can_read) reader = h->fd;
        if (writer < 0 && h->can_write) writer = h->fd;
    }
    file.cache.set_descriptors(reader, writer);
}

// Blocks until `fd` is ready for `events` or a signal from outside asks the
// program to end. The signal handlers restart interrupted calls, so a
// blocking read or write alone would never see the signal. The wait keeps
// the program's screen current, however long the device takes.
HostFailure HostFiles::wait_ready(int fd, short events) {
    if (waits_.ending_signal()) return HostFailure::interrupted;
    pollfd now{fd, events, 0};
    if (poll(&now, 1, 0) > 0) return HostFailure::none;
    switch (waits_.wait(fd, events)) {
    case HostWait::Outcome::ready:
        return HostFailure::none;
    case HostWait::Outcome::failed:
        return host_failure_from_errno(errno);
    default:
        return HostFailure::interrupted;
    }
}

HostTransfer HostFiles::device_read(OpenHandle& h, std::span<std::uint8_t> out, bool whole) {
    if (!h.can_read) return {0, HostFailure::access_denied};
    if (h.fd < 0) {
        HostFailure failure = open_fifo_end(h.path, O_RDONLY, h.fd, waits_);
        if (failure != HostFailure::none) return {0, failure};
    }
    std::size_t done = 0;
    while (done < out.size()) {
        HostFailure waited = wait_ready(h.fd, POLLIN);
        if (waited != HostFailure::none) return {done, waited};
        ssize_t n = ::read(h.fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return {done, host_failure_from_errno(errno)};
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        if (!whole) break;
    }
    return {done, HostFailure::none};
}

HostTransfer HostFiles::device_write(OpenHandle& h, std::span<const std::uint8_t> in) {
    if (!h.can_write) return {0, h.write_refusal};
    int& fd = h.kind == OpenHandle::Kind::fifo ? h.fifo_writer : h.fd;
    if (fd < 0) {
        HostFailure failure = open_fifo_end(h.path, O_WRONLY, fd, waits_);
        if (failure != HostFailure::none) return {0, failure};
    }
    std::size_t done = 0;
    while (done < in.size()) {
        HostFailure waited =
            h.never_waits && !waits_.ending_signal() ? HostFailure::none : wait_ready(fd, POLLOUT);
        if (waited != HostFailure::none) return {done, waited};
        ssize_t n = ::write(fd, in.data() + done, in.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return {done, host_failure_from_errno(errno)};
        }
        if (n == 0) return {done, HostFailure::no_space};
        done += static_cast<std::size_t>(n);
    }
    return {done, HostFailure::none};
}

} // namespace foliator

#pragma once

#include "platform/files/disk.h"
#include "platform/files/dos_names.h"
#include "platform/files/file_cache.h"
#include "platform/host_failure.h"
#include "platform/process/host_wait.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace foliator {

// The host's files and devices behind small integer handles. Every handle on
// one host file shares that file's cache, so each sees the others' bytes at
// once. Character devices and FIFOs are devices: never positioned, never
// cached. A regular file with no write permission bit is read-only here, even
// for the superuser.
class HostFiles {
public:
    using Handle = int;

    struct Opened {
        HostFailure failure = HostFailure::none;
        int error = 0;               // the host's errno behind the failure, where it gave one
        int write_error = 0;         // opened for reading alone: the host's errno refusing writes
        bool while_creating = false; // the failure came from making a new file
        Handle handle = -1;
        bool device = false;
    };

    // The files' bytes, room and lengths go through `disk`.
    explicit HostFiles(Disk& disk = host_disk());
    // Closes whatever is still open; cached bytes are written back.
    ~HostFiles();
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // Whether an open may reach a regular file that another handle has open
    // (by any path: a link, a bind mount, /proc/self/fd). Devices and FIFOs
    // are always shared.
    enum class Sharing { shared, sole };

    // Opens for reading and writing, else writing alone, else reading alone.
    // With `create`, a missing file is made empty first, and a symbolic link
    // whose target is missing makes its target. Nothing is shortened. An
    // `output` FIFO is opened for writing at the latest when it is closed, so
    // that its reader sees the end. A `sole` open of a file that is open
    // already fails with already_open and leaves it untouched.
    Opened open(const std::string& path, bool create, bool output = false,
                Sharing sharing = Sharing::shared);
    // As open, for a file that must be there already: nothing is ever made,
    // not even through a symbolic link whose target is missing.
    Opened open_existing(const std::string& path, bool output = false,
                         Sharing sharing = Sharing::shared);

    // The process's standard input as a device for reading, from where it
    // stands (never positioned). Should it be a regular file, a `sole` open
    // of that file afterwards fails as for any open file.
    Opened open_standard_input();

    // The files behind a redirected standard input and output (the answers
    // and the log of batch use) count as open: a `sole` open of either fails
    // as for any open file, so that a split never reads or writes over them.
    void hold_standard_streams();

    // Reads until `out` is full or the data ends. The position counts for
    // files only.
    HostTransfer read(Handle handle, std::uint64_t position, std::span<std::uint8_t> out);
    // As read, but a device gives back what its first transfer brings.
    HostTransfer read_some(Handle handle, std::uint64_t position, std::span<std::uint8_t> out);
    HostTransfer write(Handle handle, std::uint64_t position, std::span<const std::uint8_t> in);
    // A write straight to a file that no other handle shares, made by the
    // caller, in two halves: the descriptor to write through, once the cache
    // has given the file what it held (-1 and the failure when it cannot);
    // then what the write did. A device that keeps nothing takes such writes
    // too, through its own descriptor.
    int start_direct_write(Handle handle, HostFailure& failure);
    HostTransfer direct_write_done(Handle handle, std::uint64_t position, HostTransfer moved);
    // Space for such writes up to `end`, held past the file's end until the
    // handle goes or it is released; false, with none held, where the disk
    // refuses it.
    bool reserve_ahead(Handle handle, std::uint64_t end);
    void release_reserved_space(Handle handle);
    // The length of a plain file as the program sees it; nothing for a device.
    std::optional<std::uint64_t> length(Handle handle) const;
    // Shortens the file to `length` bytes. A device leaves its file as it
    // is; so does a handle that cannot write, which fails as its write would
    // where the file is longer.
    HostFailure cut(Handle handle, std::uint64_t length);
    // The bytes that this handle or any other wrote reach the file before the
    // handle goes; the handle goes even when that fails. When the disk is
    // full, each other file's cached bytes are written as far as they fit,
    // so that one full disk makes one failure.
    HostFailure close(Handle handle);

    bool same_file(Handle a, Handle b) const;
    // A memory device open for writing that takes or refuses every write at
    // once and keeps nothing of it (/dev/null, /dev/zero, /dev/full): how its
    // bytes are grouped into writes, and in which order, cannot be seen.
    bool discards_writes(Handle handle) const;

    Disk& disk() { return disk_; }

    // The DOS names given out during the run, kept with the files they name.
    dos_names::AliasMemory& names() { return names_; }

    // How a transfer on a device waits for it: the program's waits keep its
    // screen current there, so the user sees how far it got. By default they
    // only wait.
    void wait_through(HostWait waits) { waits_ = std::move(waits); }
    const HostWait& waits() const { return waits_; }

private:
    struct OpenHandle;
    // A plain file open for writing through this handle alone.
    static bool sole_writable_file(const OpenHandle& h);
    struct SharedFile;
    using FileId = std::pair<std::uint64_t, std::uint64_t>; // device, inode

    Opened open_present(const std::string& path, bool output, Sharing sharing);
    // Whether a handle is open on the regular file `id`.
    bool holds_file(FileId id) const;
    Opened open_fifo(const std::string& path, bool output);
    Opened open_device(std::unique_ptr<OpenHandle> handle);
    Opened open_file(std::unique_ptr<OpenHandle> handle, FileId id, std::uint64_t size);
    OpenHandle* get(Handle handle) const;
    Handle add(std::unique_ptr<OpenHandle> handle);
    void update_descriptors(SharedFile& file);
    HostTransfer device_read(OpenHandle& handle, std::span<std::uint8_t> out, bool whole);
    HostTransfer device_write(OpenHandle& handle, std::span<const std::uint8_t> in);
    HostFailure wait_ready(int fd, short events);
    HostFailure after_write_back(HostFailure failure, const SharedFile* failed);
    // Frees the room that files other than `wanting` hold past their bytes;
    // whether there was any.
    bool release_space_elsewhere(const SharedFile* wanting);

    Disk& disk_;
    std::vector<std::unique_ptr<OpenHandle>> handles_;
    std::map<FileId, std::unique_ptr<SharedFile>> files_;
    std::set<FileId> held_streams_;
    dos_names::AliasMemory names_;
    HostWait waits_;
};

} // namespace foliator

#pragma once

#include "platform/file_cache.h"
#include "platform/gathered_write.h"
#include "platform/host_failure.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
        bool while_creating = false; // the failure came from making a new file
        Handle handle = -1;
        bool device = false;
        bool console_output = false; // the terminal
    };

    HostFiles();
    // Closes whatever is still open; cached bytes are written back.
    ~HostFiles();
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // Opens for reading and writing, else writing alone, else reading alone.
    // With `create`, a missing file is made empty first. Nothing is shortened.
    Opened open(const std::string& path, bool create);

    // Reads until `out` is full or the data ends. The position counts for
    // files only.
    HostTransfer read(Handle handle, std::uint64_t position, std::span<std::uint8_t> out);
    // As read, but a device gives back what its first transfer brings.
    HostTransfer read_some(Handle handle, std::uint64_t position, std::span<std::uint8_t> out);
    HostTransfer write(Handle handle, std::uint64_t position, std::span<const std::uint8_t> in);
    // As writes of the pieces one after another. A file that no other handle
    // shares takes a large enough set of them straight from the caller's
    // memory, without the cache.
    HostTransfer write_pieces(Handle handle, std::uint64_t position, Pieces pieces);
    // Shortens the file to `length` bytes. A device, or a handle that cannot
    // write, leaves its file as it is.
    HostFailure cut(Handle handle, std::uint64_t length);
    // The bytes that this handle or any other wrote reach the file before the
    // handle goes; the handle goes even when that fails.
    HostFailure close(Handle handle);

    bool same_file(Handle a, Handle b) const;

    // Called when a transfer on a device has to wait for it, and again when the
    // terminal asks to be redrawn (a resize) meanwhile: the program draws its
    // screen there, so the user sees how far it got.
    void set_wait_redraw(std::function<void()> redraw) { wait_redraw_ = std::move(redraw); }

private:
    struct OpenHandle;
    struct SharedFile;
    using FileId = std::pair<std::uint64_t, std::uint64_t>; // device, inode

    OpenHandle* get(Handle handle) const;
    Handle add(std::unique_ptr<OpenHandle> handle);
    void update_descriptors(SharedFile& file);
    HostTransfer device_read(OpenHandle& handle, std::span<std::uint8_t> out, bool whole);
    HostTransfer device_write(OpenHandle& handle, std::span<const std::uint8_t> in);
    HostFailure wait_ready(int fd, short events);

    std::vector<std::unique_ptr<OpenHandle>> handles_;
    std::map<FileId, std::unique_ptr<SharedFile>> files_;
    std::function<void()> wait_redraw_;
};

} // namespace foliator

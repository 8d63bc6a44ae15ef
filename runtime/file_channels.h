#pragma once

#include "platform/files/gathered_write.h"
#include "platform/files/host_files.h"
#include "platform/files/writing_thread.h"
#include "platform/host_failure.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foliator {

// A file or device open under a channel number, used as a plain stream of
// bytes at its own position.
struct FileChannel {
    int number = 0;
    HostFiles::Handle handle = -1;
    bool device = false;        // never positioned
    bool not_at_end = true;     // cleared by a read that comes up short
    std::uint64_t position = 0; // next byte to read or write
    std::string full_name;
};

// Positions must stay below this; reaching it is an error.
inline constexpr std::uint64_t channel_position_limit = std::uint64_t{1} << 31;

// The open channels by number, 1 to 255, and the host files behind them. One
// table lives for the whole run.
class ChannelTable {
public:
    static constexpr int first_number = 1;
    static constexpr int last_number = 255;

    ChannelTable() = default;
    // The host files' bytes go through `disk`.
    explicit ChannelTable(Disk& disk) : host_(disk) {}

    FileChannel* find(int number);
    const FileChannel* find(int number) const;
    void enter(FileChannel channel);
    void remove(int number);
    std::vector<int> open_numbers() const;

    HostFiles& host() { return host_; }
    const HostFiles& host() const { return host_; }

    // The channel that the last operation on a channel named, so that a
    // failure can be told by the file it concerns; 0 before any.
    int channel_in_use() const { return in_use_; }
    void note_use(int number) {
        in_use_ = number;
        host_error_ = 0;
    }
    // The host's errno behind the last operation's failure, where the host
    // said why; 0 otherwise.
    int host_error() const { return host_error_; }
    void note_host_error(int error) { host_error_ = error; }

private:
    HostFiles host_;
    int in_use_ = 0;
    int host_error_ = 0;
    std::array<std::optional<FileChannel>, last_number + 1> channels_;
};

// Opens a file or device as a byte stream. A missing file is created empty;
// an existing one is never shortened. A component typed as the host name of
// one entry (a long name in full) opens that entry before the 8.3 rules cut
// it. The program's own terminal, by any path, is refused as the console
// devices are (54): its keys are what ends the program. Raises 5, 52, 54, 55,
// 57, 64, 67, 68, 70, 75, 76 and the device conditions.
void open_channel(ChannelTable& table, std::string_view name, int channel,
                  std::optional<int> record_length = std::nullopt);
// As open_channel, for the file that the program reads: a file that is not
// there raises 53 and nothing is created, not even through a symbolic link.
// A `sole` open of a regular file that another channel has open, by whatever
// path, raises 55 and leaves the file as it is (the opens of a split, where a
// file in two roles would be rewritten while it is read).
using FileSharing = HostFiles::Sharing;
void open_input_channel(ChannelTable& table, std::string_view name, int channel,
                        FileSharing sharing = FileSharing::shared);
// As open_channel, for a channel that the program writes to: a FIFO is opened
// for writing by its close at the latest, so its reader always sees the end.
void open_output_channel(ChannelTable& table, std::string_view name, int channel,
                         FileSharing sharing = FileSharing::shared);
// Opens a host path as the shell gives it, with none of the dialogue's name
// rules: no drive letter, 8.3 names, aliases or device names. An input must
// be there already (53 when it is not, and nothing is made); a missing
// output is created empty. An input of "-" is standard input, read from
// where it stands as a device; an output of "-" is a file of that name.
// Raises as open_channel does otherwise.
enum class ChannelUse { input, output };
void open_host_channel(ChannelTable& table, const std::string& path, int channel, ChannelUse use,
                       FileSharing sharing = FileSharing::shared);
// A short read fills the rest of the buffer with zeros and makes at_end true.
void get_bytes(ChannelTable& table, int channel, std::span<std::uint8_t> buffer);
// A write that the file cannot take closes the channel, then raises 61 (57 on
// a device); the bytes before stay.
void put_bytes(ChannelTable& table, int channel, std::span<const std::uint8_t> buffer);
// -1 when the last read came up short, else 0.
int at_end(ChannelTable& table, int channel);
// Each listed channel that is open; an empty list closes them all.
void close_channel(ChannelTable& table, std::span<const int> channels);
void close_all_channels(ChannelTable& table);

// Runs of bytes with the effect of one-byte get_bytes calls in a row, for
// copying in bulk. get_run reads what comes (at most out.size() bytes) and
// returns how many; 0 is the read that found nothing, which makes at_end true.
// `out` holds at least one byte.
// With `marks`, the read may also find where a byte lies in the run (see
// ByteMarks); not found, the caller looks for itself.
std::size_t get_run(ChannelTable& table, int channel, std::span<std::uint8_t> out,
                    ByteMarks* marks = nullptr);
// put_run writes every byte of `in`, as one-byte put_bytes calls would.
void put_run(ChannelTable& table, int channel, std::span<const std::uint8_t> in);
// Pieces of `total` bytes that reserve_room took the room for, written one
// after another on the writing thread, with the effect of put_run of each in
// turn: the job to hand it (nothing where the channel cannot take them that
// way, a device other than one that keeps nothing or bytes past the position
// limit, and put_run must), whose pieces the caller puts in, then taking in
// what the job did, which raises as put_run would. Nothing else moves the
// channel in between.
// The job also takes room for up to `ahead` bytes after the pieces, where
// reserve_room took some, once they are in.
std::optional<WritingThread::Job> start_put_pieces(ChannelTable& table, int channel,
                                                   std::size_t total, std::uint64_t ahead = 0);
void finish_put_pieces(ChannelTable& table, int channel, const WritingThread::Job& job);
// Takes in a job of start_put_pieces that ran out of room on a file system
// that takes it as it writes, keeping no more of what it wrote than its first
// `kept` bytes: the file is cut back to them, and the channel moves past them
// alone, as if only they had been written. Only for pieces that
// writes_take_their_room allowed, whose bytes lay past the file's end.
void keep_put_pieces(ChannelTable& table, int channel, const WritingThread::Job& job,
                     std::uint64_t kept);
// Whether `length` more bytes at the channel's position may go to it in
// pieces without their room taken first (HostFiles::writes_take_their_room).
bool writes_take_their_room(ChannelTable& table, int channel, std::uint64_t length);
// Takes the room for `length` more bytes at the channel's position of a plain
// file of its own ahead of writing them, so that their write cannot run out of
// it, and where it can for up to `ahead` bytes after them. False (and no
// error) where that room is not there or cannot be taken.
bool reserve_room(ChannelTable& table, int channel, std::uint64_t length, std::uint64_t ahead);
// Gives back the room taken past the end of the channel's file.
void give_back_room(ChannelTable& table, int channel);
// Whether the file system of a channel's plain file has room for `length`
// more bytes besides what the open files' caches still hold.
bool room_for(const ChannelTable& table, int channel, std::uint64_t length);
// The bytes from the channel's position to the end of its file as known now;
// nothing for a device, whose end is not known.
std::optional<std::uint64_t> bytes_left(const ChannelTable& table, int channel);

// Whether the channel is on a memory device that keeps nothing of its bytes
// (\DEV\NULL and the like), where neither their order nor their grouping
// into writes shows.
bool keeps_nothing(const ChannelTable& table, int channel);
// Whether `length` more bytes may go to such a device in one job of
// start_put_pieces, which they may below the position limit.
bool takes_pieces_at_once(const ChannelTable& table, int channel, std::uint64_t length);
// Whether two open channels are on one host file.
bool same_file(const ChannelTable& table, int a, int b);
// Shortens the file of an open channel to `length` bytes. A device, or a
// channel that cannot write, leaves its file as it is.
void cut_file(ChannelTable& table, int channel, std::uint64_t length);

// The number for a condition of the device itself, or 0 when the failure is
// no such condition. Shared with the directory listing.
int device_condition_number(HostFailure failure);

} // namespace foliator

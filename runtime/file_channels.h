#pragma once

#include "platform/files/host_files.h"
#include "platform/files/output_pair_writer.h"
#include "platform/host_failure.h"

#include <array>
#include <cstdint>
#include <memory>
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
    // A split's output keeps only what the split wrote: at its close, at
    // every end, it is cut after the furthest byte written to it.
    bool split_output = false;
    std::uint64_t furthest = 0; // handed on by a closed output on the same file
    bool write_failed = false;  // a write's failure was raised already
};

// Positions must stay below this in the dialogue and batch use; reaching it
// is an error (63). The command line lifts it.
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
    // Why the host refused to open a channel's file for writing (its errno),
    // 0 where it did not; kept until the number opens again, so that a write
    // or close refused later can be told by it.
    int write_refusal(int number) const {
        return number >= first_number && number <= last_number
                   ? write_refusals_[static_cast<std::size_t>(number)]
                   : 0;
    }
    void note_write_refusal(int number, int error) {
        write_refusals_[static_cast<std::size_t>(number)] = error;
    }

    // Files of any length, with 64-bit positions, for the front ends that
    // are not bound to the dialogue's record numbers.
    void lift_position_limit() { position_limit_ = ~std::uint64_t{0}; }
    std::uint64_t position_limit() const { return position_limit_; }

private:
    HostFiles host_;
    int in_use_ = 0;
    int host_error_ = 0;
    std::array<int, last_number + 1> write_refusals_{};
    std::uint64_t position_limit_ = channel_position_limit;
    std::array<std::optional<FileChannel>, last_number + 1> channels_;
};

// Opens a file or device as a byte stream. A missing file is created empty;
// an existing one is never shortened. A component typed as the host name of
// one entry (a long name in full) opens that entry before the 8.3 rules cut
// it. The program's own terminal, by any path, is refused as the console
// devices are (54): its keys are what ends the program. Raises 5, 52, 54, 55,
// 57, 64, 67, 68, 70, 75, 76 and the device conditions.
void open_channel(ChannelTable& table, std::string_view name, int channel);
// As open_channel, for the file that the program reads: a file that is not
// there raises 53 and nothing is created, not even through a symbolic link.
// A `sole` open of a regular file that another channel has open, by whatever
// path, raises 55 and leaves the file as it is (the opens of a split, where a
// file in two roles would be rewritten while it is read).
// With `as_text`, the name as the user's UTF-8 text where it held characters
// that code page 437 lacks ('?' in `name`): a component that holds one opens
// the host entry of that name (in some letter case) and no other, else 64.
using FileSharing = HostFiles::Sharing;
void open_input_channel(ChannelTable& table, std::string_view name, int channel,
                        FileSharing sharing = FileSharing::shared, std::string_view as_text = {});
// As open_channel, for a channel that the program writes to: a FIFO is opened
// for writing by its close at the latest, so its reader always sees the end.
void open_output_channel(ChannelTable& table, std::string_view name, int channel,
                         FileSharing sharing = FileSharing::shared, std::string_view as_text = {});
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
std::size_t get_run(ChannelTable& table, int channel, std::span<std::uint8_t> out);
// put_run writes every byte of `in`, as one-byte put_bytes calls would.
void put_run(ChannelTable& table, int channel, std::span<const std::uint8_t> in);
// The writer of a split's two outputs, read in runs of `run_size` bytes,
// where both are plain files or devices that keep nothing; nothing
// otherwise. Whether they may share a file is the caller's to know.
std::unique_ptr<OutputPairWriter> start_pair_writer(ChannelTable& table, int odd, int even,
                                                    std::size_t run_size);
// Whether `length` more bytes leave the channel below its position limit.
bool below_position_limit(const ChannelTable& table, int channel, std::uint64_t length);
// Moves both outputs to the ends of what a run through the pair writer left;
// then its failure raises on the output that met it, as put_run would.
void settle_pair_put(ChannelTable& table, int odd, int even, const PairPut& put);
void raise_pair_failure(ChannelTable& table, int odd, int even, const PairPut& put);

// Whether the channel is on a memory device that keeps nothing of its bytes
// (\DEV\NULL and the like), where neither their order nor their grouping
// into writes shows.
bool discards_writes(const ChannelTable& table, int channel);
// Whether two open channels are on one host file.
bool same_file(const ChannelTable& table, int a, int b);
// Makes an open channel a split's output, which its close cuts after the
// furthest byte written to it (or to another split output on its file), so
// that at every end it holds this split's bytes only; an output that cannot
// be cut raises 75 there. A device, or the input's own file, is left as it
// is.
void mark_split_output(ChannelTable& table, int channel, int input);

// The number for a condition of the device itself, or 0 when the failure is
// no such condition. Shared with the directory listing.
int device_condition_number(HostFailure failure);

} // namespace foliator

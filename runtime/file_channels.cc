#include "runtime/file_channels.h"

#include "platform/files/dos_paths.h"
#include "runtime/device_names.h"
#include "runtime/lifecycle.h"
#include "runtime/run_time_error.h"

#include <algorithm>

namespace foliator {

namespace {

// A wait for a device that a signal from outside cut short ends the program.
[[noreturn]] void raise_interrupted(const HostWait& waits) {
    // If this returns, the wait that was cut short is reported as a device error.
    check_ending_signal(waits);
    raise_error(err::device_io_error);
}

int open_failure_number(const HostFiles::Opened& opened, const HostWait& waits) {
    if (opened.failure == HostFailure::interrupted) raise_interrupted(waits);
    if (int number = device_condition_number(opened.failure)) return number;
    switch (opened.failure) {
    case HostFailure::path_not_found:
        return err::path_not_found;
    case HostFailure::own_terminal:
        return err::bad_file_mode;
    case HostFailure::already_open:
        return err::file_already_open;
    case HostFailure::no_space:
        return opened.while_creating ? err::too_many_files : err::path_file_access_error;
    default:
        return err::path_file_access_error;
    }
}

// Differs from open_failure_number in its last steps: lack of space is a full disk here, and what
// remains depends on whether the channel is a device.
int transfer_failure_number(const FileChannel& channel, HostFailure failure,
                            const HostWait& waits) {
    if (failure == HostFailure::interrupted) raise_interrupted(waits);
    if (int number = device_condition_number(failure)) return number;
    if (failure == HostFailure::no_space) return err::disk_full;
    return channel.device ? err::device_io_error : err::path_file_access_error;
}

FileChannel& open_or_raise(ChannelTable& table, int number) {
    // Noted before the lookup, so a number that is not open is noted too. The reference returned
    // points into the table and ends when the entry is removed.
    table.note_use(number);
    FileChannel* channel = table.find(number);
    if (!channel) raise_error(err::bad_file_name_or_number);
    return *channel;
}

void check_position(const ChannelTable& table, const FileChannel& channel) {
    if (!channel.device && channel.position >= table.position_limit())
        raise_error(err::bad_record_number);
}

void advance(const ChannelTable& table, FileChannel& channel, std::size_t count) {
    channel.position += count;
    if (channel.position >= table.position_limit()) raise_error(err::bad_record_number);
}

// Bytes that can still move before the position reaches its limit.
std::uint64_t room_before_limit(const ChannelTable& table, const FileChannel& channel) {
    const std::uint64_t limit = table.position_limit();
    return channel.position + 1 >= limit ? 0 : limit - 1 - channel.position;
}

// A split's output, removed from the table, is cut after the furthest byte
// written to it, unless another output on its file is still open, which
// then takes over how far they wrote.
HostFailure cut_stale_tail(ChannelTable& table, const FileChannel& channel) {
    if (!channel.split_output) return HostFailure::none;
    const std::uint64_t furthest = std::max(channel.furthest, channel.position);
    for (int number : table.open_numbers()) {
        FileChannel& other = *table.find(number);
        if (other.split_output && table.host().same_file(other.handle, channel.handle)) {
            other.furthest = std::max(other.furthest, furthest);
            return HostFailure::none;
        }
    }
    const HostFailure failure = table.host().cut(channel.handle, furthest);
    // A refused write was the report already (a read-only file cannot be cut).
    return channel.write_failed ? HostFailure::none : failure;
}

void close_entry(ChannelTable& table, int number) {
    table.note_use(number);
    FileChannel channel = *table.find(number);
    table.remove(number);
    HostFailure failure = cut_stale_tail(table, channel);
    const HostFailure closed = table.host().close(channel.handle);
    if (failure == HostFailure::none) failure = closed;
    if (failure != HostFailure::none)
        raise_error(transfer_failure_number(channel, failure, table.host().waits()));
}

} // namespace

FileChannel* ChannelTable::find(int number) {
    // The range is checked before the number becomes an index, so a negative one gives null. The
    // pointer holds only while the entry stays in its slot.
    if (number < first_number || number > last_number) return nullptr;
    auto& slot = channels_[static_cast<std::size_t>(number)];
    return slot ? &*slot : nullptr;
}

const FileChannel* ChannelTable::find(int number) const {
    return const_cast<ChannelTable*>(this)->find(number);
}

void ChannelTable::enter(FileChannel channel) {
    // Neither checks the range nor closes what the slot held, so check_free_number has to come
    // first.
    channels_[static_cast<std::size_t>(channel.number)] = std::move(channel);
}

void ChannelTable::remove(int number) {
    if (find(number)) channels_[static_cast<std::size_t>(number)].reset();
}

std::vector<int> ChannelTable::open_numbers() const {
    std::vector<int> numbers;
    for (int n = first_number; n <= last_number; ++n)
        if (channels_[static_cast<std::size_t>(n)]) numbers.push_back(n);
    return numbers;
}

// Gives 0 for a failure that is no device condition, which callers test as false before they
// choose a number of their own.
int device_condition_number(HostFailure failure) {
    switch (failure) {
    case HostFailure::sharing_violation:
    case HostFailure::write_protected:
        return err::permission_denied;
    case HostFailure::no_such_unit:
        return err::device_unavailable;
    case HostFailure::not_ready:
        return err::disk_not_ready;
    case HostFailure::unknown_medium:
        return err::disk_media_error;
    case HostFailure::timed_out:
        return err::device_timeout;
    case HostFailure::device_error:
        return err::device_io_error;
    default:
        return 0;
    }
}

namespace {

void enter_opened(ChannelTable& table, const HostFiles::Opened& opened, int channel,
                  std::string full_name) {
    if (opened.failure != HostFailure::none) {
        table.note_host_error(opened.error);
        raise_error(open_failure_number(opened, table.host().waits()));
    }
    table.note_write_refusal(channel, opened.write_error);
    FileChannel entry;
    entry.number = channel;
    entry.handle = opened.handle;
    entry.device = opened.device;
    entry.full_name = std::move(full_name);
    table.enter(std::move(entry));
}

void check_free_number(const ChannelTable& table, int channel) {
    if (channel < ChannelTable::first_number || channel > ChannelTable::last_number)
        raise_error(err::bad_file_name_or_number);
    if (table.find(channel)) raise_error(err::file_already_open);
}

// How an open treats its file: the input must be there; an output is made
// when missing, and a FIFO output is opened for writing by its close.
enum class Use { any, input, output };

// The number that a typed name's fault raises.
int name_failure_number(dos_names::TypedPath::Status status) {
    using Status = dos_names::TypedPath::Status;
    switch (status) {
    case Status::found:
    case Status::last_missing:
        return 0;
    case Status::bad_name:
        return err::bad_file_name;
    case Status::no_drive:
        return err::device_unavailable;
    case Status::directory_missing:
        return err::path_not_found;
    case Status::case_twins: // case twins share the name
    case Status::ambiguous:
    case Status::unreadable: // no descriptor left to read a directory
        return err::path_file_access_error;
    }
    return err::path_file_access_error;
}

// Whether a fault of the name is raised before the channel number is looked
// at: those of the name itself, which the host's entries do not decide.
bool faults_the_name_itself(dos_names::TypedPath::Status status) {
    using Status = dos_names::TypedPath::Status;
    return status == Status::bad_name || status == Status::no_drive || status == Status::case_twins;
}

void open_stream(ChannelTable& table, std::string_view name, int channel, Use use,
                 FileSharing sharing = FileSharing::shared, std::string_view as_text = {}) {
    table.note_use(channel);
    if (name.empty()) raise_error(err::bad_file_name_or_number);
    std::optional<NamedDevice> device = named_device(name);
    dos_names::TypedPath path;
    if (!device) {
        path = dos_names::find_typed(name, table.host().names(), as_text);
        if (faults_the_name_itself(path.status)) raise_error(name_failure_number(path.status));
    }
    check_free_number(table, channel);
    if (device) refuse_device(*device);
    if (const int number = name_failure_number(path.status)) raise_error(number);

    const bool missing = path.status == dos_names::TypedPath::Status::last_missing;
    // A mistyped input name must not pass for an empty file that split well.
    if (use == Use::input && missing) raise_error(err::file_not_found);
    HostFiles::Opened opened =
        use == Use::input ? table.host().open_existing(path.host_path, false, sharing)
                          : table.host().open(path.host_path, missing, use == Use::output, sharing);
    if (use == Use::input && opened.failure == HostFailure::path_not_found)
        raise_error(err::file_not_found);
    enter_opened(table, opened, channel, std::move(path.full_name));
}

} // namespace

void open_channel(ChannelTable& table, std::string_view name, int channel) {
    open_stream(table, name, channel, Use::any);
}

void open_input_channel(ChannelTable& table, std::string_view name, int channel,
                        FileSharing sharing, std::string_view as_text) {
    open_stream(table, name, channel, Use::input, sharing, as_text);
}

void open_output_channel(ChannelTable& table, std::string_view name, int channel,
                         FileSharing sharing, std::string_view as_text) {
    open_stream(table, name, channel, Use::output, sharing, as_text);
}

void open_host_channel(ChannelTable& table, const std::string& path, int channel, ChannelUse use,
                       FileSharing sharing) {
    table.note_use(channel);
    if (path.empty()) raise_error(err::bad_file_name_or_number);
    check_free_number(table, channel);
    const bool output = use == ChannelUse::output;
    // As for any command-line tool, "-" as the input is standard input.
    const bool standard_input = !output && path == "-";
    HostFiles::Opened opened = output           ? table.host().open(path, true, true, sharing)
                               : standard_input ? table.host().open_standard_input()
                                                : table.host().open_existing(path, false, sharing);
    if (!output && opened.failure == HostFailure::path_not_found) raise_error(err::file_not_found);
    enter_opened(table, opened, channel, path);
}

void get_bytes(ChannelTable& table, int number, std::span<std::uint8_t> buffer) {
    FileChannel& channel = open_or_raise(table, number);
    check_position(table, channel);
    HostTransfer moved = table.host().read(channel.handle, channel.position, buffer);
    if (moved.failure != HostFailure::none)
        raise_error(transfer_failure_number(channel, moved.failure, table.host().waits()));
    advance(table, channel, moved.count);
    channel.not_at_end = true;
    if (moved.count < buffer.size()) {
        channel.not_at_end = false;
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(moved.count), buffer.end(), 0);
    }
}

namespace {

// What a write of `wanted` bytes that moved `moved` leaves: the channel past
// the bytes that went, and closed when the file could not take them all.
void finish_write(ChannelTable& table, FileChannel& channel, HostTransfer moved,
                  std::size_t wanted) {
    // The bytes before a failure are in, and stay at every end.
    channel.position += moved.count;
    // Running out of room is a short write, which closes the channel below.
    if (moved.failure != HostFailure::none && moved.failure != HostFailure::no_space) {
        // Reported here: the close does not report the same refusal again.
        channel.write_failed = true;
        raise_error(transfer_failure_number(channel, moved.failure, table.host().waits()));
    }
    channel.position -= moved.count;
    advance(table, channel, moved.count);
    channel.not_at_end = true;
    if (moved.failure != HostFailure::none || moved.count != wanted) {
        FileChannel gone = channel;
        table.remove(gone.number);
        // What did not fit is reported below.
        cut_stale_tail(table, gone);
        table.host().close(gone.handle);
        raise_error(gone.device ? err::device_io_error : err::disk_full);
    }
}

} // namespace

void put_bytes(ChannelTable& table, int number, std::span<const std::uint8_t> buffer) {
    FileChannel& channel = open_or_raise(table, number);
    check_position(table, channel);
    HostTransfer moved = table.host().write(channel.handle, channel.position, buffer);
    finish_write(table, channel, moved, buffer.size());
}

int at_end(ChannelTable& table, int number) {
    // Judged by the last transfer, without asking the host for the file's length.
    return open_or_raise(table, number).not_at_end ? 0 : -1;
}

void close_channel(ChannelTable& table, std::span<const int> numbers) {
    if (numbers.empty()) {
        close_all_channels(table);
        return;
    }
    // A number that is not open is passed over, so one listed twice is closed once. A close that
    // fails raises and leaves the numbers after it open.
    for (int number : numbers)
        if (table.find(number)) close_entry(table, number);
}

void close_all_channels(ChannelTable& table) {
    // open_numbers returns a separate list, so removing entries does not disturb the loop.
    for (int number : table.open_numbers()) close_entry(table, number);
}

std::size_t get_run(ChannelTable& table, int number, std::span<std::uint8_t> out) {
    FileChannel& channel = open_or_raise(table, number);
    std::uint64_t room = room_before_limit(table, channel);
    if (room == 0 || out.size() <= 1) {
        // The last byte below the limit goes as a single read would take it.
        get_bytes(table, number, out.first(1));
        return channel.not_at_end ? 1 : 0;
    }
    check_position(table, channel);
    auto ask = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), room)));
    HostTransfer moved = table.host().read_some(channel.handle, channel.position, ask);
    // Bytes that came before a failure are copied first; the next read meets
    // the failure again and raises it, as reading byte by byte would.
    if (moved.count == 0) {
        if (moved.failure != HostFailure::none)
            raise_error(transfer_failure_number(channel, moved.failure, table.host().waits()));
        channel.not_at_end = false;
        out[0] = 0;
        return 0;
    }
    advance(table, channel, moved.count);
    channel.not_at_end = true;
    return moved.count;
}

void put_run(ChannelTable& table, int number, std::span<const std::uint8_t> in) {
    while (!in.empty()) {
        FileChannel& channel = open_or_raise(table, number);
        std::uint64_t room = room_before_limit(table, channel);
        std::size_t count =
            room == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), room));
        put_bytes(table, number, in.first(count));
        in = in.subspan(count);
    }
}

std::unique_ptr<OutputPairWriter> start_pair_writer(ChannelTable& table, int odd, int even,
                                                    std::size_t run_size) {
    const FileChannel* channels[2] = {table.find(odd), table.find(even)};
    for (const FileChannel* channel : channels)
        if (!channel || (channel->device && !table.host().discards_writes(channel->handle)))
            return nullptr;
    auto writer = std::make_unique<OutputPairWriter>();
    HostFailure failure = HostFailure::none;
    if (!writer->start(table.host(), channels[0]->handle, channels[1]->handle, run_size, failure))
        return nullptr; // the first write meets the failure again, at its byte
    return writer;
}

bool below_position_limit(const ChannelTable& table, int number, std::uint64_t length) {
    const FileChannel* channel = table.find(number);
    return channel && length < room_before_limit(table, *channel);
}

void settle_pair_put(ChannelTable& table, int odd, int even, const PairPut& put) {
    const int numbers[2] = {odd, even};
    for (int i = 0; i < 2; ++i) {
        FileChannel& channel = open_or_raise(table, numbers[i]);
        // A failed run may cut an output back to before bytes it had stored.
        channel.position = put.positions[i];
        if (channel.position >= table.position_limit()) raise_error(err::bad_record_number);
        channel.not_at_end = true;
    }
}

void raise_pair_failure(ChannelTable& table, int odd, int even, const PairPut& put) {
    if (put.failed < 0) return;
    FileChannel& channel = open_or_raise(table, put.failed == 0 ? odd : even);
    finish_write(table, channel, {0, put.failure}, 1);
}

bool discards_writes(const ChannelTable& table, int number) {
    const FileChannel* channel = table.find(number);
    return channel && channel->device && table.host().discards_writes(channel->handle);
}

bool same_file(const ChannelTable& table, int a, int b) {
    const FileChannel* ca = table.find(a);
    const FileChannel* cb = table.find(b);
    return ca && cb && table.host().same_file(ca->handle, cb->handle);
}

void mark_split_output(ChannelTable& table, int number, int input) {
    FileChannel* channel = table.find(number);
    if (channel && !channel->device && !same_file(table, number, input))
        channel->split_output = true;
}

} // namespace foliator

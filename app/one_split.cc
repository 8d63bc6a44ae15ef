#include "app/one_split.h"

#include "console/headless_console.h"
#include "platform/host_failure.h"
#include "runtime/error_texts.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"

#include <cerrno>
#include <strings.h>
#include <utility>

namespace foliator {

namespace {

// Any number other than the two outputs gives the input's name, so there is a name to return for
// every channel value.
const std::string& name_of_channel(const SplitFiles& files, int channel) {
    switch (channel) {
    case split_channel::odd:
        return files.odd;
    case split_channel::even:
        return files.even;
    default:
        return files.input;
    }
}

// No file may be the split's in two roles: an output on the input would
// rewrite it as it is read, two outputs on one file would interleave their
// pages. The later open of such a pair fails with 55 before any byte moves.
void open_one(ChannelTable& channels, const SplitFiles& files, int channel) {
    constexpr FileSharing sole = FileSharing::sole;
    const std::string& name = name_of_channel(files, channel);
    const std::string& as_text = files.as_text[static_cast<std::size_t>(channel - 1)];
    if (files.rules == NameRules::host)
        open_host_channel(channels, name, channel,
                          channel == split_channel::input ? ChannelUse::input : ChannelUse::output,
                          sole);
    else if (channel == split_channel::input)
        open_input_channel(channels, name, channel, sole, as_text);
    else
        open_output_channel(channels, name, channel, sole, as_text);
}

// Closes a list of one, so that each close can have its own noted location.
void close_one(ChannelTable& channels, int number) {
    const int list[] = {number};
    close_channel(channels, list);
}

// The ends of a split that shows nothing: each failure is kept with the name
// of its file, and nobody waits for a key.
class QuietEnds : public LifecycleFront {
public:
    QuietEnds(const ChannelTable& channels, const SplitFiles& files,
              std::vector<SplitFailure>& failures)
        : channels_(channels), files_(files), failures_(failures) {}
    void start() override {}
    void finish() override {}
    void report_error(int code, Location) override {
        const int channel = channels_.channel_in_use();
        int host_error = channels_.host_error();
        // A write or close refused on a file that the host would not open
        // for writing: the host's reason for that.
        if (host_error == 0 &&
            (code == err::path_file_access_error || code == err::permission_denied))
            host_error = channels_.write_refusal(channel);
        failures_.push_back({code, name_of_channel(files_, channel), host_error});
    }
    void report_break() override {}
    bool wait_after_failure() override { return true; }

private:
    const ChannelTable& channels_;
    const SplitFiles& files_;
    std::vector<SplitFailure>& failures_;
};

} // namespace

OneSplit::OneSplit(ChannelTable& channels, TextScreen& screen, NoteCall note_call,
                   const SignalWatch* signals, SplitCalls calls)
    : channels_(channels), screen_(screen), note_call_(std::move(note_call)), signals_(signals),
      calls_(calls) {}

void OneSplit::open(const SplitFiles& files) {
    files_ = files;
    note_call_(calls_.open_input);
    open_one(channels_, files_, split_channel::input);
    note_call_(calls_.open_odd);
    open_one(channels_, files_, split_channel::odd);
    note_call_(calls_.open_even);
    open_one(channels_, files_, split_channel::even);
}

void OneSplit::route(SplitState& state, std::size_t run_size) {
    route_pages(state, channels_, screen_, note_call_, run_size, signals_);
}

// A close that throws skips the ones after it; those channels are left to the lifecycle's closing
// steps.
void OneSplit::close() {
    note_call_(calls_.close_input);
    close_one(channels_, split_channel::input);
    note_call_(calls_.close_odd);
    close_one(channels_, split_channel::odd);
    note_call_(calls_.close_even);
    close_one(channels_, split_channel::even);
}

const std::string& OneSplit::name_in_use() const {
    return name_of_channel(files_, channels_.channel_in_use());
}

std::string failure_text(const SplitFailure& failure) {
    std::string text(error_text(failure.code));
    if (failure.host_error == 0) return text;
    // A missing entry or a full disk is all that these texts say already.
    const bool same_story =
        (failure.host_error == ENOENT &&
         (failure.code == err::file_not_found || failure.code == err::path_not_found)) ||
        (failure.host_error == ENOSPC && failure.code == err::disk_full);
    const std::string reason = host_error_text(failure.host_error);
    if (same_story || strcasecmp(reason.c_str(), text.c_str()) == 0) return text;
    return text + " (" + reason + ")";
}

QuietSplit split_quietly(const SplitFiles& files, std::size_t run_size, SignalWatch* signals) {
    QuietSplit result;
    HeadlessConsole console;
    ChannelTable channels;
    // Host paths come from the command line, which splits files of any
    // length; the dialogue's names keep its record numbers' limit.
    if (files.rules == NameRules::host) channels.lift_position_limit();
    channels.host().wait_through(HostWait(signals));
    QuietEnds ends(channels, files, result.failures);
    Lifecycle lifecycle(ends, signals);
    OneSplit split(channels, console.screen(), NoteCall(lifecycle.noted_call()), signals);
    lifecycle.slots().channel_close = [&channels] { close_all_channels(channels); };

    result.state.odd_name = files.odd;
    result.state.even_name = files.even;
    start_file(result.state);
    result.status = lifecycle.run_program([&] {
        split.open(files);
        split.route(result.state, run_size);
        split.close();
    });
    return result;
}

} // namespace foliator

#pragma once

// One split of an input file into its odd-page and even-page outputs: the
// unit that every front end runs (the dialogue, the command line, the
// benchmark, the fuzz check). They all share the same channels, router and
// full-disk rule, so they all leave the same bytes.

#include "app/page_router.h"
#include "runtime/run_time_error.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace foliator {

class ChannelTable;
class SignalWatch;
class TextScreen;

// How the three names are read.
enum class NameRules {
    dos,  // as typed in the dialogue: drive, 8.3 names, aliases, devices
    host, // host paths as the shell gives them; the input must exist
};

struct SplitFiles {
    std::string input;
    std::string odd;
    std::string even;
    NameRules rules = NameRules::dos;
    // Under the DOS rules: input, odd and even as the user's UTF-8 text where
    // they held a character that code page 437 lacks (shown there as '?'),
    // which then names the host entry of that name; empty otherwise.
    std::array<std::string, 3> as_text = {};
};

// The locations of the unit's own calls in a report (the dialogue's own; a
// front end without locations leaves them at 0000:0000).
struct SplitCalls {
    Location open_input, open_odd, open_even;
    Location close_input, close_odd, close_even;
};

// The split in its three steps, so that the dialogue can draw between them.
// Every step raises the RunTimeError of the operation that failed; the
// lifecycle's closing steps close what is still open.
class OneSplit {
public:
    // `note_call` names each call before it is made; an ending signal seen
    // through `signals` (where given) ends the split between two runs.
    OneSplit(ChannelTable& channels, TextScreen& screen, NoteCall note_call,
             const SignalWatch* signals, SplitCalls calls = {});

    // Channel 1 on the input, then 2 on the odd-page and 3 on the even-page
    // output (made when missing); a failing open stops the rest, so a missing
    // input leaves no output made.
    void open(const SplitFiles& files);
    // Every page of the input to its output. `state` says where the split
    // starts and ends as the router leaves it.
    void route(SplitState& state, std::size_t run_size = default_run_size);
    // Closes the input, then the odd-page and the even-page output.
    void close();

    // The name, as given to open, of the file that the last operation on a
    // channel concerned: the one a failure is about.
    const std::string& name_in_use() const;

private:
    ChannelTable& channels_;
    TextScreen& screen_;
    NoteCall note_call_;
    const SignalWatch* signals_;
    SplitCalls calls_;
    SplitFiles files_;
};

// A failure of a split: its run-time error number and the file it concerns.
struct SplitFailure {
    int code = 0;
    std::string name;
    int host_error = 0; // the host's errno behind it, where the host said why
};

// The failure's text, with the host's own reason in parentheses where it says
// more than the error's text ("Path/File access error (Is a directory)").
std::string failure_text(const SplitFailure& failure);

// How a split run by itself ended.
struct QuietSplit {
    int status = 0; // as the program exits: 0, 1 after a failure, 128 + N after signal N
    std::vector<SplitFailure> failures; // in order; a failing close may follow the first
    SplitState state;                   // as the router left it
};

// One split from start to end with nothing drawn and nothing waited for,
// through the program's lifecycle: every path closes the channels, and an
// ending signal seen through `signals` (where given) ends it through the
// closing steps, also while it waits for a device.
QuietSplit split_quietly(const SplitFiles& files, std::size_t run_size = default_run_size,
                         SignalWatch* signals = nullptr);

} // namespace foliator

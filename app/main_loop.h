#pragma once

#include "app/page_router.h"
#include "app/report_locations.h"

#include <string>

namespace foliator {

class TextScreen;
class LineInput;
class ChannelTable;
class ToneGenerator;
class Lifecycle;
class SignalWatch;

// The parts the dialogue works with, all owned by the program.
struct MainLoopParts {
    TextScreen& screen;
    LineInput& input;
    ChannelTable& channels;
    ToneGenerator& tones;
    Lifecycle& lifecycle;
    const SignalWatch* signals; // none: a run that no signal ends
};

// The program's dialogue: one pass per input file, until QUIT or an answer
// other than Y. Never returns; it leaves through the lifecycle's ends.
class MainLoop {
public:
    explicit MainLoop(MainLoopParts parts) : parts_(parts) {}
    [[noreturn]] void run();

    static const std::string& banner_line_1();
    static const std::string& banner_line_2();

private:
    void pass();
    // Names the call at `site` for the location of a report, then makes it.
    template <typename Call> void call_at(dialogue_call::Index site, Call&& call);

    MainLoopParts parts_;
    std::string input_name_;
    SplitState split_;
    std::string answer_;
};

} // namespace foliator

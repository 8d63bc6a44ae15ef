#pragma once

#include "platform/process/host_wait.h"
#include "platform/process/std_streams.h"
#include "platform/terminal/key_source.h"
#include "platform/terminal/screen_view.h"

#include <memory>

namespace foliator {

class SignalWatch;

// The console the program runs on: the terminal (or none) and standard streams.
class HostConsole {
public:
    // Never fails: no terminal -> memory only. The terminal's signals and the
    // waits go through `signals`, which outlives the console.
    static std::unique_ptr<HostConsole> open(SignalWatch& signals);
    virtual ~HostConsole() = default;
    virtual ScreenView& view() = 0;
    virtual KeySource& keys() = 0;
    virtual StdStreams& streams() = 0;
    // How the program waits with this console's screen kept current.
    virtual HostWait waits() = 0;
};

} // namespace foliator

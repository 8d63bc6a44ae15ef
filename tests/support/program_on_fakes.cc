/*
 * Runs the real main loop on the fakes: the hooks go into screen, channels and lifecycle first,
 * and the status that run_program returns is the result.
 */
#include "support/program_on_fakes.h"

#include "app/main_loop.h"

namespace foliator::testing {

int ProgramOnFakes::run() {
    screen.set_bell_wait([this] { tones.wait_while_playing(); });
    channels.host().wait_through(HostWait(nullptr, [this] {
        screen.flush();
        return std::optional<HostWait::Clock::time_point>();
    }));
    lifecycle.slots().channel_close = [this] { close_all_channels(channels); };
    lifecycle.slots().tone_start = [this] { tones.start_slot(); };
    lifecycle.slots().tone_close = [this] { tones.close_slot(); };
    MainLoop loop(MainLoopParts{screen, input, channels, tones, lifecycle});
    return lifecycle.run_program([&loop] { loop.run(); });
}

std::string ProgramOnFakes::report_line() const {
    for (int r = 1; r <= screen_height_cells; ++r) {
        std::string text = row(r);
        if (text.find(" in module FOLIATOR at address ") == std::string::npos) continue;
        // The matched text holds non-blanks, so this finds the last one and the erase drops just
        // the padding after it.
        return text.erase(text.find_last_not_of(' ') + 1);
    }
    return "";
}

} // namespace foliator::testing

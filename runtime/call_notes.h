#pragma once

#include "runtime/run_time_error.h"

#include <functional>

namespace foliator {

// Names the call about to be made, for the location of an error report.
using NoteCall = std::function<void(Location)>;

// Passes each call's name on and keeps the last one, so that a failure that
// surfaces after other calls were named can be put back on its own call.
class CallNotes {
public:
    explicit CallNotes(const NoteCall& note_call) : note_call_(note_call) {}

    void operator()(Location at) {
        last_ = at;
        note_call_(at);
    }
    Location last() const { return last_; }

private:
    const NoteCall& note_call_;
    Location last_;
};

} // namespace foliator

#pragma once

#include "runtime/run_time_error.h"

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace foliator {

// Names the call about to be made, for the location of an error report: kept
// straight in the place the report reads it from (a split names six calls a
// page, and that place only keeps the last), or passed to a function.
class NoteCall {
public:
    explicit NoteCall(Location* kept) : kept_(kept) {}
    template <class F>
    requires(std::invocable<F&, Location> && !std::same_as<std::decay_t<F>, NoteCall>)
        NoteCall(F call)
        : call_(std::move(call)) {}

    void operator()(Location at) const {
        if (kept_)
            *kept_ = at;
        else
            call_(at);
    }

private:
    Location* kept_ = nullptr;
    std::function<void(Location)> call_;
};

} // namespace foliator

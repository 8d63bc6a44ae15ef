#pragma once

#include <string>
#include <type_traits>

namespace foliator {

// Opens the shared library `name` (a fixed library name that the system's
// loader looks up, never a path from the environment or a file) and
// resolves every function of `table`, which lists them through
// `table.each(visit)` as visit(member, "symbol"). Returns the loader's reason
// when it cannot, with `table` left unusable and the library closed; empty
// when every function resolved, and the library then stays for the run.
template <typename Table> std::string load_late_library(const char* name, Table& table);

// The body of a table of functions named by the list macro `functions`
// (functions(X) gives X(name) for each): a member typed from each one's own
// declaration, so that every call through the table is checked as a direct
// call would be, and the each() that load_late_library walks.
#define FOLIATOR_LATE_MEMBER(name) decltype(&::name) name = nullptr;
#define FOLIATOR_LATE_VISIT(name) visit(name, #name);
#define FOLIATOR_LATE_TABLE(functions)                                                             \
    functions(FOLIATOR_LATE_MEMBER) template <typename Visit> void each(Visit&& visit) {           \
        functions(FOLIATOR_LATE_VISIT)                                                             \
    }

namespace late_library_detail {

// The loader's calls, one at a time, each giving its reason (dlerror) when it fails.
void* open_library(const char* name, std::string& reason);
void* find_function(void* library, const char* symbol, std::string& reason);
void close_library(void* library);

} // namespace late_library_detail

template <typename Table> std::string load_late_library(const char* name, Table& table) {
    using namespace late_library_detail;
    std::string reason;
    void* library = open_library(name, reason);
    if (library == nullptr) return reason;
    table.each([&](auto& function, const char* symbol) {
        if (!reason.empty()) return;
        void* address = find_function(library, symbol, reason);
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
    });
    if (!reason.empty()) close_library(library);
    return reason;
}

} // namespace foliator

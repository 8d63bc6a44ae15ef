/*
 * Wraps the dlopen calls so that a failed open or lookup gives null and fills `reason`, left
 * untouched on success.
 */
#include "platform/process/late_library.h"

#include <dlfcn.h>

namespace foliator::late_library_detail {

namespace {

std::string loader_error() {
    const char* reason = dlerror();
    return reason != nullptr ? reason : "no reason given";
}

} // namespace

void* open_library(const char* name, std::string& reason) {
    // Local: nothing else in the process resolves against it by chance.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) reason = loader_error();
    return library;
}

void* find_function(void* library, const char* symbol, std::string& reason) {
    dlerror();
    void* address = dlsym(library, symbol);
    // A symbol whose address is null fails too: dlerror then has nothing, and the fallback text
    // keeps `reason` non-empty for load_late_library.
    if (address == nullptr) reason = loader_error();
    return address;
}

void close_library(void* library) { dlclose(library); }

} // namespace foliator::late_library_detail

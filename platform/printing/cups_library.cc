#include "platform/printing/cups_library.h"

#include "platform/printing/print_service.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace foliator {

namespace {

std::string loader_error() {
    const char* reason = dlerror();
    return reason != nullptr ? reason : "no reason given";
}

} // namespace

CupsLibrary load_cups_library(const char* name) {
    // Local: nothing else in the process resolves against it by chance.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw PrintError{std::string("cannot load the print library ") + name + ": " +
                         loader_error()};
    CupsLibrary library;
    const auto resolve = [&](auto& function, const char* symbol) {
        dlerror();
        void* address = dlsym(handle, symbol);
        if (address == nullptr) {
            const std::string reason = loader_error();
            dlclose(handle);
            throw PrintError{std::string("the print library ") + name + " lacks " + symbol + ": " +
                             reason};
        }
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
    };
#define FOLIATOR_CUPS_RESOLVE(function) resolve(library.function, #function);
    FOLIATOR_CUPS_FUNCTIONS(FOLIATOR_CUPS_RESOLVE)
#undef FOLIATOR_CUPS_RESOLVE
    return library;
}

const CupsLibrary& cups_library() {
    // Made once, by the first caller; a failed load throws and is tried again.
    static const CupsLibrary library = load_cups_library(cups_library_name);
    return library;
}

} // namespace foliator

#include "platform/printing/cups_library.h"

#include "platform/printing/print_service.h"
#include "platform/process/late_library.h"

namespace foliator {

CupsLibrary load_cups_library(const char* name) {
    CupsLibrary library;
    const std::string reason = load_late_library(name, library);
    if (!reason.empty()) throw PrintError{"cannot load the print library: " + reason};
    return library;
}

const CupsLibrary& cups_library() {
    // Made once, by the first caller; a failed load throws and is tried again.
    static const CupsLibrary library = load_cups_library(cups_library_name);
    return library;
}

} // namespace foliator

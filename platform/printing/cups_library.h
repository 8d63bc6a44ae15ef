#pragma once

#include "platform/process/late_library.h"

#include <cups/cups.h>

namespace foliator {

// Every libcups function the print path calls. The program does not link
// libcups: the split and the dialogue never print, and the library brings
// dozens of others (TLS, Kerberos, DNS-SD) into every start.
#define FOLIATOR_CUPS_FUNCTIONS(X)                                                                 \
    X(cupsAddOption)                                                                               \
    X(cupsCancelDestJob)                                                                           \
    X(cupsCheckDestSupported)                                                                      \
    X(cupsCopyDestInfo)                                                                            \
    X(cupsCreateDestJob)                                                                           \
    X(cupsDoRequest)                                                                               \
    X(cupsEncryption)                                                                              \
    X(cupsFindDestDefault)                                                                         \
    X(cupsFinishDestDocument)                                                                      \
    X(cupsFreeDestInfo)                                                                            \
    X(cupsFreeDests)                                                                               \
    X(cupsFreeOptions)                                                                             \
    X(cupsGetDefault2)                                                                             \
    X(cupsGetDestMediaByName)                                                                      \
    X(cupsGetDestMediaDefault)                                                                     \
    X(cupsGetNamedDest)                                                                            \
    X(cupsGetOption)                                                                               \
    X(cupsLastError)                                                                               \
    X(cupsLastErrorString)                                                                         \
    X(cupsParseOptions)                                                                            \
    X(cupsServer)                                                                                  \
    X(cupsStartDestDocument)                                                                       \
    X(cupsUser)                                                                                    \
    X(cupsWriteRequestData)                                                                        \
    X(httpClose)                                                                                   \
    X(httpConnect2)                                                                                \
    X(httpGetFd)                                                                                   \
    X(httpReconnect2)                                                                              \
    X(httpSeparateURI)                                                                             \
    X(ippAddInteger)                                                                               \
    X(ippAddString)                                                                                \
    X(ippAddStrings)                                                                               \
    X(ippDelete)                                                                                   \
    X(ippFindAttribute)                                                                            \
    X(ippGetCount)                                                                                 \
    X(ippGetInteger)                                                                               \
    X(ippGetString)                                                                                \
    X(ippNewRequest)                                                                               \
    X(ippPort)                                                                                     \
    X(pwgMediaForLegacy)                                                                           \
    X(pwgMediaForPPD)                                                                              \
    X(pwgMediaForPWG)

// libcups' functions, each typed from libcups' own declaration, so that every
// call through the table is checked as a direct call would be.
struct CupsLibrary {
    FOLIATOR_LATE_TABLE(FOLIATOR_CUPS_FUNCTIONS)
};

// The name libcups is loaded by, as the system's loader looks it up.
inline constexpr const char* cups_library_name = "libcups.so.2";

// libcups, loaded the first time the print path needs it and kept for the
// run. Raises PrintError, with the loader's reason, when it cannot be loaded
// or lacks a function; the next call tries again.
const CupsLibrary& cups_library();

// The table from the shared library `name` (left loaded), or PrintError.
CupsLibrary load_cups_library(const char* name);

} // namespace foliator

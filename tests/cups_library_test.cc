/*
 * Checks the loading of libcups at run time from both sides. A library that is absent, or that
 * lacks a needed function, must end in a PrintError carrying the loader's own reason, while the
 * real library must be callable through the table that cups_library returns. The second test
 * therefore needs libcups installed.
 */
#include "platform/printing/cups_library.h"
#include "platform/printing/print_service.h"

#include <gtest/gtest.h>

#include <string>

namespace foliator {
namespace {

TEST(CupsLibrary, ALibraryThatCannotServeIsAPrintErrorWithTheLoadersReason) {
    struct Case {
        const char* name;
        const char* told;
        const char* loader_says;
    } cases[] = {
        {"libfoliator-absent.so.9", "cannot load the print library libfoliator-absent.so.9: ",
         "cannot open shared object file"},
        // A library that loads but is not libcups.
        {"libm.so.6",
         "the print library libm.so.6 lacks cupsAddOption: ", "undefined symbol: cupsAddOption"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            load_cups_library(c.name);
            ADD_FAILURE() << "loaded";
        } catch (const PrintError& error) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; the loader's reason may stand anywhere.
            EXPECT_EQ(error.message.rfind(c.told, 0), 0u) << error.message;
            EXPECT_NE(error.message.find(c.loader_says), std::string::npos) << error.message;
        }
    }
}

TEST(CupsLibrary, CallsThroughTheLoadedTableReachLibcups) {
    const CupsLibrary& cups = cups_library();
    cups_option_t* list = nullptr;
    // libcups allocates the list, so it goes back through cupsFreeOptions. A bare word such as
    // landscape gets the value "true".
    const int count = cups.cupsParseOptions("media=A4 job-name='two words' landscape", 0, &list);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(cups.cupsGetOption("media", count, list), "A4");
    EXPECT_STREQ(cups.cupsGetOption("job-name", count, list), "two words");
    EXPECT_STREQ(cups.cupsGetOption("landscape", count, list), "true");
    cups.cupsFreeOptions(count, list);
    // The table is the one the program's print mode uses, kept for the run.
    EXPECT_EQ(&cups_library(), &cups);
}

} // namespace
} // namespace foliator

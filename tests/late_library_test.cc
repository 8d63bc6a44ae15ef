#include "platform/audio/alsa_library.h"
#include "platform/printing/cups_library.h"
#include "platform/printing/print_service.h"

#include <gtest/gtest.h>

#include <string>

namespace foliator {
namespace {

// A library that cannot serve: the print mode's error with the loader's
// reason, and no sound for the tones.
TEST(LateLibrary, ALibraryThatCannotServeIsNotUsed) {
    struct Case {
        const char* name;
        const char* loader_says;
    } cases[] = {
        {"libfoliator-absent.so.9", "libfoliator-absent.so.9: cannot open shared object file"},
        // A library that loads but is neither libcups nor ALSA.
        {"libm.so.6", "undefined symbol: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load_alsa_library(c.name));
        try {
            load_cups_library(c.name);
            ADD_FAILURE() << "loaded";
        } catch (const PrintError& error) {
            EXPECT_EQ(error.message.rfind("cannot load the print library: ", 0), 0u)
                << error.message;
            EXPECT_NE(error.message.find(c.loader_says), std::string::npos) << error.message;
        }
    }
}

TEST(LateLibrary, CallsThroughTheLoadedTablesReachTheLibraries) {
    const CupsLibrary& cups = cups_library();
    cups_option_t* list = nullptr;
    const int count = cups.cupsParseOptions("media=A4 job-name='two words' landscape", 0, &list);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(cups.cupsGetOption("media", count, list), "A4");
    EXPECT_STREQ(cups.cupsGetOption("job-name", count, list), "two words");
    EXPECT_STREQ(cups.cupsGetOption("landscape", count, list), "true");
    cups.cupsFreeOptions(count, list);
    // The table is the one the program's print mode uses, kept for the run.
    EXPECT_EQ(&cups_library(), &cups);

    const AlsaLibrary* alsa = alsa_library();
    ASSERT_NE(alsa, nullptr);
    snd_pcm_t* pcm = nullptr;
    ASSERT_EQ(alsa->snd_pcm_open(&pcm, "null", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
    EXPECT_EQ(alsa->snd_pcm_state(pcm), SND_PCM_STATE_OPEN);
    alsa->snd_pcm_close(pcm);
    snd_config_update_free_global();
}

} // namespace
} // namespace foliator

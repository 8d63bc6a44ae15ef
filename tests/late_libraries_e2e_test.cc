// The program where the loader finds a libcups.so.2 and a libasound.so.2
// that lack their functions: the print mode fails with the loader's reason,
// the tones keep their time in silence, and everything else runs as ever,
// since only printing and sounding load them.
#include "support/detached_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace foliator::testing {
namespace {

using namespace std::chrono_literals;

class WithoutUsableLibraries : public ::testing::Test {
protected:
    WithoutUsableLibraries() { work_.write_file("doc.txt", "one\ftwo\fthree"); }

    Finished run(std::vector<std::string> arguments) {
        for (std::string& argument : arguments)
            if (argument == "DOC") argument = (work_ / "doc.txt").string();
        DetachedProgram program(arguments, {{"LD_LIBRARY_PATH", LIBRARIES_WITHOUT_FUNCTIONS_DIR},
                                            {"CUPS_SERVER", "/nonexistent/cups.sock"},
                                            {"TMPDIR", work_.path().string()}});
        program.close_input();
        return program.finish(20s);
    }

    TempDir work_;
};

TEST_F(WithoutUsableLibraries, ThePrintModeFailsWithTheLoadersReason) {
    const std::vector<std::string> print_lines[] = {
        {"--print", "DOC"},
        {"--print", "--side", "odd", "-d", "office", "DOC"},
        // The -o options are read by libcups too.
        {"--print", "-o", "lpi=8", "DOC"},
    };
    for (const auto& arguments : print_lines) {
        SCOPED_TRACE(arguments[arguments.size() - 2]);
        const Finished failed = run(arguments);
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err.rfind("foliator: cannot load the print library: ", 0), 0u)
            << failed.err;
        EXPECT_NE(failed.err.find("libcups.so.2: undefined symbol: cupsAddOption"),
                  std::string::npos)
            << failed.err;
        EXPECT_EQ(failed.err.find('\n'), failed.err.size() - 1) << failed.err;
        EXPECT_EQ(failed.out, "");
    }
}

TEST_F(WithoutUsableLibraries, WhatDoesNotPrintNeverLoadsIt) {
    EXPECT_EQ(run({"--version"}).status, 0);
    const Finished split = run({"DOC", (work_ / "odd").string(), (work_ / "even").string()});
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(work_.read_file("odd"), "one\fthree");
    EXPECT_EQ(work_.read_file("even"), "two\f");
    // Batch use, whose signal sounds through ALSA.
    DetachedProgram batch({}, {{"LD_LIBRARY_PATH", LIBRARIES_WITHOUT_FUNCTIONS_DIR}});
    batch.write_input((work_ / "doc.txt").string() + "\n" + (work_ / "odd2").string() + "\n" +
                      (work_ / "even2").string() + "\nn\n");
    batch.close_input();
    const Finished answered = batch.finish(20s);
    EXPECT_EQ(answered.status, 0) << answered.err;
    EXPECT_NE(answered.out.find("Process another file? (Y/N)"), std::string::npos);
    EXPECT_EQ(work_.read_file("odd2"), "one\fthree");
    // A print option without --print is still only a usage error.
    const Finished usage = run({"-o", "lpi=8", "DOC", "a", "b"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("option '-o' works with --print only"), std::string::npos)
        << usage.err;
}

} // namespace
} // namespace foliator::testing

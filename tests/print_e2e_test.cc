// foliator --print against a private CUPS server whose PDF queue keeps every
// job: the sheets of each job are counted and read back.
#include "support/detached_program.h"
#include "support/private_print_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace foliator::testing {
namespace {

using namespace std::chrono_literals;

// Every character the documents below print, for the sheet reader.
const std::string alphabet = [] {
    // Starting at '!' leaves out the space, and six marks are left out as well. A document that is
    // to be read back from its sheets must keep to the characters gathered here.
    std::string text;
    for (char c = '!'; c <= '~'; ++c)
        if (std::string_view("&'()*=").find(c) == std::string_view::npos) text += c;
    return text + "éüäöÄÖÜçÇñß°÷²½±µ«»£¥";
}();

// The number makes the lines differ, so a line lost, doubled or moved to another sheet changes
// what is read back: lines(2, "b") gives "b 1" and "b 2".
std::string lines(int count, const std::string& stem) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += stem + " " + std::to_string(i) + "\n";
    return text;
}

// Pages joined by form feeds, each but the last ending with one.
std::string document(const std::vector<std::string>& pages) {
    std::string text;
    for (std::size_t i = 0; i < pages.size(); ++i)
        text += pages[i] + (i + 1 < pages.size() ? "\f" : "");
    return text;
}

// What the sheets of pages first, first + 2, ... should show.
std::vector<std::string> every_other(const std::vector<std::string>& pages, std::size_t first) {
    // first is 0 for the odd pages and 1 for the even ones, as the index starts at 0: of five
    // pages, 0 gives pages 1, 3 and 5, and 1 gives pages 2 and 4.
    std::vector<std::string> shown;
    for (std::size_t i = first; i < pages.size(); i += 2)
        shown.push_back(visible_characters(pages[i]));
    return shown;
}

// Gives each test its own print server, sheet reader and working directory. googletest builds a
// new fixture for every test, so job counts and files do not carry over from one test to the next,
// though they do between the cases looped over inside one.
class PrintE2E : public ::testing::Test {
protected:
    // The body runs after all members are built, so work_ can be used although it is declared
    // last. Both directories must stand before the program starts, as the environment points to
    // them.
    PrintE2E() {
        std::filesystem::create_directories(work_ / "tmp");
        std::filesystem::create_directories(work_ / "home/.cups");
    }

    // CUPS_SERVER must stay first: the test with the deaf server replaces the value of entry 0.
    // HOME leads to a private directory, so the lpoptions of whoever runs the tests have no say.
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"CUPS_SERVER", server_.socket()},
                {"TMPDIR", (work_ / "tmp").string()},
                {"HOME", (work_ / "home").string()}};
    }

    // Runs the program to its end on a document. The default answer is the Enter that the question
    // between the passes waits for; an empty one leaves the program with an input already at its
    // end. The document lies beside tmp and not in it, so it does not upset temporary_files_gone.
    Finished print(const std::string& bytes, std::vector<std::string> options = {},
                   const std::string& answer = "\n") {
        work_.write_file("doc.txt", bytes);
        options.insert(options.begin(), "--print");
        options.push_back((work_ / "doc.txt").string());
        DetachedProgram program(options, environment());
        program.write_input(answer);
        program.close_input();
        return program.finish();
    }

    // No job left over in the private directory.
    bool temporary_files_gone() const { return std::filesystem::is_empty(work_ / "tmp"); }

    // The order of these members matters: the reader is built on the server, and the jobs are
    // counted only after the reader is there, so that any it has printed fall before the test's
    // own.
    PrivatePrintServer server_;
    SheetReader reader_{server_, alphabet};
    std::size_t calibration_jobs_ = server_.job_count();
    TempDir work_;

    // Waits for the given number of jobs beyond those counted at the start and returns only the
    // later ones. Fewer may come back when the time runs out, so callers assert the size before
    // they index.
    std::vector<std::string> printed(std::size_t count) {
        auto all = server_.jobs(calibration_jobs_ + count, 20s);
        return {all.begin() + static_cast<std::ptrdiff_t>(calibration_jobs_), all.end()};
    }
};

struct TwoSidedCase {
    const char* name;
    std::vector<std::string> pages;
    std::vector<std::string> options;
};

// Documents that the plain path prints out of step: each page must come out
// on one sheet, the odd pages in the first job, the even in the second.
TEST_F(PrintE2E, EveryPageOnItsOwnSheetInTwoJobs) {
    const std::string wide(150, 'w');
    // Letter is 11 inches high, which at 6 lines to the inch is 66 lines before any margin is
    // taken. The last case gives two options in a single -o string.
    const TwoSidedCase cases[] = {
        {"long pages",
         {lines(100, "first"), lines(20, "second"), lines(90, "third"), lines(5, "fourth")},
         {}},
        {"a page of exactly a sheet's lines",
         {lines(68, "full"), lines(3, "b"), lines(67, "c"), lines(68, "d")},
         {}},
        {"wide lines and tabs",
         {lines(40, wide), lines(10, "\tx\t\t" + wide), lines(3, "short")},
         {}},
        {"an odd page count",
         {lines(3, "one"), lines(3, "two"), lines(3, "three"), lines(3, "four"), lines(3, "five")},
         {}},
        {"the user's own density", {lines(80, "eighty"), lines(2, "two")}, {"-o", "lpi=8"}},
        {"Letter by the name lp takes",
         {lines(66, "tall"), lines(66, "page")},
         {"-o", "media=Letter"}},
        {"a turned sheet",
         {lines(50, "fifty"), lines(47, "b"), lines(3, "c")},
         {"-o", "landscape lpi=8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one server, so the count is taken again for each; the job at this index
        // is then the odd half and the next one the even half.
        const std::size_t before = server_.job_count();
        const Finished run = print(document(c.pages), c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        auto all = server_.jobs(before + 2);
        ASSERT_EQ(all.size(), before + 2) << run.err;
        const std::string& odd = all[before];
        const std::string& even = all[before + 1];
        // Five pages make three odd sheets and two even ones. A page that ran over onto a second
        // sheet would raise the count, and every later page would back the wrong one.
        EXPECT_EQ(reader_.sheet_count(odd), (c.pages.size() + 1) / 2);
        EXPECT_EQ(reader_.sheet_count(even), c.pages.size() / 2);
        EXPECT_EQ(reader_.sheets(odd), every_other(c.pages, 0));
        EXPECT_EQ(reader_.sheets(even), every_other(c.pages, 1));
        EXPECT_TRUE(temporary_files_gone());
    }
}

TEST_F(PrintE2E, OddPageCountSaysToTakeTheLastSheetOff) {
    const Finished run = print(document({"1\n", "2\n", "3\n"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // Of three pages, 1 and 3 are fronts and only page 2 is a back. The sheet with page 3 has
    // nothing to go on its other side, so it must not go through the printer again.
    EXPECT_NE(run.err.find("Take the top sheet (page 3"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("odd pages: job "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" on pdf, 2 sheets"), std::string::npos) << run.err;
}

struct TextCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    std::vector<std::string> pages_shown; // UTF-8
};

TEST_F(PrintE2E, TextThatIsNotUtf8IsConvertedAndPrintsToItsEnd) {
    // Literals are broken where a hex escape is followed by a hex digit, such as F8 before the C,
    // which would otherwise join it. In code page 437 that byte is a degree sign, in Latin-1 an o
    // with a stroke. The first case names no set, so the program has to settle on one by itself.
    const TextCase cases[] = {
        {"code page 437",
         "20\xF8"
         "C, 6\xF6"
         "3:2, x\xFD, caf\x82 \xAB\n\fStra\xE1"
         "e \x9C"
         "5 \xF1"
         "1\n\fend\n",
         {},
         {"20°C,6÷3:2,x²,café½", "Straße£5±1", "end"}},
        {"Latin-1 named",
         "caf\xE9 \xFC"
         "ber \xB0 \xF7 \xB2\n\f\xC4\xD6\xDC \xE7 \xF1 \xB5 \xAB\xBB \xA3\xA5\n",
         {"--charset", "latin1"},
         {"café über ° ÷ ²", "ÄÖÜ ç ñ µ «» £¥"}},
        {"UTF-8 as it is",
         "caf\xC3\xA9 \xC2\xB0\n\f\xC3\x9C"
         "ber\n",
         {},
         {"café °", "Über"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server_.job_count();
        const Finished run = print(c.bytes, c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        auto all = server_.jobs(before + 2);
        ASSERT_EQ(all.size(), before + 2) << run.err;
        std::vector<std::string> shown;
        // The reader gives characters without the spaces between them, so the expected text is
        // stripped the same way.
        for (const auto& page : c.pages_shown) shown.push_back(visible_characters(page));
        EXPECT_EQ(reader_.sheets(all[before]), every_other(shown, 0));
        EXPECT_EQ(reader_.sheets(all[before + 1]), every_other(shown, 1));
    }
}

TEST_F(PrintE2E, OnePageNeedsNoSecondJob) {
    // The input is at its end from the start, so success also shows that no answer was needed.
    const Finished run = print("only page\n", {}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("doc.txt: no form feed, so one page, printed as it stands on 1 sheet"),
              std::string::npos)
        << run.err;
    // printed(1) may return as soon as one job is there. The pause gives a second, unwanted job
    // time to arrive and be seen by the size check.
    std::this_thread::sleep_for(500ms);
    const auto jobs = printed(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(reader_.sheets(jobs[0]), std::vector<std::string>{"onlypage"});
}

TEST_F(PrintE2E, OneLongPageIsPrintedAsItStandsOnSeveralSheets) {
    // A file without form feeds, such as a manual page, longer than a sheet.
    const Finished run = print(lines(150, "line"), {}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("printed as it stands"), std::string::npos) << run.err;
    std::this_thread::sleep_for(500ms);
    const auto jobs = printed(1);
    ASSERT_EQ(jobs.size(), 1u);
    // At the filter's own 6 lines per inch an A4 sheet takes 68 lines.
    const std::vector<std::string> sheets = reader_.sheets(jobs[0]);
    // 150 lines at 68 to a sheet fill two sheets and put 14 lines on a third.
    ASSERT_EQ(sheets.size(), 3u);
    // The sheets are joined before comparing, so this checks that no line is lost or moved but not
    // where the breaks fall.
    EXPECT_EQ(sheets[0] + sheets[1] + sheets[2], visible_characters(lines(150, "line")));
}

TEST_F(PrintE2E, ReverseSendsTheEvenPagesLastFirstAfterABlankBack) {
    const std::vector<std::string> pages = {"p1\n", "p2\n", "p3\n", "p4\n", "p5\n"};
    const Finished run = print(document(pages), {"--reverse"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto jobs = printed(2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(reader_.sheets(jobs[0]), (std::vector<std::string>{"p1", "p3", "p5"}));
    // Page 5 has no back, so a blank sheet comes first to pair with it; then page 4 goes behind
    // page 3 and page 2 behind page 1. The empty string is that blank.
    EXPECT_EQ(reader_.sheets(jobs[1]), (std::vector<std::string>{"", "p4", "p2"}));
    EXPECT_EQ(run.err.find("Take the last sheet"), std::string::npos) << run.err;
}

TEST_F(PrintE2E, RawSendsTheSplitBytesUnchanged) {
    const std::string bytes = "one\r\n\fTWO \xF8\r\n\fthree\f";
    const Finished run = print(bytes, {"--raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto jobs = printed(2);
    ASSERT_EQ(jobs.size(), 2u);
    // The jobs are compared byte for byte: the carriage returns stay, and so does F8, which is not
    // valid UTF-8. The form feed at the very end closes page 3 and does not start a fourth.
    EXPECT_EQ(jobs[0], "one\r\n\fthree\f");
    EXPECT_EQ(jobs[1], "TWO \xF8\r\n\f");
}

// lpoptions is the whole content of the user's file for that case. The line count sets the length
// of page 2, and its default of 3 fits a sheet easily.
struct RefusalCase {
    const char* name;
    std::string lpoptions;
    std::vector<std::string> options;
    std::string told;
    int long_page_lines = 3;
};

// Nothing is printed, and the even pages never go.
TEST_F(PrintE2E, AJobTheServerDoesNotPrintEndsTheRun) {
    const RefusalCase cases[] = {
        {"a queue that refuses jobs", "", {"-d", "closed"}, "\"closed\" is not accepting jobs"},
        {"the user's default destination refuses",
         "Default closed\n",
         {},
         "\"closed\" is not accepting jobs"},
        {"a job held by the user's lpoptions",
         "Dest pdf job-hold-until=indefinite\n",
         {},
         "is held by the server"},
        {"a page too long for any density", "", {}, "page 2 does not fit one sheet", 300},
        {"an unknown character set", "", {"--charset", "no-such-set"}, "unknown character set"},
        {"an unknown printer", "", {"-d", "nowhere"}, "nowhere: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for every case, even when empty, because the cases share one home directory: a
        // default printer or a hold set by one would otherwise act on the next.
        work_.write_file("home/.cups/lpoptions", c.lpoptions);
        const std::size_t before = server_.job_count();
        // The page of varying length is the second, which is why the message names page 2. Its 300
        // lines on an A4 sheet of about 11.7 inches would need more than 25 lines to the inch.
        const Finished run =
            print(document({"1\n", lines(c.long_page_lines, "long"), "3\n"}), c.options);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        // A run that fails must do so before the question, or the user would be asked to turn over
        // sheets that were never printed.
        EXPECT_EQ(run.err.find("Press Enter"), std::string::npos) << run.err;
        // A job sent by mistake would need a moment to reach the queue, so the count is not
        // compared at once.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(server_.job_count(), before);
        EXPECT_TRUE(temporary_files_gone());
    }
}

TEST_F(PrintE2E, TheUsersDestinationOptionWinsOverTheirDefault) {
    // This default alone makes a run fail, since that queue refuses jobs; two jobs can arrive only
    // if -d is followed instead.
    work_.write_file("home/.cups/lpoptions", "Default closed\n");
    const Finished run = print(document({"1\n", "2\n"}), {"-d", "pdf"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(printed(2).size(), 2u);
}

// No terminal, and a standard input at its end: nothing could answer the
// question between the passes, so nothing goes.
TEST_F(PrintE2E, WithNothingToAnswerNothingIsSent) {
    const Finished run = print(document({"1\n", "2\n"}), {}, "");
    EXPECT_EQ(run.status, 1);
    // The message must offer a command that prints one half, with the printer and the side already
    // filled in.
    EXPECT_NE(run.err.find("nothing was sent. One half at a time needs no answer: foliator "
                           "--print -d pdf --side odd "),
              std::string::npos)
        << run.err;
    std::this_thread::sleep_for(300ms);
    // No job has been sent in this test before, so the count must still be the one taken when the
    // fixture was built.
    EXPECT_EQ(server_.job_count(), calibration_jobs_);
    EXPECT_TRUE(temporary_files_gone());
}

TEST_F(PrintE2E, ASignalAtThePromptLeavesNoFilesCancelsNothingAndNamesTheRest) {
    // The program is started by hand because print() would answer the question and close the
    // input. Here the input stays open, so the program is still waiting when the signal comes.
    work_.write_file("doc.txt", document({"1\n", "2\n", "3\n"}));
    DetachedProgram program({"--print", (work_ / "doc.txt").string()}, environment());
    // The signal may go only once the question is out: by then the odd pages have been sent and
    // the even ones have not.
    ASSERT_TRUE(program.wait_for_error_text("Press Enter", 20s));
    // The private copies have no names, even while the program runs.
    EXPECT_TRUE(temporary_files_gone());
    program.send_signal(SIGINT);
    const Finished run = program.finish(5s);
    // A run ended by a signal reports 128 plus its number, as shells do; SIGINT is 2, so 130.
    EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
    EXPECT_NE(run.err.find("stopped; nothing sent is cancelled; the rest prints with: foliator "
                           "--print -d pdf --side even "),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(temporary_files_gone());
    const auto jobs = printed(1);
    ASSERT_EQ(jobs.size(), 1u);
    // Pages 1 and 3 still print after the signal, on two sheets, and page 2 never goes.
    EXPECT_EQ(reader_.sheet_count(jobs[0]), 2u);
}

// A server that is gone, and one that takes the connection and never
// answers: a clear error within a few seconds either way.
TEST_F(PrintE2E, NoServerOrADeafOneFailsWithinSeconds) {
    const std::string deaf_path = (work_ / "deaf.sock").string();
    const int deaf = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminator. The address starts out zeroed and the last byte is left alone, so
    // the path ends in a null.
    deaf_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(deaf, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing calls accept. The kernel completes the connection from the backlog, so the program
    // can connect and send, then waits for a reply that does not come.
    ASSERT_EQ(listen(deaf, 4), 0);
    struct Case {
        std::string server;
        std::vector<std::string> options;
        std::string told;
    } cases[] = {{(work_ / "none.sock").string(), {}, "cannot reach the print server"},
                 {deaf_path, {}, "did not answer within"},
                 {deaf_path, {"-d", "pdf"}, "did not answer within"}};
    work_.write_file("doc.txt", "1\f2\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        auto env = environment();
        // Entry 0 is CUPS_SERVER; the private directories stay as they are.
        env[0].second = c.server;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> arguments = {"--print"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back((work_ / "doc.txt").string());
        DetachedProgram program(arguments, env);
        program.close_input();
        const Finished run = program.finish(20s);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        // The limit of 20 seconds above only keeps a hung program from stalling the test; the
        // bound that counts is this one, and it includes the program's start.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_TRUE(temporary_files_gone());
    }
    close(deaf);
}

// A usage error ends with status 2, where a run that fails ends with 1. No fixture is needed, as
// the arguments are refused before any printing, and the file "a" need not exist.
TEST(PrintCommandLine, ABadArgumentIsAUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        const char* told;
    } cases[] = {
        {{"--print"}, "--print needs a file to print"},
        {{"--print", "a", "b"}, "extra operand 'b'"},
        {{"--print", "--bogus", "a"}, "unrecognized option '--bogus'"},
        {{"--print", "a", "-d"}, "option '-d' needs a printer name"},
        {{"--print", "-o", "=x", "a"}, "option '-o' needs NAME=VALUE, not '=x'"},
        {{"--print", "--charset=", "a"}, "option '--charset' needs a character set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        // The socket path does not exist, so a command line wrongly accepted could not reach a
        // real print server through it.
        DetachedProgram program(c.arguments, {{"CUPS_SERVER", "/nonexistent/cups.sock"}});
        program.close_input();
        const Finished run = program.finish(10s);
        EXPECT_EQ(run.status, 2);
        // The whole error output is compared, so an extra line or a second message fails the test
        // too.
        EXPECT_EQ(run.err, "foliator: " + std::string(c.told) +
                               "\nTry 'foliator --help' for more information.\n");
    }
}

} // namespace
} // namespace foliator::testing

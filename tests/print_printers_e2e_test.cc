// foliator --print on driverless printers as people meet them: ippeveprinter
// queues behind a private CUPS server, one-sided, two-sided, slow, failing
// and one that dies mid-job. Sheets are counted from the documents each
// printer kept and read back.
#include "support/detached_program.h"
#include "support/latin1_locale.h"
#include "support/private_print_server.h"
#include "support/program_binary.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

namespace foliator::testing {
namespace {

using namespace std::chrono_literals;

// These are the characters handed to the SheetReader: printable ASCII from '!' to '~' without the
// six in the filter, then some accented letters and signs in UTF-8. The space is not among them,
// which is why the expected texts below are compared without spaces.
const std::string alphabet = [] {
    std::string text;
    // The bound stops one short of the largest signed char: after '~' (126) the counter reaches
    // 127 and the loop ends. With 127 as the last value, a signed counter could not pass it.
    for (char c = '!'; c <= '~'; ++c)
        if (std::string_view("&'()*=").find(c) == std::string_view::npos) text += c;
    return text + "éüäöÄÖÜçÇñß°÷²½±µ«»£¥";
}();

// Pages joined by form feeds, page N showing "pageN".
std::vector<std::string> numbered(int count) {
    // Indexes start at 0 and page numbers at 1, so the odd pages sit at indexes 0, 2, 4 and the
    // even ones at 1, 3. No form feed is added here; document() puts them in.
    std::vector<std::string> pages;
    for (int i = 1; i <= count; ++i) pages.push_back("page" + std::to_string(i) + "\n");
    return pages;
}

// Form feeds go between pages and not after the last one: numbered(2) becomes "page1\n\fpage2\n".
// An empty list gives an empty text.
std::string document(const std::vector<std::string>& pages) {
    std::string text;
    for (std::size_t i = 0; i < pages.size(); ++i)
        text += pages[i] + (i + 1 < pages.size() ? "\f" : "");
    return text;
}

// Builds the expected sheets of one pass in the form SheetReader::sheets is compared with. For
// four pages, first 0 and step 2 give page1 and page3, while first 1 gives page2 and page4. The
// step must not be 0, or the loop would not end.
std::vector<std::string> shown(const std::vector<std::string>& pages, std::size_t first,
                               std::size_t step) {
    std::vector<std::string> out;
    for (std::size_t i = first; i < pages.size(); i += step)
        out.push_back(visible_characters(pages[i]));
    return out;
}

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// GoogleTest builds a new fixture for each test, so queues, kept documents and files do not carry
// over from one test to the next. Within one test they do add up over several runs.
class PrintersE2E : public ::testing::Test {
protected:
    PrintersE2E() {
        // The document itself is written directly into work_, outside tmp, so that tmp holds just
        // what a run puts under TMPDIR and temporary_files_gone() can ask for an empty directory.
        std::filesystem::create_directories(work_ / "tmp");
        std::filesystem::create_directories(work_ / "home/.cups");
    }

    // CUPS_SERVER turns the program's CUPS client to the private server instead of the machine's
    // own, and HOME keeps the user's own CUPS settings out of the run. A test that starts the
    // program without print() has to pass this too.
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"CUPS_SERVER", server_.socket()},
                {"TMPDIR", (work_ / "tmp").string()},
                {"HOME", (work_ / "home").string()}};
    }
    // The options go before the file, which stays the last argument: {"--side", "even"} gives
    // --print -d simplex --side even followed by the path of doc.txt. This only names the file, so
    // it must be written before the program starts.
    std::vector<std::string> arguments(const std::string& printer,
                                       std::vector<std::string> options) const {
        std::vector<std::string> args = {"--print", "-d", printer};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back((work_ / "doc.txt").string());
        return args;
    }
    // The answer is written ahead and the input then closed, so the default newline answers one
    // question and a second would meet the end of the input. Tests that must act while the program
    // runs start a DetachedProgram themselves.
    Finished print(const std::string& printer, const std::string& bytes,
                   std::vector<std::string> options = {}, const std::string& answer = "\n") {
        work_.write_file("doc.txt", bytes);
        DetachedProgram program(arguments(printer, std::move(options)), environment());
        program.write_input(answer);
        program.close_input();
        return program.finish(90s);
    }
    // is_empty throws if the directory itself is missing, so a run that removed tmp would fail the
    // test rather than pass as tidy.
    bool temporary_files_gone() const { return std::filesystem::is_empty(work_ / "tmp"); }

    PrivatePrintServer server_;
    // Members are initialised in the order they are declared, so server_ has to stay above the
    // reader that is built from it.
    SheetReader reader_{server_, alphabet};
    TempDir work_;
};

// One kind of printer and what a run on it must give: each case is a test
// of its own, so that the slow ones run side by side.
struct PrinterCase {
    const char* name;
    IppPrinterKind kind;
    bool two_sided_default = false; // the queue's own default, as lpadmin -o Duplex= sets it
    std::vector<std::string> options;
    // Indexes count from 0: {{0, 2, 4}, {1, 3}} means a first job with page1, page3 and page5 and
    // a second with page2 and page4. A two-sided job lists an entry for each printed side, so five
    // pages are five entries although they fit on three leaves.
    std::vector<std::vector<std::size_t>> jobs; // each job's sheets, by page index
    std::vector<std::string> sides;             // each job asked for
    // A piece of text that standard error must contain, typical of the way this kind of printer is
    // handled.
    const char* told;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PrinterCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const PrinterCase& c, std::ostream* out) { *out << c.name; }

class EachKindOfPrinter : public PrintersE2E, public ::testing::WithParamInterface<PrinterCase> {};

TEST_P(EachKindOfPrinter, GetsItsPagesOnTheRightSheets) {
    const PrinterCase& c = GetParam();
    IppPrinter& printer = server_.add_ipp_printer("printer", c.kind);
    if (c.two_sided_default) {
        ASSERT_EQ(server_.command({"lpadmin", "-p", "printer", "-o", "Duplex=DuplexNoTumble"}), 0);
    }
    // An odd number of pages makes the two passes differ in length, three sheets and then two, so
    // passes that were swapped would show.
    const std::vector<std::string> pages = numbered(5);
    const Finished run = print("printer", document(pages), c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holds(run.err, c.told)) << run.err;
    EXPECT_FALSE(holds(run.err, "counted")) << run.err;
    const auto documents = printer.documents(c.jobs.size());
    // This has to be an ASSERT, because the loop below indexes documents by job.
    ASSERT_EQ(documents.size(), c.jobs.size());
    for (std::size_t i = 0; i < c.jobs.size(); ++i) {
        std::vector<std::string> sheets;
        for (std::size_t page : c.jobs[i]) sheets.push_back(visible_characters(pages[page]));
        EXPECT_EQ(reader_.sheet_count(documents[i]), sheets.size()) << i;
        EXPECT_EQ(reader_.sheets(documents[i]), sheets) << i;
    }
    // The two-pass case runs on a queue whose default is Duplex, yet both its jobs must ask for
    // one-sided: the program has to state the sides rather than leave them to the queue.
    EXPECT_EQ(printer.sides(), c.sides);
    EXPECT_TRUE(temporary_files_gone());
}

const IppPrinterKind one_sided{};
const IppPrinterKind two_sided{
    .two_sided = true, .pages_per_minute = 0, .command = {}, .followed_by_server = false};
// Forty pages a minute is 1.5 seconds a page, so the three odd sheets take about 4.5 seconds and
// the run has to follow a job that is still printing.
const IppPrinterKind slow{
    .two_sided = false, .pages_per_minute = 40, .command = {}, .followed_by_server = true};

// The lambda makes each case's name the end of its test name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Printers, EachKindOfPrinter,
    ::testing::Values(PrinterCase{"one_sided",
                                  one_sided,
                                  false,
                                  {},
                                  {{0, 2, 4}, {1, 3}},
                                  {"one-sided", "one-sided"},
                                  "Press Enter to print the even pages (2 sheets)"},
                      PrinterCase{"two_sided",
                                  two_sided,
                                  true,
                                  {},
                                  {{0, 1, 2, 3, 4}},
                                  {"two-sided-long-edge"},
                                  "printer prints both sides itself: one job, two-sided"},
                      PrinterCase{"two_sided_in_two_passes",
                                  two_sided,
                                  true,
                                  {"--manual"},
                                  {{0, 2, 4}, {1, 3}},
                                  {"one-sided", "one-sided"},
                                  "Turn the stack over"},
                      PrinterCase{"slow",
                                  slow,
                                  false,
                                  {},
                                  {{0, 2, 4}, {1, 3}},
                                  {"one-sided", "one-sided"},
                                  "odd pages: job "}),
    [](const ::testing::TestParamInfo<PrinterCase>& info) { return info.param.name; });

// q at the question stops with the command that prints the rest, and that
// command prints the even pages on the backs.
TEST_F(PrintersE2E, QStopsAndTheCommandItNamesFinishesTheJob) {
    IppPrinter& simplex = server_.add_ipp_printer("simplex", {});
    const std::vector<std::string> pages = numbered(4);
    const Finished stopped = print("simplex", document(pages), {}, "q\n");
    EXPECT_EQ(stopped.status, 1) << stopped.err;
    const std::string path = (work_ / "doc.txt").string();
    // The command expected is what arguments() builds for {"--side", "even"}, and the second run
    // below uses just those arguments.
    EXPECT_TRUE(holds(stopped.err, "the rest prints with: foliator --print -d simplex --side "
                                   "even " +
                                       path))
        << stopped.err;
    EXPECT_EQ(simplex.documents(1).size(), 1u);

    // One half needs no turning of the stack, so the input is left empty: a question asked here
    // would get no Enter.
    const Finished rest = print("simplex", document(pages), {"--side", "even"}, "");
    ASSERT_EQ(rest.status, 0) << rest.err;
    // The printer keeps the documents of both runs, so index 0 is the odd pages from the stopped
    // run and index 1 the even pages of this one.
    const auto documents = simplex.documents(2);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(reader_.sheets(documents[1]), shown(pages, 1, 2));
    EXPECT_EQ(simplex.sides(), (std::vector<std::string>{"one-sided", "one-sided"}));
}

TEST_F(PrintersE2E, APrinterThatFailsEveryJobEndsTheRunInPlainWords) {
    server_.add_ipp_printer("failing", {.two_sided = false,
                                        .pages_per_minute = 10,
                                        .command = "/bin/false",
                                        .followed_by_server = true});
    const Finished run = print("failing", document(numbered(3)));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(holds(run.err, " can no longer print: ")) << run.err;
    // The text checked stops after the queue's name, since the run may fail at either job and the
    // pages left differ.
    EXPECT_TRUE(holds(run.err, "the rest prints with: foliator --print -d failing ")) << run.err;
    EXPECT_FALSE(holds(run.err, "job-canceled")) << run.err;
    // The server may call the first job printed before it learns that the
    // printer dropped it; the run then fails at the second, after the
    // question, and never asks it after a failure.
    const std::size_t failure = run.err.find(" can no longer print: ");
    const std::size_t question = run.err.find("Press Enter");
    if (question == std::string::npos) {
        EXPECT_TRUE(holds(run.err, "odd pages: job ")) << run.err;
    } else {
        const std::size_t printed = run.err.find(", printed.");
        EXPECT_LT(printed, question) << run.err;
        // Checks that the last job named before ", printed." is the odd one. The shorter text is
        // found inside the longer, 4 characters on, the length of "odd ". With "odd pages: job "
        // at 20 both sides give 24; an "even pages: job " at 60 in between would make the left
        // side 65. If neither is found, the sum wraps round to 3 and still differs from npos.
        EXPECT_EQ(run.err.rfind("pages: job ", printed),
                  run.err.rfind("odd pages: job ", printed) + 4)
            << run.err;
        EXPECT_LT(question, failure) << run.err;
        // The same comparison for the job that failed, which must be the even one: "even " is 5
        // characters long.
        EXPECT_EQ(run.err.rfind("pages: job ", failure),
                  run.err.rfind("even pages: job ", failure) + 5)
            << run.err;
    }
}

TEST_F(PrintersE2E, RawOnADriverlessPrinterIsRefusedBeforeAnythingGoes) {
    IppPrinter& simplex = server_.add_ipp_printer("simplex", {});
    const Finished run = print("simplex", document(numbered(2)), {"--raw"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(holds(run.err, "simplex: the printer takes no plain text")) << run.err;
    // There is no event to wait for when nothing should come, so a job sent by mistake gets 300 ms
    // to arrive before the printer is looked at.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(simplex.documents(0, 0ms).empty());
}

// A printer that loses power mid-job is waited on, told in one line, and the
// run goes on once it is back.
TEST_F(PrintersE2E, APrinterKilledMidJobIsWaitedOnUntilItIsBack) {
    IppPrinter& dying = server_.add_ipp_printer(
        "dying",
        {.two_sided = false, .pages_per_minute = 12, .command = {}, .followed_by_server = true});
    const std::vector<std::string> pages = numbered(4);
    work_.write_file("doc.txt", document(pages));
    DetachedProgram program(arguments("dying", {}), environment());
    // Standard input is a pipe here, so the Enter can be written long before the question is asked
    // and still answers it. On a terminal an early Enter must not count, as the last test shows.
    program.write_input("\n");
    program.close_input();
    // Its two sheets take ten seconds: it dies in the middle of them.
    ASSERT_TRUE(program.wait_for_error_text("odd pages: job ", 20s));
    std::this_thread::sleep_for(3s);
    dying.kill_now();
    ASSERT_TRUE(program.wait_for_error_text("waiting: the printer does not answer", 20s));
    // The printer comes back only after the program has reported the outage. Started sooner, it
    // might answer again before the program noticed anything.
    dying.start();
    // CUPS' backend tries the printer again within half a minute or so.
    const Finished run = program.finish(75s);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holds(run.err, "`cancel ")) << run.err;
    // The odd pages went again in full to the printer that came back.
    const auto documents = dying.documents(2);
    // The interrupted attempt may have left a document of its own, so the jobs are counted from
    // the end: with three kept, index 1 must be the odd pages and index 2 the even ones.
    ASSERT_GE(documents.size(), 2u);
    EXPECT_EQ(reader_.sheets(documents[documents.size() - 2]), shown(pages, 0, 2));
    EXPECT_EQ(reader_.sheets(documents.back()), shown(pages, 1, 2));
}

// A server that stops answering for a while, or restarts, keeps the job:
// the run waits for it and goes on. Each is a test of its own: a restarted
// server takes its time to start its jobs again.
struct ServerInterruption {
    const char* name;
    std::function<void(PrivatePrintServer&)> interrupt;
    // A restarted CUPS may leave the job pending a long while before it
    // starts it again: then the run must still be following it, not ended.
    bool prints_in_the_test = true;
};

void PrintTo(const ServerInterruption& c, std::ostream* out) { *out << c.name; }

class AServerThatGoesAway : public PrintersE2E,
                            public ::testing::WithParamInterface<ServerInterruption> {};

TEST_P(AServerThatGoesAway, IsWaitedOnAndTheJobPrints) {
    IppPrinter& slow = server_.add_ipp_printer(
        "slow",
        {.two_sided = false, .pages_per_minute = 30, .command = {}, .followed_by_server = true});
    const std::vector<std::string> pages = numbered(4);
    work_.write_file("doc.txt", document(pages));
    // With one half there is a single job and no question, so the input can be closed at once.
    DetachedProgram program(arguments("slow", {"--side", "odd"}), environment());
    program.close_input();
    ASSERT_TRUE(program.wait_for_error_text("odd pages: job ", 30s));
    // Two odd sheets at 30 pages a minute take about four seconds, so the interruption falls while
    // the job is under way.
    GetParam().interrupt(server_);
    if (!GetParam().prints_in_the_test) {
        std::this_thread::sleep_for(15s);
        program.send_signal(SIGINT);
        const Finished run = program.finish(20s);
        // The job may have finished within the 15 seconds, which gives status 0, or the program
        // was still following it and SIGINT ended it with 130. A failure of its own, status 1, is
        // not accepted.
        EXPECT_TRUE(run.status == 0 || run.status == 128 + SIGINT) << run.err;
        EXPECT_TRUE(holds(run.err, "waiting: the print server does not answer")) << run.err;
        if (run.status != 0) {
            EXPECT_TRUE(holds(run.err, "foliator: stopped; nothing sent is cancelled")) << run.err;
        }
        // Whether the pages came out is left open in this case, so the printer's documents are not
        // looked at.
        return;
    }
    const Finished run = program.finish(90s);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holds(run.err, "waiting: the print server does not answer")) << run.err;
    const auto documents = slow.documents(1);
    // back() on an empty vector is undefined, so the test must stop here if nothing arrived.
    ASSERT_FALSE(documents.empty());
    EXPECT_EQ(reader_.sheets(documents.back()), shown(pages, 0, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, AServerThatGoesAway,
    ::testing::Values(ServerInterruption{"stopped_for_7_seconds",
                                         [](PrivatePrintServer& server) { server.pause_for(7s); }},
                      ServerInterruption{"restarted",
                                         [](PrivatePrintServer& server) { server.restart(2s); },
                                         false}),
    [](const ::testing::TestParamInfo<ServerInterruption>& info) { return info.param.name; });

// The words a queue's or printer's state carries reach the terminal as text.
TEST_F(PrintersE2E, ThePrintersWordsCannotControlTheTerminal) {
    // The first sequence, ended by BEL, would set a terminal's window title, and the second would
    // turn the text red.
    const std::string hostile = "\033]0;TITLE\007\033[31mRED";
    // No printer is added in this test: the queue named paused is already on the server. The text
    // after -r becomes its state reason, and a disabled queue still accepts jobs but holds them,
    // so the program waits until it is signalled.
    ASSERT_EQ(server_.command({"cupsdisable", "-r", hostile, "paused"}), 0);
    work_.write_file("doc.txt", document(numbered(2)));
    DetachedProgram program(arguments("paused", {}), environment());
    program.write_input("\n");
    program.close_input();
    ASSERT_TRUE(program.wait_for_error_text("waiting: the printer's queue is stopped", 20s));
    program.send_signal(SIGINT);
    const Finished run = program.finish(10s);
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(run.err.find('\033'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\007'), std::string::npos) << run.err;
    // Both control characters must arrive spelled out, ESC as \E and BEL as \a, with the rest of
    // the words unchanged.
    EXPECT_TRUE(holds(run.err, "\\E]0;TITLE\\a\\E[31mRED")) << run.err;
    EXPECT_TRUE(holds(run.err, "nothing sent is cancelled; once it is out, the rest prints with: "
                               "foliator --print -d paused --side even "))
        << run.err;
}

struct KillCase {
    const char* name;
    // Text on standard error that marks the moment to send the signal.
    const char* waits_for;
    int signal;
};

// Nothing of the document is left behind, whatever ends the run.
TEST_F(PrintersE2E, NoCopyOfTheDocumentOutlivesTheProgram) {
    server_.add_ipp_printer("simplex", {});
    const KillCase cases[] = {
        {"SIGKILL at the question", "Press Enter", SIGKILL},
        {"SIGTERM at the question", "Press Enter", SIGTERM},
        {"SIGKILL while the odd pages print", "odd pages: job ", SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        work_.write_file("doc.txt", document(numbered(3)));
        // The input is left open and unanswered, so the program stays at the question until the
        // signal comes.
        DetachedProgram program(arguments("simplex", {}), environment());
        ASSERT_TRUE(program.wait_for_error_text(c.waits_for, 60s));
        program.send_signal(c.signal);
        // The program must have ended before the directory is checked, or files it still holds
        // could be counted.
        program.finish(10s);
        // SIGKILL cannot be caught, so no clean-up of the program runs after it. The directory can
        // be empty only if no copy had a name there when the signal came.
        EXPECT_TRUE(temporary_files_gone());
    }
}

TEST_F(PrintersE2E, StandardInputIsTheDocumentAndThenCannotAnswer) {
    IppPrinter& simplex = server_.add_ipp_printer("simplex", {});
    const std::vector<std::string> pages = numbered(3);
    for (const bool one_half : {true, false}) {
        SCOPED_TRACE(one_half ? "one half" : "both halves");
        // The arguments are put together by hand because "-" takes the place that arguments()
        // gives to doc.txt.
        std::vector<std::string> args = {"--print", "-d", "simplex"};
        if (one_half) args.insert(args.end(), {"--side", "odd"});
        args.push_back("-");
        DetachedProgram program(args, environment());
        program.write_input(document(pages));
        program.close_input();
        const Finished run = program.finish(30s);
        if (one_half) {
            ASSERT_EQ(run.status, 0) << run.err;
            const auto documents = simplex.documents(1);
            ASSERT_EQ(documents.size(), 1u);
            EXPECT_EQ(reader_.sheets(documents[0]), shown(pages, 0, 2));
        } else {
            // The document uses up standard input, so nobody could answer the question between the
            // halves. The run must be refused before the odd pages go, and point to printing a
            // named file one side at a time.
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(holds(run.err, "nothing was sent")) << run.err;
            EXPECT_TRUE(holds(run.err, "--side odd FILE")) << run.err;
        }
    }
}

TEST_F(PrintersE2E, TextInTheLocalesOneByteSetIsReadInIt) {
    if (latin1_locale_path().empty()) GTEST_SKIP() << "no localedef to build a Latin-1 locale";
    IppPrinter& simplex = server_.add_ipp_printer("simplex", {});
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the b and e of "ber" would become part of \xFC. The form feed makes this two pages, one for
    // each job.
    work_.write_file("doc.txt", "caf\xE9 \xFC"
                                "ber\n\f\xC4\xD6\xDC \xB0\n");
    auto env = environment();
    for (const std::string& entry : latin1_environment()) {
        // Entries have the form NAME=value and are cut at the first equals sign, so a value may
        // contain others.
        const auto equals = entry.find('=');
        env.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
    DetachedProgram program(arguments("simplex", {}), env);
    program.write_input("\n");
    program.close_input();
    const Finished run = program.finish(30s);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holds(run.err, "read as ISO-8859-1, sent as UTF-8 (--charset names another set)"))
        << run.err;
    const auto documents = simplex.documents(2);
    ASSERT_EQ(documents.size(), 2u);
    // The expected text is UTF-8 although the file was Latin-1, and the space between the words is
    // missing because only visible characters are compared.
    EXPECT_EQ(reader_.sheets(documents[0]), std::vector<std::string>{"caféüber"});
    EXPECT_EQ(reader_.sheets(documents[1]), std::vector<std::string>{"ÄÖÜ°"});
}

// On a terminal, an Enter typed while the odd pages print does not answer
// the question that comes after them.
TEST_F(PrintersE2E, AnEnterTypedEarlyDoesNotAnswerTheQuestion) {
    IppPrinter& slow = server_.add_ipp_printer(
        "slow",
        {.two_sided = false, .pages_per_minute = 30, .command = {}, .followed_by_server = true});
    work_.write_file("doc.txt", document(numbered(4)));
    std::vector<std::string> env;
    for (const auto& [name, value] : environment()) env.push_back(name + "=" + value);
    PtyOptions options;
    options.path = program_binary();
    options.args = arguments("slow", {});
    options.extra_env = env;
    PtyProgram program(options);
    // The early Enter must fall while the odd pages print, so the test waits for the progress text
    // first.
    ASSERT_TRUE(program.wait_for(
        [](const PtyProgram& p) { return p.output().find(", printing (") != std::string::npos; },
        20s));
    program.send(keys::enter);
    ASSERT_TRUE(program.wait_for(
        [](const PtyProgram& p) { return p.output().find("Press Enter") != std::string::npos; },
        30s));
    // An Enter wrongly kept would send the even pages right after the question. These 1.5 seconds
    // give such a job time to arrive, and then there must still be one document.
    program.settle(1500ms);
    EXPECT_EQ(slow.documents(0, 0ms).size(), 1u) << program.output();
    program.send(keys::enter);
    ASSERT_EQ(program.wait_exit(30s), 0) << program.output();
    EXPECT_EQ(slow.documents(2).size(), 2u);
}

} // namespace
} // namespace foliator::testing

/*
 * Runs print_two_sided on small documents against a scripted print server, a scripted person and a
 * simple page splitter. The fixture's print writes the document to a temporary directory and
 * passes the request on; the fake server then keeps the bytes and options of each job, and the
 * fake person supplies the answers between the halves. Both fakes write to one list of events,
 * which shows the order of jobs and questions. The tests check that list, the jobs, the text shown
 * and the exit status, including the command offered for finishing an interrupted print.
 */
#include "app/two_sided_print.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <sstream>

namespace foliator {
namespace {

using testing::TempDir;
using State = JobStatus::State;

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Truncating matters because the cases of a loop rewrite the same path. The stream closes on
// return, so the whole text is in the file before the program opens it.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The bytes are those the file held when the job was submitted, so later changes to that file do
// not show here.
struct SentJob {
    std::string title;
    PrintOptions options;
    std::string bytes;
    bool raw = false;
};

// The job's own reasons and the printer's are separate lists: "printer-stopped" goes in the second
// argument, "media-empty-error" in the fourth.
JobStatus reported(State state, std::vector<std::string> reasons = {}, std::string message = {},
                   std::vector<std::string> printer_reasons = {}) {
    JobStatus status;
    status.state = state;
    status.reasons = std::move(reasons);
    status.message = std::move(message);
    status.printer_reasons = std::move(printer_reasons);
    return status;
}

// A server that keeps what it is sent and answers each job's status from a
// script, then with its last answer for ever (completed when there is none).
class FakeServer : public PrintService {
public:
    // The tests name no printer, so the event reads "find " with nothing after it, while messages
    // and commands say "office". The queue's defaults are appended after the options of the
    // request.
    PrintDestination find_destination(const std::string& name,
                                      const PrintOptions& options) override {
        events.push_back("find " + name);
        PrintDestination destination;
        destination.name = name.empty() ? "office" : name;
        destination.media = "iso_a4_210x297mm";
        destination.media_name = "A4";
        destination.area = SheetArea{595, 842, 12, 12, 12, 12};
        destination.options = options;
        for (const auto& option : queue_options) destination.options.push_back(option);
        destination.prints_both_sides = both_sides;
        return destination;
    }
    int submit(const PrintDestination&, const std::string& title, const PrintOptions& options,
               const std::string& path, bool raw) override {
        jobs.push_back(SentJob{title, options, read_file(path), raw});
        events.push_back("job " + std::to_string(jobs.size()));
        // Numbers follow the count of jobs kept, so the first is 41 and the second 42, and they
        // start again once jobs is emptied or the server replaced.
        return static_cast<int>(jobs.size()) + 40;
    }
    JobStatus job_status(const PrintDestination&, int job) override {
        // A job without a script gets an empty one here and so counts as completed at the first
        // question.
        auto& script = statuses[job];
        if (script.empty()) return reported(State::completed);
        JobStatus status = script.front();
        // A last answer other than completed stays in the script and is repeated. With
        // {processing, cancelled} the first call gives processing and all later ones cancelled.
        if (script.size() > 1 || status.state == State::completed) script.pop_front();
        return status;
    }
    // No value means the printer's abilities are unknown, which does not hold a raw job back;
    // false does.
    std::optional<bool> takes_plain_text(const PrintDestination&) override { return takes_text; }

    std::vector<SentJob> jobs;
    std::vector<std::string> events;
    std::map<int, std::deque<JobStatus>> statuses;
    PrintOptions queue_options; // as the user's lpoptions give them
    bool both_sides = false;
    std::optional<bool> takes_text;
};

class FakePerson : public OperatorConsole {
public:
    explicit FakePerson(std::vector<std::string>& events) : events_(events) {}
    void tell(const std::string& text) override {
        told += text;
        events_.push_back("tell");
    }
    // Notes and status lines leave no event, so the order checked does not depend on how often a
    // waiting job is reported.
    void note(const std::string& line) override { notes += line + "\n"; }
    void status(const std::string& line, const std::string&) override { statuses += line + "\n"; }
    bool can_answer(bool input_is_document) override { return answerable && !input_is_document; }
    void discard_typed() override { events_.push_back("discard"); }
    // An empty string is a plain Enter; no value is the end of the input. Once the script has run
    // out, each further question meets that end.
    std::optional<std::string> read_line() override {
        events_.push_back("answer");
        if (answers.empty()) return std::nullopt;
        std::string line = answers.front();
        answers.pop_front();
        return line;
    }

    std::string told;
    std::string notes;
    std::string statuses;
    // One Enter is enough for a single question. Answers are used up, so a test that prints again
    // with a question has to fill them again.
    std::deque<std::string> answers{""};
    bool answerable = true;

private:
    // Refers to the server's own list, so that what the person sees and does is ordered among the
    // jobs.
    std::vector<std::string>& events_;
};

// The split as the program's router makes it: odd pages to one file, even to
// the other, each with the form feed that ends it.
SplitOutcome model_split(const std::string& input, const std::string& odd,
                         const std::string& even) {
    std::string pages[2];
    std::size_t page = 0;
    for (char byte : read_file(input)) {
        // The byte is stored before the page advances, so a form feed stays with the page it ends.
        // "one\ftwo\fthree\n" gives "one\fthree\n" and "two\f"; text after the last form feed is
        // kept without one.
        pages[page % 2] += byte;
        if (byte == '\f') ++page;
    }
    // Both files are written even when a half is empty, as the even one is for a single page.
    write_file(odd, pages[0]);
    write_file(even, pages[1]);
    return {};
}

// Pages "1\f2\f...", each holding its number.
std::string numbered_pages(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + "\f";
    return text;
}

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class TwoSidedPrintTest : public ::testing::Test {
protected:
    // The request is taken by value, so setting its file here leaves the test's own copy ready for
    // another print. The splitter is read from the fixture at each call, which lets a test replace
    // it first.
    int print(const std::string& bytes, PrintRequest request = {},
              const std::string& name = "doc.txt") {
        write_file((dir / name).string(), bytes);
        request.file = (dir / name).string();
        PrintServices services{server,      person, split, nullptr, std::chrono::milliseconds(1),
                               std::nullopt};
        return print_two_sided(request, services);
    }
    std::string file() const { return (dir / "doc.txt").string(); }

    TempDir dir;
    FakeServer server;
    // Must come after server, whose events it refers to. Assigning FakeServer{} to server replaces
    // the contents of the same object, so the reference stays good and sees the emptied list.
    FakePerson person{server.events};
    SplitIntoFiles split = model_split;
};

// Three pages need two sheets, with page 3 alone on the second. The even half has one page, so the
// sheet of page 3 must leave the stack before the rest goes back in.
TEST_F(TwoSidedPrintTest, OddPagesThenTheStackThenEvenPages) {
    PrintRequest request;
    request.options = {{"media", "A4"}};
    ASSERT_EQ(print("one\ftwo\fthree\n", request), 0) << person.notes;
    // Keys typed while the odd pages printed are dropped before the question.
    EXPECT_EQ(server.events,
              (std::vector<std::string>{"find ", "job 1", "discard", "tell", "answer", "job 2"}));
    ASSERT_EQ(server.jobs.size(), 2u);
    EXPECT_EQ(server.jobs[0].bytes, "one\fthree\n");
    EXPECT_EQ(server.jobs[1].bytes, "two\f");
    EXPECT_EQ(server.jobs[0].title, "doc.txt (odd pages)");
    EXPECT_EQ(server.jobs[1].title, "doc.txt (even pages)");
    // The user's option comes first and the program's three follow; the comparison depends on that
    // order. Both halves must go with equal options, or fronts and backs would be set differently.
    const PrintOptions sent{{"media", "A4"}, {"sides", "one-sided"}, {"lpi", "6"}, {"cpi", "10"}};
    EXPECT_EQ(server.jobs[0].options, sent);
    EXPECT_EQ(server.jobs[1].options, sent);
    // The question names the printer, the sheets, the last sheet and the turn.
    for (const char* part :
         {"The odd pages are printed on office: 2 sheets.",
          "Take the top sheet (page 3, which has no back) off the printed stack.",
          "Turn the stack over", "page 1 on top, the tops of the pages in first",
          "| page 3       |", "Press Enter to print the even pages (1 sheet), or q"})
        EXPECT_TRUE(holds(person.told, part)) << part << "\n" << person.told;
    EXPECT_TRUE(holds(person.notes, "odd pages: job 41 on office, 2 sheets")) << person.notes;
    EXPECT_TRUE(holds(person.notes, "even pages: job 42 on office, 1 sheet")) << person.notes;
}

TEST_F(TwoSidedPrintTest, TheAnswerDecidesWhetherTheEvenPagesGo) {
    // An answer that is neither consent nor refusal leads to another question: "what" is followed
    // by Enter and both jobs go. A refusal or the end of the input gives status 1, although the
    // odd pages have been printed by then.
    const struct {
        std::deque<std::string> answers;
        std::size_t jobs;
        int status;
        const char* told; // in the notes
    } cases[] = {
        {{""}, 2, 0, "even pages: job 42, printed."},
        {{"q"}, 1, 1, "stopped; the even pages are not sent; the rest prints with: "},
        {{"No"}, 1, 1, "the rest prints with: foliator --print -d office --side even "},
        {{"what", ""}, 2, 0, "even pages: job 42, printed."},
        {{}, 1, 1, "no answer (the input ended)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        server = FakeServer{};
        person.notes.clear();
        person.answers = c.answers;
        EXPECT_EQ(print("1\f2\f3\f4"), c.status);
        EXPECT_EQ(server.jobs.size(), c.jobs);
        EXPECT_TRUE(holds(person.notes, c.told)) << person.notes;
        // With the odd half printed, the command for the rest must ask for the even side and end
        // with the file.
        if (c.jobs == 1) {
            EXPECT_TRUE(holds(person.notes, "--side even " + file())) << person.notes;
        }
    }
}

TEST_F(TwoSidedPrintTest, EveryJobIsOneSidedUnlessTheUserSaysOtherwise) {
    const struct {
        const char* name;
        PrintOptions given;
        PrintOptions queue;
        const char* sides;
    } cases[] = {
        {"nothing said", {}, {}, "one-sided"},
        {"a two-sided default of the user's lpoptions",
         {},
         {{"sides", "two-sided-long-edge"}, {"Duplex", "DuplexNoTumble"}},
         "one-sided"},
        {"the user's own -o", {{"sides", "two-sided-short-edge"}}, {}, "two-sided-short-edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer{};
        server.queue_options = c.queue;
        person.answers = {""};
        PrintRequest request;
        request.options = c.given;
        ASSERT_EQ(print("1\f2", request), 0) << person.notes;
        for (const SentJob& job : server.jobs) {
            // Gathers both spellings, so a leftover Duplex default fails the test just as a second
            // sides entry would.
            PrintOptions sides;
            for (const auto& option : job.options)
                if (option.first == "sides" || option.first == "Duplex") sides.push_back(option);
            EXPECT_EQ(sides, (PrintOptions{{"sides", c.sides}}));
        }
    }
}

TEST_F(TwoSidedPrintTest, APrinterThatPrintsBothSidesGetsOneJobUnlessManual) {
    server.both_sides = true;
    ASSERT_EQ(print("1\f2\f3"), 0) << person.notes;
    ASSERT_EQ(server.jobs.size(), 1u);
    // The document goes out undivided: page 3 still has no form feed, just as it was written.
    EXPECT_EQ(server.jobs[0].bytes, "1\f2\f3");
    EXPECT_TRUE(holds(person.notes, "office prints both sides itself: one job, two-sided"));
    EXPECT_TRUE(holds(person.notes, "both sides: job 41 on office, 2 sheets")) << person.notes;
    // The request carries no options of its own, so the program's sides entry is the first.
    EXPECT_EQ(server.jobs[0].options[0],
              (std::pair<std::string, std::string>{"sides", "two-sided-long-edge"}));
    EXPECT_TRUE(person.told.empty());

    // Emptying the jobs keeps both_sides set, so the second print shows that manual alone brings
    // back the two halves.
    server.jobs.clear();
    person.answers = {""};
    PrintRequest manual;
    manual.manual = true;
    ASSERT_EQ(print("1\f2\f3", manual), 0);
    ASSERT_EQ(server.jobs.size(), 2u);
    EXPECT_EQ(server.jobs[0].options[0],
              (std::pair<std::string, std::string>{"sides", "one-sided"}));
}

TEST_F(TwoSidedPrintTest, OneHalfOrSomePagesPrintWithoutAQuestion) {
    const struct {
        const char* name;
        PrintSide side;
        // Odd and even go by a page's place among the chosen pages, not by its number. From {1, 2}
        // and {4, 5} the choice is 1, 2, 4, 5, whose second and fourth are pages 2 and 5. From
        // page 4 on, page 4 is a front and page 5 its back. Both ends of a span are included.
        std::vector<PageSpan> pages;
        std::vector<std::string> jobs;
    } cases[] = {
        {"the odd half", PrintSide::odd, {}, {"1\f3\f5\f"}},
        {"the even half", PrintSide::even, {}, {"2\f4\f"}},
        {"pages from a jam on", PrintSide::both, {{4, UINT64_MAX}}, {"4\f", "5\f"}},
        {"a list", PrintSide::even, {{1, 2}, {4, 5}}, {"2\f5\f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer{};
        person.told.clear();
        person.answers = {""};
        PrintRequest request;
        request.side = c.side;
        request.pages = c.pages;
        ASSERT_EQ(print(numbered_pages(5), request), 0) << person.notes;
        std::vector<std::string> sent;
        for (const auto& job : server.jobs) sent.push_back(job.bytes);
        EXPECT_EQ(sent, c.jobs);
        // A question belongs between two halves, so a request for one side must print without
        // asking.
        EXPECT_EQ(person.told.empty(), c.side != PrintSide::both);
    }
}

TEST_F(TwoSidedPrintTest, RoundsOfSheetsTakeTurnsAndAskEachTime) {
    PrintRequest request;
    // Two sheets carry four pages, so ten pages make the rounds 1-4, 5-8 and 9-10: six jobs, with
    // one question in each round.
    request.sheets_per_round = 2;
    person.answers = {"", "", ""};
    ASSERT_EQ(print(numbered_pages(10), request), 0) << person.notes;
    std::vector<std::string> sent;
    for (const auto& job : server.jobs) sent.push_back(job.bytes);
    EXPECT_EQ(sent,
              (std::vector<std::string>{"1\f3\f", "2\f4\f", "5\f7\f", "6\f8\f", "9\f", "10\f"}));
    EXPECT_EQ(server.jobs[2].title, "doc.txt (odd pages (pages 5-8))");
    EXPECT_TRUE(holds(person.told, "page 5 on top")) << person.told;

    // A stop in the second round names both halves still to print.
    server = FakeServer{};
    person.notes.clear();
    // Enter finishes the first round and q stops the second after its odd half, which makes three
    // jobs. Left over are the evens of pages 5-8 and both sides from page 9 on, hence two
    // commands.
    person.answers = {"", "q"};
    EXPECT_EQ(print(numbered_pages(10), request), 1);
    EXPECT_EQ(server.jobs.size(), 3u);
    EXPECT_TRUE(holds(person.notes, "--side even --pages 5-8 --sheets-per-round 2 " + file() +
                                        ", then foliator --print -d office --pages 9- "
                                        "--sheets-per-round 2 " +
                                        file()))
        << person.notes;
}

TEST_F(TwoSidedPrintTest, APassOfMoreSheetsThanATrayHoldsAsksFirst) {
    // 503 pages need 252 sheets, the last with a blank back, which is just over the 250 that the
    // advice names for a round.
    const std::string pages = numbered_pages(503);
    person.answers = {"q"};
    EXPECT_EQ(print(pages), 1);
    EXPECT_TRUE(server.jobs.empty());
    EXPECT_TRUE(holds(person.told, "252 sheets go through office in one pass")) << person.told;
    EXPECT_TRUE(holds(person.notes, "--sheets-per-round 250")) << person.notes;

    // The first Enter accepts the long pass, the second comes after the stack has been turned.
    person.answers = {"", ""};
    EXPECT_EQ(print(pages), 0);
    EXPECT_EQ(server.jobs.size(), 2u);
}

TEST_F(TwoSidedPrintTest, WhereNoAnswerCanBeReadNothingIsSent) {
    // Odd pages sent now could not be followed by the question about the stack, so the print must
    // be refused before its first job.
    person.answerable = false;
    EXPECT_EQ(print("1\f2"), 1);
    EXPECT_TRUE(server.jobs.empty());
    EXPECT_TRUE(holds(person.notes, "nothing was sent. One half at a time needs no answer: "
                                    "foliator --print -d office --side odd " +
                                        file()))
        << person.notes;
    // One half, or one page, needs none.
    PrintRequest odd;
    odd.side = PrintSide::odd;
    EXPECT_EQ(print("1\f2", odd), 0);
    EXPECT_EQ(print("only\n"), 0);
    // The server is not replaced in this test, so the count also shows that the refused print
    // added nothing: one job comes from the odd half and one from the single page.
    EXPECT_EQ(server.jobs.size(), 2u);
}

TEST_F(TwoSidedPrintTest, AJobThatCanStillPrintIsWaitedOnInOneChangingLine) {
    // The last three cases share the processing state. The line shown is decided by the job's
    // message, then by the printer's reasons, and without either it just says printing.
    const struct {
        const char* name;
        std::deque<JobStatus> script;
        const char* line;
    } cases[] = {
        {"a server that restarts",
         {reported(State::unanswered, {}, "Service Unavailable"), reported(State::completed)},
         "waiting: the print server does not answer ('Service Unavailable') (since 0:00); "
         "Ctrl-C to stop, the job stays queued as job 41, `cancel 41` removes it"},
        {"a stopped queue",
         {reported(State::pending, {"printer-stopped"}, "paper jam"), reported(State::completed)},
         "waiting: the printer's queue is stopped ('paper jam')"},
        {"a printer that does not answer",
         {reported(State::processing, {}, "Unable to connect to printer"),
          reported(State::completed)},
         "waiting: the printer does not answer"},
        {"a printer out of paper",
         {reported(State::processing, {}, {}, {"media-empty-error"}), reported(State::completed)},
         "waiting: the printer is out of paper (since"},
        {"printing",
         {reported(State::processing), reported(State::completed)},
         "odd pages: job 41, printing (0:00)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer{};
        person.statuses.clear();
        person.answers = {""};
        // The script covers the odd job; the even one has none and completes at once.
        server.statuses[41] = c.script;
        EXPECT_EQ(print("1\f2"), 0) << person.notes;
        // Waiting must not send a job again: a delay still leaves exactly one job for each half.
        EXPECT_EQ(server.jobs.size(), 2u);
        EXPECT_TRUE(holds(person.statuses, c.line)) << person.statuses;
    }
}

TEST_F(TwoSidedPrintTest, AJobThatCanNoLongerPrintEndsWithTheCommandThatFinishes) {
    const struct {
        const char* name;
        int job; // 41 odd, 42 even
        JobStatus status;
        const char* told;
        // A cancelled or vanished odd job means nothing usable was printed, so the command covers
        // both sides. A held one can still come out, so just the even side remains, as it does
        // when the even job fails.
        const char* finish;
    } cases[] = {
        {"the odd job cancelled", 41, reported(State::cancelled, {"job-canceled-by-user"}),
         "odd pages: job 41 can no longer print: someone cancelled it",
         "; the rest prints with: foliator --print -d office "},
        {"the even job aborted", 42, reported(State::aborted, {"aborted-by-system"}),
         "even pages: job 42 can no longer print: the print server gave it up",
         "; the rest prints with: foliator --print -d office --side even "},
        {"the odd job gone", 41, reported(State::gone),
         "odd pages: job 41 can no longer print: the print server no longer has it",
         "; the rest prints with: foliator --print -d office "},
        {"the odd job held", 41, reported(State::held, {"job-hold-until-specified"}),
         "odd pages: job 41 is held by the server; it stays queued (`lp -i 41 -H resume` "
         "releases it, `cancel 41` removes it)",
         "; once it is out, the rest prints with: foliator --print -d office --side even "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer{};
        person.notes.clear();
        person.answers = {""};
        // The final state comes second, so the program first sees a job under way and then its
        // end, which the server repeats if asked again.
        server.statuses[c.job] = {reported(State::processing), c.status};
        EXPECT_EQ(print("1\f2\f3"), 1);
        // When the odd job fails, the even one must not be sent, as there is no complete stack to
        // print on.
        EXPECT_EQ(server.jobs.size(), c.job == 41 ? 1u : 2u);
        EXPECT_TRUE(holds(person.notes, std::string("foliator: ") + c.told)) << person.notes;
        // The path follows the expected text directly, so for a lost odd job this also shows that
        // no side is named.
        EXPECT_TRUE(holds(person.notes, c.finish + file())) << person.notes;
    }
}

TEST_F(TwoSidedPrintTest, TheFinishingCommandRepeatsTheOptionsAndQuotesNames) {
    PrintRequest request;
    request.options = {{"media", "Letter"}, {"page-top", "36"}};
    request.reverse = true;
    request.charset = "latin1";
    person.answers = {"q"};
    EXPECT_EQ(print("1\f2", request, "my doc.txt"), 1);
    // The command names the printer that was found, although the request gave none, and repeats
    // the user's options but not the sides, lpi and cpi the program adds. The space in the file
    // name makes the quotes necessary, or a shell would see two files.
    EXPECT_TRUE(holds(person.notes, "foliator --print -d office -o media=Letter -o page-top=36 "
                                    "--charset latin1 --reverse --side even '" +
                                        (dir / "my doc.txt").string() + "'"))
        << person.notes;
}

TEST_F(TwoSidedPrintTest, ReverseSendsTheEvenPagesLastFirstAndTheStackGoesBackAsItLies) {
    PrintRequest request;
    request.reverse = true;
    ASSERT_EQ(print("1\f2\f3\f4\f5", request), 0);
    ASSERT_EQ(server.jobs.size(), 2u);
    // The leading form feed is an empty page for the back of page 5. With it all three sheets go
    // through, backs in the order blank, 4, 2, so no sheet has to be taken off the stack.
    EXPECT_EQ(server.jobs[1].bytes, "\f4\f2\f");
    EXPECT_FALSE(holds(person.told, "Take the top sheet"));
    EXPECT_TRUE(holds(person.told, "as it lies, without turning it over:\npage 5 on top"))
        << person.told;
    EXPECT_TRUE(holds(person.notes, "even pages: job 42 on office, 3 sheets"));
}

TEST_F(TwoSidedPrintTest, RawSendsTheBytesWithoutFittingOrConversion) {
    PrintRequest request;
    request.raw = true;
    // Both parts would show any processing: 300 lines are more than a sheet holds, and a lone F8
    // byte is not valid UTF-8.
    const std::string bytes = std::string(300, '\n') + "\xF8\f2";
    ASSERT_EQ(print(bytes, request), 0);
    ASSERT_EQ(server.jobs.size(), 2u);
    EXPECT_TRUE(server.jobs[0].raw);
    EXPECT_EQ(server.jobs[0].bytes, std::string(300, '\n') + "\xF8\f");
    // No lpi or cpi is added, because nothing is fitted to the sheet; sides is still set.
    EXPECT_EQ(server.jobs[0].options, (PrintOptions{{"sides", "one-sided"}}));

    server = FakeServer{};
    // A definite no stops the print before any job, whereas the unknown answer above let the same
    // bytes through.
    server.takes_text = false;
    person.notes.clear();
    EXPECT_EQ(print(bytes, request), 1);
    EXPECT_TRUE(server.jobs.empty());
    EXPECT_TRUE(holds(person.notes, "office: the printer takes no plain text")) << person.notes;
}

TEST_F(TwoSidedPrintTest, OnePageIsOneJobAndSaysSo) {
    // A form feed at the end closes the page and does not open a second, so "only\f" is one page.
    // Without any form feed a long text may run over several sheets: at the 67 lines a sheet named
    // in the next test's message, 300 lines fill four (268 lines) and part of a fifth.
    const struct {
        const char* name;
        std::string bytes;
        const char* told;
    } cases[] = {
        {"one short page", "only\f", "one page: there are no even pages to print"},
        {"no form feed", "only\n",
         "doc.txt: no form feed, so one page, printed as it stands "
         "on 1 sheet"},
        {"no form feed and longer than a sheet", std::string(300, '\n'),
         "doc.txt: no form feed, so one page, printed as it stands on 5 sheets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer{};
        person.notes.clear();
        ASSERT_EQ(print(c.bytes), 0) << person.notes;
        ASSERT_EQ(server.jobs.size(), 1u);
        EXPECT_EQ(server.jobs[0].bytes, c.bytes);
        EXPECT_TRUE(person.told.empty());
        EXPECT_TRUE(holds(person.notes, c.told)) << person.notes;
    }
}

TEST_F(TwoSidedPrintTest, WhatCannotBePrintedSendsNothing) {
    // In a text with form feeds each page must fit one sheet, so 200 lines on page 2 are refused
    // even at 12 lines per inch, where a sheet takes 135. The whole print is dropped, although
    // page 1 would fit.
    const struct {
        const char* name;
        std::string bytes;
        SplitIntoFiles split;
        const char* told;
    } cases[] = {
        {"an empty file", "", model_split, "nothing to print"},
        {"a page too long", "1\f" + std::string(200, '\n'), model_split,
         "page 2 does not fit one sheet: it fills 200 lines at 12 lines and 20 characters per "
         "inch, and a sheet of A4 takes 135; nothing was printed. Pages of 67 lines fit: "
         "pr -F -l 67 "},
        {"a failing split", "1\f2",
         [](const std::string&, const std::string&, const std::string&) {
             // A status other than zero reports the failure, and its message must reach the user;
             // neither output file is written.
             return SplitOutcome{1, {"odd: Disk full"}};
         },
         "foliator: odd: Disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        person.notes.clear();
        split = c.split;
        EXPECT_EQ(print(c.bytes), 1);
        // The server is kept through all the cases, so a job sent by an earlier one would show
        // here too.
        EXPECT_TRUE(server.jobs.empty());
        EXPECT_TRUE(holds(person.notes, c.told)) << person.notes;
    }
}

} // namespace
} // namespace foliator

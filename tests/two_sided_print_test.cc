/*
 * Runs print_two_sided against a scripted print server and a scripted person, with real files in
 * temporary directories. A run writes doc.txt, splits it into odd and even pages, submits the odd
 * job and polls it until it completes, has the person turn the stack, and then submits the even
 * job. Server and person log to one shared event list, which lets a test check the order of steps
 * across both. The rest covers what ends a run early: a bad job state, a stall, no answer, or a
 * document that cannot be printed.
 */
#include "app/two_sided_print.h"

#include "platform/printing/print_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

namespace foliator {
namespace {

using testing::TempDir;

struct SentJob {
    std::string title;
    PrintOptions options;
    std::string bytes;
    bool raw = false;
};

// Arguments follow the field order of JobStatus, and the defaults let a case name just what
// matters to it: reported(completed, {}, {}, 5) is a finished job for which the server counted 5
// sheets.
JobStatus reported(JobStatus::State state, std::vector<std::string> reasons = {},
                   std::string message = {}, int sheets = 0,
                   std::vector<std::string> printer_reasons = {},
                   std::string printer_message = {}) {
    return JobStatus{state,  std::move(reasons),         std::move(message),
                     sheets, std::move(printer_reasons), std::move(printer_message)};
}

// A server that keeps what it is sent and answers each job's status from a
// script, then with its last answer for ever (completed when there is none).
class FakeServer : public PrintService {
public:
    PrintDestination find_destination(const std::string& name,
                                      const PrintOptions& options) override {
        // Logs the name as it was asked for, before the default is put in, so a request without a
        // printer shows as "find " with nothing after it.
        events.push_back("find " + name);
        PrintDestination destination;
        destination.name = name.empty() ? "office" : name;
        destination.media = "iso_a4_210x297mm";
        destination.area = SheetArea{595, 842, 12, 12, 12, 12};
        destination.options = options;
        return destination;
    }
    int submit(const PrintDestination&, const std::string& title, const PrintOptions& options,
               const std::string& path, bool raw) override {
        // The file is read at submission, so the checks made after the run do not depend on it
        // still being there.
        jobs.push_back(SentJob{title, options, read_whole_file(path), raw});
        events.push_back("job " + std::to_string(jobs.size()));
        // The job is already in the list here, so the first gets number 41 and the second 42.
        // Tests rely on this to script statuses[41] and statuses[42] before anything is sent.
        return static_cast<int>(jobs.size()) + 40;
    }
    JobStatus job_status(const PrintDestination&, int job) override {
        auto& script = statuses[job];
        if (script.empty()) return reported(JobStatus::State::completed);
        JobStatus status = script.front();
        // The last answer stays in place unless it is completed. With {processing, held}, the
        // first poll gets processing and all later ones get held. A completed answer is removed
        // even when last, so its sheet count is handed out once and a further poll would get a
        // plain completed with 0 sheets.
        if (script.size() > 1 || status.state == JobStatus::State::completed) script.pop_front();
        return status;
    }

    std::vector<SentJob> jobs;
    std::vector<std::string> events;
    std::map<int, std::deque<JobStatus>> statuses;
};

class FakePerson : public OperatorConsole {
public:
    explicit FakePerson(std::vector<std::string>& events) : events_(events) {}
    void tell(const std::string& text) override {
        told += text;
        events_.push_back("tell");
    }
    // Notes are kept out of the event list, so the order checks see just the instructions to the
    // person and the answers.
    void note(const std::string& line) override { notes += line + "\n"; }
    std::optional<std::string> read_line() override {
        events_.push_back("answer");
        // Running out of answers means that input has ended, which differs from the empty line a
        // person gives by pressing Enter.
        if (answers.empty()) return std::nullopt;
        std::string line = answers.front();
        answers.pop_front();
        return line;
    }

    std::string told;
    std::string notes;
    std::deque<std::string> answers{""};

private:
    // Refers to the list inside the server, so the server must be constructed before the person
    // and outlive it.
    std::vector<std::string>& events_;
};

// The split as the program's router makes it: odd pages to one file, even to
// the other, each with the form feed that ends it.
SplitOutcome model_split(const std::string& input, const std::string& odd,
                         const std::string& even) {
    std::string pages[2];
    std::size_t page = 0;
    // The form feed is added before the page number moves on, so it stays with the page it ends:
    // "one\ftwo\fthree\n" gives "one\fthree\n" and "two\f". Text after the last form feed counts
    // as a page of its own.
    for (char byte : read_whole_file(input)) {
        pages[page % 2] += byte;
        if (byte == '\f') ++page;
    }
    write_whole_file(odd, pages[0]);
    write_whole_file(even, pages[1]);
    return {};
}

class TwoSidedPrintTest : public ::testing::Test {
protected:
    // Sets request.file itself, so a test fills in just the other fields. The result is 0 when the
    // document was printed and 1 when the run stopped early.
    int print(const std::string& bytes, PrintRequest request = {}) {
        dir.write_file("doc.txt", bytes);
        request.file = (dir / "doc.txt").string();
        // Polling at 1 ms keeps the scripted runs short. The stall limit is read here, so a test
        // that changes it must do so before calling print.
        PrintServices services{
            server,     person, split, work.path().string(), nullptr, std::chrono::milliseconds(1),
            stall_limit};
        return print_two_sided(request, services);
    }

    // A minute is far longer than the short scripts need, so tests that are not about stalls do
    // not run into the limit.
    std::chrono::milliseconds stall_limit{std::chrono::minutes(1)};

    TempDir dir;
    TempDir work;
    FakeServer server;
    FakePerson person{server.events};
    SplitFiles3 split = model_split;
};

TEST_F(TwoSidedPrintTest, OddPagesThenTheStackThenEvenPages) {
    PrintRequest request;
    request.options = {{"media", "A4"}};
    ASSERT_EQ(print("one\ftwo\fthree\n", request), 0) << person.notes;
    EXPECT_EQ(server.events,
              (std::vector<std::string>{"find ", "job 1", "tell", "answer", "job 2"}));
    ASSERT_EQ(server.jobs.size(), 2u);
    EXPECT_EQ(server.jobs[0].bytes, "one\fthree\n");
    EXPECT_EQ(server.jobs[1].bytes, "two\f");
    EXPECT_EQ(server.jobs[0].title, "doc.txt (odd pages)");
    EXPECT_EQ(server.jobs[1].title, "doc.txt (even pages)");
    // The line and character densities are added to what the user asked for, and both jobs carry
    // the same ones, so that backs line up with fronts.
    const PrintOptions sent{{"media", "A4"}, {"lpi", "6"}, {"cpi", "10"}};
    EXPECT_EQ(server.jobs[0].options, sent);
    EXPECT_EQ(server.jobs[1].options, sent);
    // Page 3 has no page 4 to go on its back, so its sheet must leave the stack before the even
    // pages are printed.
    EXPECT_NE(person.told.find("Take the last sheet (page 3"), std::string::npos);
    EXPECT_NE(person.notes.find("odd pages: job 41 on office, 2 sheets, printing..."),
              std::string::npos);
    EXPECT_NE(person.notes.find("even pages: job 42 on office, 1 sheet, printing..."),
              std::string::npos);
}

TEST_F(TwoSidedPrintTest, AnEvenPageCountNeedsNoSheetTakenOff) {
    // The form feed at the end closes page 2 and does not open a third page, so both sides of the
    // one sheet are used.
    ASSERT_EQ(print("1\f2\f"), 0);
    EXPECT_EQ(person.told.find("last sheet"), std::string::npos);
    EXPECT_NE(person.told.find("Turn the printed stack over"), std::string::npos);
}

TEST_F(TwoSidedPrintTest, OnePageIsOneJobAndSaysSo) {
    ASSERT_EQ(print("only\n"), 0);
    EXPECT_EQ(server.jobs.size(), 1u);
    EXPECT_TRUE(person.told.empty());
    EXPECT_NE(person.notes.find("no even pages"), std::string::npos);
}

TEST_F(TwoSidedPrintTest, OnePageLongerThanASheetPrintsAsItStands) {
    // No backs to keep in step: no density is forced on it, and no sheet
    // count is promised.
    const std::string page(300, '\n');
    // The length alone is no reason to refuse: in a document of two pages, a page of 200 lines is
    // turned down, as WhatCannotBePrintedSendsNothing shows.
    ASSERT_EQ(print(page), 0) << person.notes;
    ASSERT_EQ(server.jobs.size(), 1u);
    EXPECT_EQ(server.jobs[0].bytes, page);
    for (const auto& option : server.jobs[0].options)
        EXPECT_TRUE(option.first != "lpi" && option.first != "cpi") << option.first;
    EXPECT_NE(person.notes.find("printed as it stands"), std::string::npos) << person.notes;
    EXPECT_EQ(person.notes.find("1 sheet"), std::string::npos) << person.notes;
}

TEST_F(TwoSidedPrintTest, AnOddJobThatDoesNotCompleteStopsBeforeTheEvenPages) {
    struct Case {
        const char* name;
        JobStatus status;
        const char* told;
    } cases[] = {
        {"held", reported(JobStatus::State::held, {"job-hold-until-specified"}, {}, 0), "is held"},
        {"stopped", reported(JobStatus::State::stopped, {}, "Printer on fire", 0),
         "Printer on fire"},
        {"cancelled", reported(JobStatus::State::cancelled, {}, {}, 0), "was cancelled"},
        {"aborted", reported(JobStatus::State::aborted, {}, {}, 0), "was aborted"},
        {"waiting on a stopped printer",
         reported(JobStatus::State::pending, {"printer-stopped"}, {}, 0), "stopped printer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a new value leaves server.events the same object, so the reference held by
        // person stays valid, and job numbers start again at 41.
        server = FakeServer{};
        person.notes.clear();
        person.told.clear();
        // The first answer must show up as a progress note; the second then repeats at any further
        // poll. A pending job normally waits its turn, but the reason printer-stopped ends the
        // wait.
        server.statuses[41] = {reported(JobStatus::State::processing, {}, "Printing page 1", 0),
                               c.status};
        EXPECT_EQ(print("1\f2\f3"), 1);
        EXPECT_EQ(server.jobs.size(), 1u);
        EXPECT_TRUE(person.told.empty());
        EXPECT_NE(person.notes.find(c.told), std::string::npos) << person.notes;
        EXPECT_NE(person.notes.find("the even pages are not sent"), std::string::npos);
        EXPECT_NE(person.notes.find("odd pages: job 41: Printing page 1"), std::string::npos);
    }
}

// A script of `count` polls, each made by `at` from its number.
std::deque<JobStatus> polls(int count, const std::function<JobStatus(int)>& at) {
    std::deque<JobStatus> script;
    for (int i = 0; i < count; ++i) script.push_back(at(i));
    return script;
}

TEST_F(TwoSidedPrintTest, AJobThatCannotPrintEndsWhenNothingMovesForTheLimit) {
    using State = JobStatus::State;
    const std::string refused = "The printer may not exist or is unavailable at this time.";
    struct Case {
        const char* name;
        std::deque<JobStatus> script; // its last answer repeats
        const char* told;
    } cases[] = {
        {"a device that refuses the connection",
         {reported(State::processing, {"job-printing"}, refused, 1, {}, refused)},
         "the printer says \"The printer may not exist or is unavailable at this time.\""},
        {"queued behind a printer that is offline",
         {reported(State::pending, {}, {}, 0, {"offline-report"}, "Printer is offline")},
         "the printer says \"Printer is offline\" (offline-report)"},
        // The backend says the same two things at each retry.
        {"a backend that retries",
         polls(400,
               [](int i) {
                   // The message differs from the one before at each poll, yet neither is new
                   // after the first two polls, so the change does not count as movement. At 1 ms
                   // or more a poll, the 400 answers keep alternating well past the 40 ms limit.
                   return i % 2 == 0
                              ? reported(State::processing, {}, "Connecting to printer.", 0,
                                         {"connecting-to-device"}, "Connecting to printer.")
                              : reported(State::processing, {}, "Unable to connect to printer", 0,
                                         {"connecting-to-device"}, "Unable to connect to printer");
               }),
         "(connecting-to-device)"},
    };
    stall_limit = std::chrono::milliseconds(40);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer{};
        person.notes.clear();
        server.statuses[41] = c.script;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(print("1\f2\f3"), 1);
        // Checks just the lower bound, that the run did not give up early; a slow machine cannot
        // make this fail.
        EXPECT_GE(std::chrono::steady_clock::now() - start, stall_limit);
        EXPECT_EQ(server.jobs.size(), 1u);
        EXPECT_TRUE(person.told.empty());
        EXPECT_NE(person.notes.find("odd pages: job 41 has not moved for 40 ms: "),
                  std::string::npos)
            << person.notes;
        EXPECT_NE(person.notes.find(c.told), std::string::npos) << person.notes;
        // The job is left on the server, so the person is given its number and the command that
        // removes it.
        EXPECT_NE(person.notes.find("it stays in the queue (cancel 41 removes it); the even pages "
                                    "are not sent"),
                  std::string::npos)
            << person.notes;
    }
}

TEST_F(TwoSidedPrintTest, AJobThatWaitsItsTurnOrMovesWaitsPastTheLimit) {
    using State = JobStatus::State;
    struct Case {
        const char* name;
        std::deque<JobStatus> script;
    } cases[] = {
        // Each poll waits at least a millisecond: 300 of them outlast the limit.
        {"queued behind others on a healthy printer",
         polls(300,
               [](int i) {
                   // Pending without any printer reasons means waiting in line, so 299 unchanged
                   // answers are accepted. The offline printer in the test above differs by its
                   // offline-report reason.
                   return i < 299 ? reported(State::pending, {}, {}, 0, {}, "Printing page 3")
                                  : reported(State::completed);
               })},
        {"a printer with an error that keeps making sheets",
         polls(300,
               [](int i) {
                   // The sheet count is the poll number and grows by one each time. That progress
                   // outweighs the error the printer reports.
                   return i < 299 ? reported(State::processing, {}, {}, i, {"cover-open-error"})
                                  : reported(State::completed);
               })},
        {"a device that comes back",
         polls(300,
               [](int i) {
                   // The words change once, at poll 10, and then stay the same for 289 polls, well
                   // past the 100 ms limit, yet the job is still waited for.
                   return i < 10
                              ? reported(State::processing, {}, "Unable to connect to printer", 0)
                          : i < 299 ? reported(State::processing, {}, "Connected to printer.", 0)
                                    : reported(State::completed);
               })},
    };
    stall_limit = std::chrono::milliseconds(100);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer{};
        person.notes.clear();
        // A run that succeeds uses up the one answer, so it has to be supplied again for each
        // case; otherwise the second case would end for want of an answer.
        person.answers = {""};
        server.statuses[41] = c.script;
        EXPECT_EQ(print("1\f2"), 0) << person.notes;
        EXPECT_EQ(server.jobs.size(), 2u);
    }
}

TEST_F(TwoSidedPrintTest, ASheetCountThatDiffersIsTold) {
    // Pages 1 and 3 need 2 sheets, so a count of 5 is worth a note. The run still goes on and
    // returns 0, because the job did complete.
    server.statuses[41] = {reported(JobStatus::State::completed, {}, {}, 5)};
    // Page 2 needs one sheet, which matches the count, so no note is expected for job 42.
    server.statuses[42] = {reported(JobStatus::State::completed, {}, {}, 1)};
    ASSERT_EQ(print("1\f2\f3"), 0);
    EXPECT_NE(person.notes.find("odd pages: job 41: the server counted 5 sheets, not 2"),
              std::string::npos)
        << person.notes;
    EXPECT_EQ(person.notes.find("job 42: the server counted"), std::string::npos);
}

TEST_F(TwoSidedPrintTest, NoAnswerSendsNoEvenPages) {
    // With no line to read, the person has not confirmed that the stack was turned, so the run
    // must not print on it. The odd pages have already gone out by then.
    person.answers.clear();
    EXPECT_EQ(print("1\f2\f"), 1);
    EXPECT_EQ(server.jobs.size(), 1u);
    EXPECT_NE(person.notes.find("no answer"), std::string::npos);
}

TEST_F(TwoSidedPrintTest, ReverseSendsTheEvenPagesLastFirst) {
    PrintRequest request;
    request.reverse = true;
    ASSERT_EQ(print("1\f2\f3\f4\f5", request), 0);
    ASSERT_EQ(server.jobs.size(), 2u);
    // The last odd sheet holds page 5, which has no back. Instead of taking it off, the job starts
    // with an empty page for it, then prints 4 behind 3 and 2 behind 1. That makes 3 sheets and
    // leaves the stack whole.
    EXPECT_EQ(server.jobs[1].bytes, "\f4\f2\f");
    EXPECT_EQ(person.told.find("last sheet"), std::string::npos);
    EXPECT_NE(person.notes.find("even pages: job 42 on office, 3 sheets"), std::string::npos);
}

TEST(ReversedPages, EveryPageEndsWithAFormFeed) {
    EXPECT_EQ(reversed_pages("2\f4\f", false), "4\f2\f");
    // The last page arrives without its form feed. Moved to the front as it is, 4 would run into 2
    // on one page, so the missing form feed is added.
    EXPECT_EQ(reversed_pages("2\f4", false), "4\f2\f");
    // The empty page between the two form feeds keeps its place, because dropping it would shift
    // the backs after it. The second argument puts one more empty page in front.
    EXPECT_EQ(reversed_pages("2\f\f6\f", true), "\f6\f\f2\f");
    EXPECT_EQ(reversed_pages("", true), "\f");
}

TEST_F(TwoSidedPrintTest, RawSendsTheBytesWithoutFittingOrConversion) {
    PrintRequest request;
    request.raw = true;
    // The first page is longer than a sheet and ends in a byte outside ASCII, so both fitting and
    // conversion would show if either were applied. The split at form feeds still takes place.
    const std::string bytes = std::string(300, '\n') + "\xF8\f2";
    ASSERT_EQ(print(bytes, request), 0);
    ASSERT_EQ(server.jobs.size(), 2u);
    EXPECT_TRUE(server.jobs[0].raw);
    EXPECT_EQ(server.jobs[0].bytes, std::string(300, '\n') + "\xF8\f");
    EXPECT_TRUE(server.jobs[0].options.empty());
}

TEST_F(TwoSidedPrintTest, WhatCannotBePrintedSendsNothing) {
    struct Case {
        const char* name;
        std::string bytes;
        SplitFiles3 split;
        const char* told;
    } cases[] = {
        {"an empty file", "", model_split, "empty file"},
        {"a page too long", "1\f" + std::string(200, '\n'), model_split,
         "page 2 does not fit one sheet: it fills 200 lines"},
        {"a failing split", "1\f2",
         [](const std::string&, const std::string&, const std::string&) {
             // A status other than 0 marks the split as failed; its message is passed on to the
             // person behind the program's name.
             return SplitOutcome{1, {"odd: Disk full"}};
         },
         "foliator: odd: Disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        person.notes.clear();
        split = c.split;
        EXPECT_EQ(print(c.bytes), 1);
        // The server is not replaced between cases, so this holds for the whole table. In the
        // second case page 1 would fit, so the check of page 2 has to come before the odd job is
        // sent.
        EXPECT_TRUE(server.jobs.empty());
        EXPECT_NE(person.notes.find(c.told), std::string::npos) << person.notes;
    }
}

} // namespace
} // namespace foliator

#include "app/two_sided_print.h"

#include "platform/printing/print_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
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

// A server that keeps what it is sent and answers each job's status from a
// script (completed, once, when there is none).
class FakeServer : public PrintService {
public:
    PrintDestination find_destination(const std::string& name,
                                      const PrintOptions& options) override {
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
        jobs.push_back(SentJob{title, options, read_whole_file(path), raw});
        events.push_back("job " + std::to_string(jobs.size()));
        return static_cast<int>(jobs.size()) + 40;
    }
    JobStatus job_status(const PrintDestination&, int job) override {
        auto& script = statuses[job];
        if (script.empty()) return JobStatus{JobStatus::State::completed, {}, {}, 0};
        JobStatus status = script.front();
        script.pop_front();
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
    void note(const std::string& line) override { notes += line + "\n"; }
    std::optional<std::string> read_line() override {
        events_.push_back("answer");
        if (answers.empty()) return std::nullopt;
        std::string line = answers.front();
        answers.pop_front();
        return line;
    }

    std::string told;
    std::string notes;
    std::deque<std::string> answers{""};

private:
    std::vector<std::string>& events_;
};

// The split as the program's router makes it: odd pages to one file, even to
// the other, each with the form feed that ends it.
SplitOutcome model_split(const std::string& input, const std::string& odd,
                         const std::string& even) {
    std::string pages[2];
    std::size_t page = 0;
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
    int print(const std::string& bytes, PrintRequest request = {}) {
        dir.write_file("doc.txt", bytes);
        request.file = (dir / "doc.txt").string();
        PrintServices services{
            server, person, split, work.path().string(), nullptr, std::chrono::milliseconds(1)};
        return print_two_sided(request, services);
    }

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
    const PrintOptions sent{{"media", "A4"}, {"lpi", "6"}, {"cpi", "10"}};
    EXPECT_EQ(server.jobs[0].options, sent);
    EXPECT_EQ(server.jobs[1].options, sent);
    EXPECT_NE(person.told.find("Take the last sheet (page 3"), std::string::npos);
    EXPECT_NE(person.notes.find("odd pages: job 41 on office, 2 sheets, printing..."),
              std::string::npos);
    EXPECT_NE(person.notes.find("even pages: job 42 on office, 1 sheet, printing..."),
              std::string::npos);
}

TEST_F(TwoSidedPrintTest, AnEvenPageCountNeedsNoSheetTakenOff) {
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
        {"held", {JobStatus::State::held, {"job-hold-until-specified"}, {}, 0}, "is held"},
        {"stopped", {JobStatus::State::stopped, {}, "Printer on fire", 0}, "Printer on fire"},
        {"cancelled", {JobStatus::State::cancelled, {}, {}, 0}, "was cancelled"},
        {"aborted", {JobStatus::State::aborted, {}, {}, 0}, "was aborted"},
        {"waiting on a stopped printer",
         {JobStatus::State::pending, {"printer-stopped"}, {}, 0},
         "stopped printer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer{};
        person.notes.clear();
        person.told.clear();
        server.statuses[41] = {JobStatus{JobStatus::State::processing, {}, "Printing page 1", 0},
                               c.status};
        EXPECT_EQ(print("1\f2\f3"), 1);
        EXPECT_EQ(server.jobs.size(), 1u);
        EXPECT_TRUE(person.told.empty());
        EXPECT_NE(person.notes.find(c.told), std::string::npos) << person.notes;
        EXPECT_NE(person.notes.find("the even pages are not sent"), std::string::npos);
        EXPECT_NE(person.notes.find("odd pages: job 41: Printing page 1"), std::string::npos);
    }
}

TEST_F(TwoSidedPrintTest, ASheetCountThatDiffersIsTold) {
    server.statuses[41] = {JobStatus{JobStatus::State::completed, {}, {}, 5}};
    server.statuses[42] = {JobStatus{JobStatus::State::completed, {}, {}, 1}};
    ASSERT_EQ(print("1\f2\f3"), 0);
    EXPECT_NE(person.notes.find("odd pages: job 41: the server counted 5 sheets, not 2"),
              std::string::npos)
        << person.notes;
    EXPECT_EQ(person.notes.find("job 42: the server counted"), std::string::npos);
}

TEST_F(TwoSidedPrintTest, NoAnswerSendsNoEvenPages) {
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
    EXPECT_EQ(server.jobs[1].bytes, "\f4\f2\f");
    EXPECT_EQ(person.told.find("last sheet"), std::string::npos);
    EXPECT_NE(person.notes.find("even pages: job 42 on office, 3 sheets"), std::string::npos);
}

TEST(ReversedPages, EveryPageEndsWithAFormFeed) {
    EXPECT_EQ(reversed_pages("2\f4\f", false), "4\f2\f");
    EXPECT_EQ(reversed_pages("2\f4", false), "4\f2\f");
    EXPECT_EQ(reversed_pages("2\f\f6\f", true), "\f6\f\f2\f");
    EXPECT_EQ(reversed_pages("", true), "\f");
}

TEST_F(TwoSidedPrintTest, RawSendsTheBytesWithoutFittingOrConversion) {
    PrintRequest request;
    request.raw = true;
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
             return SplitOutcome{1, {"odd: Disk full"}};
         },
         "foliator: odd: Disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        person.notes.clear();
        split = c.split;
        EXPECT_EQ(print(c.bytes), 1);
        EXPECT_TRUE(server.jobs.empty());
        EXPECT_NE(person.notes.find(c.told), std::string::npos) << person.notes;
    }
}

} // namespace
} // namespace foliator

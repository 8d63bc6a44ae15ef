/*
 * Checks how a print job's status becomes words for the person waiting: whether the printer can
 * print, what a wait is for, why a job has ended and how long the wait has lasted. The statuses
 * are filled in by hand, so no print server or printer takes part. WaitClock is fed phrases like
 * those wait_words yields, with times passed in instead of read from a clock, so the results are
 * exact.
 */
#include "app/job_progress.h"

#include <gtest/gtest.h>

namespace foliator {
namespace {

// Fills the printer's side of a job that is still processing. The job's own reasons and message
// keep their defaults, so a case that needs them sets them on the result.
JobStatus printer(std::vector<std::string> reasons, std::string message = {}) {
    JobStatus status;
    status.state = JobStatus::State::processing;
    status.printer_reasons = std::move(reasons);
    status.printer_message = std::move(message);
    return status;
}

// A reason or a message is enough by itself, and one blocking reason counts among harmless ones.
// The ending of a keyword does not decide: "offline-report" blocks, "toner-low-report" does not.
TEST(PrinterCannotPrint, ReadsTheReasonsAndTheBackendsWords) {
    const struct {
        JobStatus status;
        bool cannot;
    } cases[] = {
        {printer({}), false},
        {printer({}, "Printing page 3"), false},
        {printer({"media-low-warning", "toner-low-report"}), false},
        {printer({"connecting-to-device"}), true},
        {printer({"offline-report"}), true},
        {printer({"media-jam-error"}), true},
        {printer({"toner-low-report", "cover-open-error"}), true},
        {printer({}, "The printer may not exist or is unavailable at this time."), true},
        {printer({}, "Unable to connect to printer; will retry in 30 seconds..."), true},
    };
    for (const auto& c : cases) {
        // Calling back() on an empty vector is undefined, hence the test for cases without
        // reasons.
        SCOPED_TRACE(c.status.printer_message + " / " +
                     (c.status.printer_reasons.empty() ? "" : c.status.printer_reasons.back()));
        EXPECT_EQ(printer_cannot_print(c.status), c.cannot);
    }
    // The job's own message counts too, even with the printer's side left empty.
    JobStatus job_says;
    job_says.message = "Unable to connect to printer";
    EXPECT_TRUE(printer_cannot_print(job_says));
}

// No words means there is nothing to tell. A fault without a phrase of its own is quoted less its
// severity ending: "fuser-over-temp-error" gives 'fuser-over-temp'.
TEST(WaitWords, NameTheKindOfWaitInPlainWords) {
    JobStatus unanswered;
    unanswered.state = JobStatus::State::unanswered;
    // The message is there to lose: the job's "printer-stopped" reason outranks the printer's own
    // words.
    JobStatus stopped_queue = printer({}, "paper jam");
    stopped_queue.reasons = {"printer-stopped"};
    JobStatus stopped_job;
    stopped_job.state = JobStatus::State::stopped;
    // "Printing." is a harmless message, so the words expected here can come from the flag alone.
    JobStatus unreachable = printer({}, "Printing.");
    unreachable.device_unreachable = true;
    const struct {
        JobStatus status;
        std::optional<std::string> words;
    } cases[] = {
        {printer({}), std::nullopt},
        {printer({"media-low-warning"}, "Printing page 3"), std::nullopt},
        {unanswered, "the print server does not answer"},
        {stopped_queue, "the printer's queue is stopped"},
        {printer({"media-empty-error"}), "the printer is out of paper"},
        {printer({"media-jam-error", "toner-low-report"}), "the paper is jammed"},
        {printer({"cover-open-report"}), "a cover of the printer is open"},
        {printer({"fuser-over-temp-error"}), "the printer reports a fault ('fuser-over-temp')"},
        {printer({"connecting-to-device"}, "Connecting to printer."),
         "the printer does not answer"},
        {printer({}, "Unable to connect to printer"), "the printer does not answer"},
        {stopped_job, "the printer stopped the job"},
        {unreachable, "the printer does not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.value_or("none"));
        EXPECT_EQ(wait_words(c.status), c.words);
    }
}

// A known reason picks the phrase, and "processing-to-stop-point" adds nothing to the plain "it
// was cancelled". Without reasons the message is quoted in the shell's $'...' form: byte 1B
// becomes \E, 07 becomes \a, and C2 9B becomes \302\233.
TEST(EndWords, SayWhyAJobCanNoLongerPrintWithoutTheServersKeywords) {
    using State = JobStatus::State;
    const struct {
        State state;
        std::vector<std::string> reasons;
        std::string message;
        const char* words;
    } cases[] = {
        {State::cancelled, {"job-canceled-by-user"}, "", "someone cancelled it"},
        {State::cancelled, {"job-canceled-by-operator"}, "", "the administrator cancelled it"},
        {State::cancelled, {"job-canceled-at-device"}, "", "it was cancelled at the printer"},
        {State::cancelled, {"processing-to-stop-point"}, "", "it was cancelled"},
        {State::aborted, {"aborted-by-system"}, "", "the print server gave it up"},
        {State::aborted, {"document-format-error"}, "", "the printer could not read it"},
        {State::aborted, {"job-data-insufficient"}, "", "the printer did not get all of it"},
        {State::gone, {}, "", "the print server no longer has it"},
        // A printer's words with controls reach the terminal as escapes.
        {State::aborted,
         {},
         "\033]0;TITLE\007\033[31mRED\xc2\x9b",
         "the print server gave it up ($'\\E]0;TITLE\\a\\E[31mRED\\302\\233')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        JobStatus status;
        status.state = c.state;
        status.reasons = c.reasons;
        status.message = c.message;
        EXPECT_TRUE(job_has_ended(status));
        EXPECT_EQ(end_words(status), c.words);
    }
}

// The words identify the wait. New words at 50s start the count again, so the poll at 51s gives 1s
// and not 51s.
TEST(WaitClock, CountsFromTheFirstPollOfTheSameWait) {
    using namespace std::chrono_literals;
    const WaitClock::Clock::time_point start{};
    WaitClock clock;
    EXPECT_EQ(clock.since("the printer does not answer", start), 0s);
    EXPECT_EQ(clock.since("the printer does not answer", start + 42s), 42s);
    EXPECT_EQ(clock.since("the paper is jammed", start + 50s), 0s);
    EXPECT_EQ(clock.since("the paper is jammed", start + 51s), 1s);
}

// 725s is 12 minutes and 5 seconds; 3723s is 3600 + 120 + 3. Minutes get a leading zero once hours
// stand before them.
TEST(ClockText, MinutesAndSecondsThenHours) {
    using namespace std::chrono_literals;
    EXPECT_EQ(clock_text(42s), "0:42");
    EXPECT_EQ(clock_text(725s), "12:05");
    EXPECT_EQ(clock_text(3723s), "1:02:03");
}

} // namespace
} // namespace foliator

/*
 * Checks how a JobStatus is judged while a job prints. printer_cannot_print decides from the
 * reason keywords and message texts whether the printer is stuck, and ProgressWatch reports a
 * stall once such a state lasts for its limit without a new report. Times are passed in, so
 * nothing here sleeps.
 */
#include "app/job_progress.h"

#include <gtest/gtest.h>

namespace foliator {
namespace {

JobStatus printer(std::vector<std::string> reasons, std::string message = {}) {
    JobStatus status;
    status.state = JobStatus::State::processing;
    status.printer_reasons = std::move(reasons);
    status.printer_message = std::move(message);
    return status;
}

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
        // back() on an empty vector is undefined, hence the test for empty first.
        SCOPED_TRACE(c.status.printer_message + " / " +
                     (c.status.printer_reasons.empty() ? "" : c.status.printer_reasons.back()));
        EXPECT_EQ(printer_cannot_print(c.status), c.cannot);
    }
    // The same words count when they stand in the job's own message and the printer fields are
    // empty.
    JobStatus job_says;
    job_says.message = "Unable to connect to printer";
    EXPECT_TRUE(printer_cannot_print(job_says));
}

TEST(ProgressWatch, OnlyReportsNotSeenBeforeCountAsProgress) {
    using namespace std::chrono_literals;
    const ProgressWatch::Clock::time_point start{};
    const JobStatus connecting = printer({"connecting-to-device"}, "Connecting to printer.");
    const JobStatus refused = printer({"connecting-to-device"}, "Unable to connect to printer");
    ProgressWatch watch(100ms);
    EXPECT_FALSE(watch.stalled(connecting, start));
    EXPECT_FALSE(watch.stalled(refused, start + 60ms));
    // Coming back to what was said before is no progress.
    EXPECT_FALSE(watch.stalled(connecting, start + 120ms));
    // The last new report came at 60ms, so 110ms have passed. Had the repeat at 120ms counted,
    // only 50ms would have.
    EXPECT_TRUE(watch.stalled(refused, start + 170ms));

    ProgressWatch moving(100ms);
    JobStatus sheets = printer({"cover-open-error"});
    // Each new sheet count restarts the limit: steps of 90ms stay below 100ms although the run
    // lasts 810ms.
    for (int i = 0; i < 10; ++i) {
        sheets.sheets_done = i;
        EXPECT_FALSE(moving.stalled(sheets, start + i * 90ms)) << i;
    }
    // Exactly 100ms after the last new count is already a stall.
    EXPECT_TRUE(moving.stalled(sheets, start + 9 * 90ms + 100ms));

    // A printer that can print does not stall, however long it repeats itself.
    ProgressWatch healthy(100ms);
    EXPECT_FALSE(healthy.stalled(printer({}, "Printing page 3"), start));
    EXPECT_FALSE(healthy.stalled(printer({}, "Printing page 3"), start + 1h));
}

} // namespace
} // namespace foliator

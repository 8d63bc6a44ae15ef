/*
 * Runs a print in two passes, with a person turning the stack between them. The text is read,
 * measured, fitted to the sheet and split into private files before the first job is submitted, so
 * a failure up to there uses no paper. Each job is then polled until the server reports it
 * completed, and the even pages wait for the person's answer as well. Failures and ending signals
 * leave these steps as exceptions, which print_two_sided turns into an exit status.
 */
#include "app/two_sided_print.h"

#include "app/job_progress.h"
#include "app/print_text.h"
#include "app/sheet_fit.h"
#include "platform/printing/print_files.h"
#include "platform/process/host_signals.h"
#include "platform/process/host_wait.h"

#include <cstdio>

namespace foliator {

namespace {

// A signal that asks the program to end, seen between two steps.
struct Interrupted {
    int signal = 0;
};

int pending_signal(const SignalWatch* signals) {
    return signals != nullptr ? signals->pending_ending_signal() : 0;
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string sheets(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " sheet" : " sheets");
}

std::string number(double value) {
    char text[32];
    // %g drops trailing zeros, so 6.0 gives "6" and 7.5 gives "7.5".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void add_unless_given(PrintOptions& options, const std::string& name, const std::string& value) {
    for (const auto& option : options)
        if (option.first == name) return;
    options.emplace_back(name, value);
}

const char* state_words(JobStatus::State state) {
    switch (state) {
    case JobStatus::State::held:
        return "is held";
    case JobStatus::State::stopped:
        return "was stopped";
    case JobStatus::State::cancelled:
        return "was cancelled";
    case JobStatus::State::aborted:
        return "was aborted";
    default:
        return "did not complete";
    }
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

std::string duration_words(std::chrono::milliseconds span) {
    const auto count = span.count();
    // The largest unit that divides the span evenly is used: 120,000 ms gives "2 minutes", 90,000
    // gives "90 seconds" and 1,500 gives "1500 ms".
    if (count >= 60'000 && count % 60'000 == 0)
        return std::to_string(count / 60'000) + (count == 60'000 ? " minute" : " minutes");
    if (count >= 1000 && count % 1000 == 0) return std::to_string(count / 1000) + " seconds";
    return std::to_string(count) + " ms";
}

// What the server says of a printer that cannot print: its message (the
// job's copy first) and its reasons.
std::string printer_words(const JobStatus& status) {
    const std::string& message = status.message.empty() ? status.printer_message : status.message;
    std::string words =
        "the printer " + (message.empty() ? "says nothing" : "says \"" + message + "\"");
    if (!status.printer_reasons.empty()) words += " (" + joined(status.printer_reasons) + ")";
    return words;
}

// One run of the print. It keeps references to the request and the services, so both must outlive
// it, and its flags are not reset, so a second run needs a new object.
class TwoSidedPrint {
public:
    TwoSidedPrint(const PrintRequest& request, PrintServices& services)
        : request_(request), services_(services) {}

    int run() {
        const std::string bytes = read_whole_file(request_.file);
        if (bytes.empty()) throw PrintError{request_.file + ": empty file, nothing to print"};
        std::string text = bytes;
        // The converted text is what gets measured, written out and split, so the fit is worked
        // out on the bytes that are sent; raw bytes stay as they are.
        if (!request_.raw) text = readable_text(bytes);
        const std::vector<PageShape> pages = measure_pages(text);
        check_signal();

        destination_ = services_.server.find_destination(request_.destination, request_.options);
        options_ = destination_.options;
        if (!request_.raw) fit(pages);

        const std::string copy = file("text");
        const std::string odd = file("odd");
        const std::string even = file("even");
        write_whole_file(copy, text);
        const SplitOutcome split = services_.split(copy, odd, even);
        if (split.status != 0) {
            for (const auto& failure : split.failures) say("foliator: " + failure);
            return split.status;
        }
        check_signal();

        const std::size_t count = pages.size();
        // Reversed even pages start with the back of the last sheet. Of 5 pages, sheet 5 has no
        // back, so a blank page goes first and the even job holds blank, 4, 2: 5 / 2 + 1 = 3
        // sheets, as many as the odd job's (5 + 1) / 2.
        const bool blank_back = request_.reverse && count % 2 == 1;
        print_job("odd pages", odd, (count + 1) / 2);
        if (count == 1) {
            say("one page: there are no even pages to print");
            return 0;
        }
        std::string even_file = even;
        if (request_.reverse) {
            even_file = file("even-reversed");
            write_whole_file(even_file, reversed_pages(read_whole_file(even), blank_back));
        }
        ask_for_stack(count, blank_back);
        print_job("even pages", even_file, count / 2 + (blank_back ? 1 : 0));
        return 0;
    }

    void say(const std::string& line) { services_.person.note(line); }
    void check_signal() const {
        if (int signal = pending_signal(services_.signals)) throw Interrupted{signal};
    }
    bool sent_any() const { return sent_any_; }

private:
    std::string file(const std::string& name) const {
        return services_.work_directory + "/" + name;
    }

    std::string readable_text(const std::string& bytes) {
        PrintText text = prepare_print_text(bytes, request_.charset);
        if (text.read_as != "UTF-8")
            say(base_name(request_.file) + ": read as " + text.read_as + ", sent as UTF-8");
        if (text.replaced > 0)
            say(base_name(request_.file) + ": " + std::to_string(text.replaced) +
                " characters the text filter cannot print replaced by '?'");
        // A plain return would copy a member of a local object, so the move spares a copy of the
        // whole text.
        return std::move(text.utf8);
    }

    // Settles lines and characters per inch so that no page spills over: a page on two sheets
    // would put the backs after it on the wrong sheets.
    void fit(const std::vector<PageShape>& pages) {
        // A copy, because layout_from_options changes the area to suit the user's margins and
        // orientation; fit_pages must run after it to see those changes.
        SheetArea area = destination_.area;
        if (area.width <= 0 || area.length <= 0)
            throw PrintError{destination_.name +
                             ": the server tells no paper size for it; name one with -o media=..., "
                             "or send plain text with --raw"};
        const TextLayout layout = layout_from_options(options_, area);
        const SheetFit fit = fit_pages(pages, area, layout);
        if (!fit.fits && pages.size() == 1) {
            // One page has no backs to keep in step: the filter may break it
            // into sheets as it likes.
            say("one page longer than a sheet: printed as it stands, on as many sheets as it "
                "takes");
            sheets_known_ = false;
            return;
        }
        // The sheet is said to take one line less than it holds, the same limit fit_pages applies:
        // 66 lines are told as 65.
        if (!fit.fits)
            throw PrintError{"page " + std::to_string(fit.first_unfit_page) + " does not fit one " +
                             "sheet: it fills " + std::to_string(fit.unfit_lines) + " lines at " +
                             number(fit.lpi) + " lines and " + number(fit.cpi) +
                             " characters per inch, and a sheet of " + destination_.media +
                             " takes " + std::to_string(fit.lines > 0 ? fit.lines - 1 : 0) +
                             "; nothing was printed"};
        // The chosen density goes into the options both jobs share, so the sheets are laid out as
        // measured here; values the user gave stay.
        add_unless_given(options_, "lpi", number(fit.lpi));
        add_unless_given(options_, "cpi", number(fit.cpi));
        if (fit.lpi != 6 || fit.cpi != 10)
            say("every page on its own sheet at " + number(fit.lpi) + " lines and " +
                number(fit.cpi) + " characters per inch");
    }

    void print_job(const std::string& what, const std::string& path, std::size_t count) {
        const std::string title = base_name(request_.file) + " (" + what + ")";
        const int job = services_.server.submit(destination_, title, options_, path, request_.raw);
        // Set as soon as submit returns, so a signal during the wait below is reported with the
        // note that sent jobs are not cancelled.
        sent_any_ = true;
        const std::string head = what + ": job " + std::to_string(job);
        say(head + " on " + destination_.name + (sheets_known_ ? ", " + sheets(count) : "") +
            ", printing...");
        // Blocks until the job completes; a job that ends otherwise or stalls leaves by exception.
        // A differing sheet count is told but does not stop the run, and a count of 0 is not
        // compared.
        const JobStatus done = wait_for(job, head);
        // A raw job is one impression to the server, whatever its pages.
        if (!request_.raw && sheets_known_ && done.sheets_done > 0 &&
            static_cast<std::size_t>(done.sheets_done) != count)
            say(head + ": the server counted " + sheets(done.sheets_done) + ", not " +
                std::to_string(count));
        say(head + ", printed.");
    }

    // Asks the server for the job's state, pausing for poll_interval between rounds. A pending or
    // processing job is waited for unless its printer has stopped or the progress watch finds it
    // stalled; any other state but completed ends the run.
    JobStatus wait_for(int job, const std::string& head) {
        const HostWait waits(services_.signals);
        ProgressWatch progress(services_.stall_limit);
        std::string last_message;
        for (;;) {
            check_signal();
            JobStatus status = services_.server.job_status(destination_, job);
            switch (status.state) {
            case JobStatus::State::completed:
                return status;
            case JobStatus::State::pending:
            case JobStatus::State::processing:
                break;
            default:
                throw PrintError{
                    head + " " + state_words(status.state) + " by the server" +
                    (status.reasons.empty() ? "" : " (" + joined(status.reasons) + ")") +
                    (status.message.empty() ? "" : ": " + status.message) + stop_note()};
            }
            // A stopped printer ends the run at once, without waiting out the stall limit,
            // although the job itself still counts as pending or processing.
            for (const auto& reason : status.reasons)
                if (reason == "printer-stopped")
                    throw PrintError{head + " waits on a stopped printer" +
                                     (status.message.empty() ? "" : " (" + status.message + ")") +
                                     stays_note(job) + stop_note()};
            if (progress.stalled(status, HostWait::Clock::now()))
                throw PrintError{head + " has not moved for " +
                                 duration_words(services_.stall_limit) + ": " +
                                 printer_words(status) + stays_note(job) + stop_note()};
            if (!status.message.empty() && status.message != last_message)
                say(head + ": " + status.message);
            // Kept even when empty, so a message that goes away and comes back is told again.
            last_message = status.message;
            if (!waits.pause_until(HostWait::Clock::now() + services_.poll_interval))
                check_signal();
        }
    }

    static std::string stays_note(int job) {
        return "; it stays in the queue (cancel " + std::to_string(job) + " removes it)";
    }
    // The flag is set once the person has answered, just before the even job is submitted, so
    // failures of that job do not carry this note.
    std::string stop_note() const { return even_sent_ ? "" : "; the even pages are not sent"; }

    void ask_for_stack(std::size_t count, bool blank_back) {
        std::string text = "\nThe odd pages are printed.\n";
        // With 5 pages and no reversal the even job has only pages 2 and 4, so sheet 5 left in the
        // stack could take one of them on its back. When the job starts with a blank page, the
        // sheet stays in.
        if (count % 2 == 1 && !blank_back)
            text += "Take the last sheet (page " + std::to_string(count) +
                    ", which has no back) off the stack.\n";
        text += "Turn the printed stack over and put it back into the tray.\n"
                "Press Enter to print the even pages: ";
        services_.person.tell(text);
        const std::optional<std::string> line = services_.person.read_line();
        // What follows starts on a line of its own, after a ^C too.
        if (!line) services_.person.tell("\n");
        // The signal is looked for before the missing answer, because a signal can also end the
        // read and must give its own exit status.
        check_signal();
        if (!line) throw PrintError{"no answer (the input ended); the even pages are not sent"};
        even_sent_ = true;
    }

    const PrintRequest& request_;
    PrintServices& services_;
    PrintDestination destination_;
    PrintOptions options_;
    bool sent_any_ = false;
    bool even_sent_ = false;
    // False when a page may take more than one sheet.
    bool sheets_known_ = true;
};

} // namespace

// Cuts the text after each form feed into views of `even`, then joins them from the last to the
// first: "2\f4" becomes "4\f2\f", or "\f4\f2\f" with `blank_first`.
std::string reversed_pages(std::string_view even, bool blank_first) {
    std::vector<std::string_view> pages;
    while (!even.empty()) {
        const auto end = even.find('\f');
        const std::size_t length = end == std::string_view::npos ? even.size() : end + 1;
        pages.push_back(even.substr(0, length));
        even.remove_prefix(length);
    }
    std::string out = blank_first ? "\f" : "";
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        out.append(*page);
        // Each piece holds at least one byte, so back() has one to read. The input's last page may
        // lack its form feed, and without one it would run into the page that now follows it.
        if (page->back() != '\f') out += '\f';
    }
    return out;
}

int print_two_sided(const PrintRequest& request, PrintServices& services) {
    TwoSidedPrint print(request, services);
    try {
        return print.run();
    } catch (const PrintError& error) {
        // An error raised while a signal is pending counts as the signal's end of the run: signal
        // 2 gives 130, and the error's own message is not told.
        if (int signal = pending_signal(services.signals)) {
            if (print.sent_any())
                print.say("foliator: stopped; the jobs already sent are not cancelled");
            return 128 + signal;
        }
        print.say("foliator: " + error.message);
        return 1;
    } catch (const Interrupted& stop) {
        if (print.sent_any())
            print.say("foliator: stopped; the jobs already sent are not cancelled");
        return 128 + stop.signal;
    }
}

} // namespace foliator

/*
 * Plans a whole print before the first job goes out: it finds the destination, prepares the text
 * and tests that the pages fit. Then it works round by round. A two-pass round splits the text
 * into odd and even files, follows the odd job until it completes, has the person put the stack
 * back and sends the even job. phase_, first_, last_ and sent_any_ record the progress, and
 * finish_text turns them into commands for the rest. Ends travel as exceptions, which
 * print_two_sided turns into a message and an exit status.
 */
#include "app/two_sided_print.h"

#include "app/job_progress.h"
#include "app/print_document.h"
#include "app/stack_turn.h"
#include "platform/printing/print_files.h"
#include "platform/process/host_signals.h"
#include "platform/process/host_wait.h"
#include "platform/text/shell_quote.h"

#include <cstdio>

namespace foliator {

namespace {

// A signal that asks the program to end, seen between two steps.
struct Interrupted {
    int signal = 0;
};

// An end after something was sent: the text, and whether the job in hand
// can still print (it stays queued) or not.
struct Stopped {
    std::string text;
    bool job_survives = true;
};

// Gives 0 without a watch or a pending signal, so callers can use the result as a condition.
int pending_signal(const SignalWatch* signals) {
    return signals != nullptr ? signals->pending_ending_signal() : 0;
}

std::string base_name(const std::string& path) {
    if (path == "-") return "standard input";
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string sheets(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " sheet" : " sheets");
}

// %g drops trailing zeros, so an option reads lpi=12 and not lpi=12.000000, while 7.5 stays 7.5.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

const std::string* find_option(const PrintOptions& options, const std::string& name) {
    for (const auto& option : options)
        if (option.first == name) return &option.second;
    return nullptr;
}

// A value already in the list wins, whoever put it there, so a computed setting only fills a gap.
void add_unless_given(PrintOptions& options, const std::string& name, const std::string& value) {
    if (find_option(options, name) == nullptr) options.emplace_back(name, value);
}

void remove_option(PrintOptions& options, const std::string& name) {
    std::erase_if(options, [&](const auto& option) { return option.first == name; });
}

// Only these four words match, in ASCII upper or lower case. Callers take an empty line as consent
// and ask again on other text, so a typing slip neither prints nor stops.
bool is_stop_answer(std::string answer) {
    for (char& c : answer)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return answer == "q" || answer == "quit" || answer == "n" || answer == "no";
}

// One object serves one run. It keeps references to the request and the services, which must
// outlive it, and its fields stay readable after run() has thrown, which is what finish_text
// depends on.
class TwoSidedPrint {
public:
    TwoSidedPrint(const PrintRequest& request, PrintServices& services)
        : request_(request), services_(services) {}

    // The checks that can refuse the request as a whole stand before the loop over the rounds, so
    // their messages can truthfully say that nothing was sent.
    int run() {
        destination_ = services_.server.find_destination(request_.destination, request_.options);
        options_ = destination_.options;
        check_signal();
        // A request for one half goes out one-sided even on a printer that prints both sides,
        // because its pages belong on separate sheets.
        duplex_ =
            destination_.prints_both_sides && !request_.manual && request_.side == PrintSide::both;
        set_sides();
        if (request_.raw && services_.server.takes_plain_text(destination_) == false)
            throw PrintError{shell_quoted(destination_.name) +
                             ": the printer takes no plain text, so --raw cannot print on it "
                             "(without --raw the text is printed for it); nothing was sent"};

        DocumentPlan plan;
        plan.raw = request_.raw;
        plan.charset = request_.charset;
        plan.locale_set = services_.locale_set;
        plan.pages = request_.pages;
        // A copy, because layout_from_options changes the area it is given; destination_.area
        // keeps its own margins.
        SheetArea area = destination_.area;
        TextLayout layout;
        if (!request_.raw) {
            if (area.width <= 0 || area.length <= 0)
                throw PrintError{shell_quoted(destination_.name) +
                                 ": the server tells no paper size for it; name one with -o "
                                 "media=..., or send plain text with --raw"};
            layout = layout_from_options(options_, area);
            // The census taken of the document has one entry per choice of columns in this object,
            // so fit() must be given the same choices.
            plan.choices = fit_choices(area, layout);
            plan.wrap = layout.wrap;
        }
        // The callback throws Interrupted, which lets a signal end the preparation of a long
        // document midway.
        document_ = prepare_document(request_.file, plan, [this] { check_signal(); });
        total_ = document_.pages;
        if (total_ == 0)
            throw PrintError{shell_quoted(base_name(request_.file)) +
                             (request_.pages.empty() ? ": nothing to print (the file is empty)"
                                                     : ": no page of the --pages list is in it")};
        if (!request_.raw) {
            tell_text_source();
            fit(plan.choices, area, layout);
        }

        // A sheet carries two pages, so a round of 250 sheets is 500 pages, and 1201 pages go as
        // 1-500, 501-1000 and 1001-1201. Rounds before the last thus have an even count and start
        // on an odd page, so only the last round can end in a sheet without a back. The 2ull makes
        // the product 64 bits wide.
        const std::uint64_t round_pages =
            request_.sheets_per_round > 0 ? 2ull * request_.sheets_per_round : total_;
        const bool turns = !duplex_ && request_.side == PrintSide::both && total_ > 1;
        // 500 pages make 250 sheets and pass without a question; 501 make 251 and ask. A round
        // size given by the user, however large, is taken as the answer already.
        const bool too_many =
            request_.sheets_per_round == 0 && (total_ + 1) / 2 > sheets_a_tray_holds;
        // Settled before the first job, or the odd pages could be printed with nobody able to say
        // that the stack is back in the tray. Standard input cannot give answers while it carries
        // the document, hence the argument.
        if ((turns || too_many) && !services_.person.can_answer(request_.file == "-"))
            throw PrintError{
                "no terminal to ask on, and standard input gives no answer: nothing was sent. "
                "One half at a time needs no answer: " +
                command(PrintSide::odd, 1, total_) + ", then " +
                command(PrintSide::even, 1, total_)};
        if (too_many) confirm_long_pass();

        // first_ and last_ are members because finish_text reads them when an exception leaves the
        // loop.
        for (first_ = 1; first_ <= total_; first_ += round_pages) {
            last_ = std::min(total_, first_ + round_pages - 1);
            print_round();
        }
        return 0;
    }

    void say(const std::string& line) { services_.person.note(line); }
    void check_signal() const {
        if (int signal = pending_signal(services_.signals)) throw Interrupted{signal};
    }
    bool sent_any() const { return sent_any_; }

    // What prints the rest of the document after an end.
    std::string finish_text(bool job_survives) const {
        // Commands come in the order they must be run: first what is left of the round in hand,
        // then the pages after it. With 10 pages in rounds of 2 sheets, an even job lost in pages
        // 5-8 gives the even side of 5-8, then 9-10 on the side first asked for.
        std::vector<std::string> commands;
        // A round starts on an odd page, so a second page in it is its first even one.
        const bool has_even = last_ > first_;
        const PrintSide side = request_.side;
        // A two-sided job holds the whole round, so it is either still queued in full or has to be
        // sent again in full.
        if (duplex_) {
            if (!job_survives) commands.push_back(command(side, first_, last_));
        } else if (phase_ == Phase::odd) {
            // A lost odd job means the round starts over. One that still prints leaves only the
            // even half, and nothing at all when the user asked for the odd side alone.
            if (!job_survives)
                commands.push_back(command(side, first_, last_));
            else if (side == PrintSide::both && has_even)
                commands.push_back(command(PrintSide::even, first_, last_));
        } else if (phase_ == Phase::turn || !job_survives) {
            // At the turn the odd pages are out and the even ones not sent, so the even half is
            // due whatever job_survives says. In the even phase it is due only when its job was
            // lost.
            if (has_even) commands.push_back(command(PrintSide::even, first_, last_));
        }
        if (last_ < total_) commands.push_back(command(side, last_ + 1, total_));
        if (commands.empty()) return "";
        // The person must wait only when a job is still on its way; at the turn the last job has
        // completed.
        std::string text = job_survives && phase_ != Phase::turn
                               ? "; once it is out, the rest prints with: "
                               : "; the rest prints with: ";
        for (std::size_t i = 0; i < commands.size(); ++i)
            text += (i > 0 ? ", then " : "") + commands[i];
        if (request_.file == "-") text += " (FILE: the document, which came from standard input)";
        return text;
    }

private:
    enum class Phase { odd, turn, even };

    std::string file_name() const { return base_name(request_.file); }

    void set_sides() {
        // The user's -o sides= wins; the queue's own default and lpoptions
        // do not, since a two-sided pass scrambles the stack.
        const bool given = find_option(request_.options, "sides") != nullptr;
        if (given) return;
        // Both names are taken out before the one setting goes in, so no two-sided default is left
        // beside it to contradict it.
        remove_option(options_, "sides");
        remove_option(options_, "Duplex");
        options_.emplace_back("sides", duplex_ ? "two-sided-long-edge" : "one-sided");
    }

    // Notes on how the text was read, for a user who sees wrong characters on paper. Raw documents
    // skip this and the fit.
    void tell_text_source() {
        const std::string name = shell_quoted(file_name());
        if (document_.read_as != "UTF-8") {
            std::string line = name + ": read as " + document_.read_as + ", sent as UTF-8";
            if (!request_.charset) line += " (--charset names another set)";
            say(line);
        }
        if (document_.replaced > 0)
            say(name + ": " + std::to_string(document_.replaced) +
                " characters the text filter cannot print replaced by '?' (--charset names the "
                "file's set)");
    }

    // Chooses the density that puts each page on one sheet, and refuses a document of several
    // pages when there is none: a page running onto a second sheet would shift all the backs after
    // it. Needs the finished census in document_.
    void fit(const FitChoices& choices, const SheetArea& area, const TextLayout& layout) {
        const SheetFit fit = fit_census(document_.census, choices, area, layout);
        if (total_ == 1) {
            // One page has no backs to keep in step: the filter may break it
            // into sheets as it likes.
            const int lines = fit.fits ? fit.lines : lines_per_sheet(area, layout);
            const std::size_t filled =
                document_.census.first_page.empty() ? 0 : document_.census.first_page.front();
            // Rounds up: 130 lines at 66 a sheet give (130 + 65) / 66 = 2 sheets. An empty page
            // still takes one, and the test on lines keeps a zero out of the division.
            sheets_of_one_page_ =
                lines > 1 ? std::max<std::uint64_t>(1, (filled + lines - 1) / lines) : 1;
            // A single page that does not fit is printed all the same, without an added lpi or
            // cpi.
            if (fit.fits) apply(fit);
            return;
        }
        if (!fit.fits) {
            // The advice names one line less than the sheet holds, as a form feed after a full
            // sheet would add a blank one: 66 lines a sheet suggest pages of 65.
            const int readable = lines_per_sheet(area, layout);
            throw PrintError{
                "page " + std::to_string(fit.first_unfit_page) + " does not fit one sheet: it " +
                "fills " + std::to_string(fit.unfit_lines) + " lines at " + number(fit.lpi) +
                " lines and " + number(fit.cpi) + " characters per inch, and a sheet of " +
                destination_.media_name + " takes " +
                std::to_string(fit.lines > 0 ? fit.lines - 1 : 0) +
                "; nothing was printed. Pages of " + std::to_string(readable - 1) +
                " lines fit: pr -F -l " + std::to_string(readable - 1) + " " +
                (request_.file == "-" ? std::string("FILE") : shell_quoted(request_.file)) +
                " | foliator --print -"};
        }
        apply(fit);
    }

    // Lines on a sheet at the user's lpi, else the filter's own 6.
    static int lines_per_sheet(const SheetArea& area, const TextLayout& layout) {
        // The area is in points, 72 to the inch: 792 points with no margins at 6 lines per inch
        // give 66 lines. The small addend keeps a product that rounding left just under a whole
        // number from being cut to the line below.
        const double height = area.length - area.top - area.bottom;
        return static_cast<int>(height * layout.lpi.value_or(6) / 72.0 + 1e-6);
    }

    // Both settings go into the job even at the filter's defaults, but the user is told only when
    // the text comes out denser or otherwise different from 6 and 10.
    void apply(const SheetFit& fit) {
        add_unless_given(options_, "lpi", number(fit.lpi));
        add_unless_given(options_, "cpi", number(fit.cpi));
        if (fit.lpi != 6 || fit.cpi != 10)
            say("every page on its own sheet at " + number(fit.lpi) + " lines and " +
                number(fit.cpi) + " characters per inch");
    }

    // Returns only on an empty line. A stop word or the end of input throws before anything is
    // sent, with a command that splits the same job into rounds of 250 sheets.
    void confirm_long_pass() {
        const std::uint64_t count = (total_ + 1) / 2;
        for (;;) {
            // Keys pressed before the question must not count as its answer; an early Enter would
            // start the whole pass.
            services_.person.discard_typed();
            services_.person.tell(
                "\n" + sheets(count) + " go through " + shell_quoted(destination_.name) +
                " in one pass: more than most trays hold (--sheets-per-round N prints them in "
                "rounds).\nPress Enter to print them in one pass, or q and Enter to stop: ");
            const std::optional<std::string> line = read_answer();
            if (!line || is_stop_answer(*line))
                throw PrintError{"nothing was sent; in rounds of 250 sheets: " +
                                 command(request_.side, 1, total_, 250)};
            if (line->empty()) return;
        }
    }

    std::optional<std::string> read_answer() {
        const std::optional<std::string> line = services_.person.read_line();
        // What follows starts on a line of its own, after a ^C too.
        if (!line) services_.person.tell("\n");
        // Checked before the result is handed back, so a pending signal leaves as Interrupted and
        // callers may read an empty result as the end of input.
        check_signal();
        return line;
    }

    // Prints pages first_ to last_ and returns once the jobs of the round have completed; any
    // other end is an exception. phase_ must change just ahead of each step, since it decides what
    // finish_text offers.
    void print_round() {
        const std::uint64_t pages = last_ - first_ + 1;
        // A round that covers the whole document sends the prepared file itself; only a part is
        // cut out into a file of its own.
        const std::string text = first_ == 1 && last_ == total_
                                     ? document_.path
                                     : pages_to_file(document_, document_.path, first_, last_);
        // Titles and messages name the page range only when there is more than one round.
        const std::string round = total_ > pages ? " " + page_span(first_, last_) : "";
        if (duplex_) {
            phase_ = Phase::odd;
            if (first_ == 1)
                say(shell_quoted(destination_.name) +
                    " prints both sides itself: one job, two-sided (--manual asks for two "
                    "passes)");
            print_job("both sides" + round, text, (pages + 1) / 2);
            return;
        }
        phase_ = Phase::odd; // nothing of this round is sent yet
        PrivateFile odd, even;
        // Both halves are made before the odd job is sent, so a split that fails cannot leave
        // printed fronts without their backs.
        const SplitOutcome split = services_.split(text, odd.path(), even.path());
        if (split.status != 0) {
            std::string lines;
            // The handler puts the program's name before the first line only, so the following
            // ones bring their own.
            for (const auto& failure : split.failures)
                lines += (lines.empty() ? "" : "\nfoliator: ") + failure;
            // After earlier rounds the message must also say how to go on. phase_ is still odd
            // here, so false makes finish_text offer this round from its start, then the rest.
            if (sent_any_) throw Stopped{lines, false};
            throw PrintError{lines};
        }
        check_signal();
        // Five pages in reverse send a blank, 4, 2 onto a tray with sheet 5 on top, then 3, then
        // 1. Without the blank, page 4 would land on the back of page 5.
        const bool blank_back = request_.reverse && pages % 2 == 1;
        phase_ = request_.side == PrintSide::even ? Phase::even : Phase::odd;
        if (request_.side != PrintSide::even) {
            print_job("odd pages" + round, odd.path(), (pages + 1) / 2);
            // A lone page has no back, so the round ends here without a question about the stack.
            // The notes are for a one-page document, where a missing form feed may surprise the
            // user.
            if (pages == 1) {
                if (total_ == 1 && !document_.form_feeds)
                    say(shell_quoted(file_name()) + ": no form feed, so one page, printed as it " +
                        "stands" + (request_.raw ? "" : " on " + sheets(sheets_of_one_page_)));
                else if (total_ == 1)
                    say("one page: there are no even pages to print");
                return;
            }
        }
        if (request_.side == PrintSide::odd) return;
        if (pages == 1) {
            say("page " + std::to_string(first_) + " has no even page to print");
            return;
        }
        // Normal order sends the split's even file as it is; reverse replaces the path with that
        // of the reordered copy.
        std::string even_path = even.path();
        PrivateFile reversed;
        if (request_.reverse) {
            PieceWriter out(reversed.fd(), "the even pages");
            write_pages_last_first(even.path(), out, blank_back);
            even_path = reversed.path();
        }
        // With the even side alone no odd job ran just now, so there is no stack to ask about.
        if (request_.side == PrintSide::both) {
            phase_ = Phase::turn;
            ask_for_stack(pages);
        }
        phase_ = Phase::even;
        // Counts the blank back as a sheet: 5 pages give 2 in normal order and 3 in reverse.
        print_job("even pages" + round, even_path, pages / 2 + (blank_back ? 1 : 0));
    }

    std::string page_span(std::uint64_t first, std::uint64_t last) const {
        return first == last ? "(page " + std::to_string(first) + ")"
                             : "(pages " + std::to_string(first) + "-" + std::to_string(last) + ")";
    }

    // Sends one job and stays with it until it has completed. `count` is the sheets expected at
    // one page a side, used for the message alone.
    void print_job(const std::string& what, const std::string& path, std::uint64_t count) {
        const std::string title = file_name() + " (" + what + ")";
        const int job = services_.server.submit(destination_, title, options_, path, request_.raw);
        // Set only once submit has returned, so a refused first job is reported without commands
        // for a rest, while a failure from here on gets them.
        sent_any_ = true;
        const std::string head = what + ": job " + std::to_string(job);
        // A one-page document may run over several sheets, so the estimate from fit() replaces the
        // count. It is 0 for raw text, which has no fit.
        const bool one_long_page = total_ == 1 && sheets_of_one_page_ > 0;
        const std::uint64_t shown = one_long_page ? sheets_of_one_page_ : count;
        // A raw job's sheets are the printer's to count.
        say(head + " on " + shell_quoted(destination_.name) +
            (request_.raw ? "" : ", " + sheets(shown)));
        follow(job, head);
        say(head + ", printed.");
    }

    // Polls the server until the job completes, which is the only normal return. A job that ended
    // otherwise or is held throws Stopped; waiting, queued and printing are shown to the person,
    // and the loop goes on without a time limit.
    void follow(int job, const std::string& head) {
        const HostWait waits(services_.signals);
        WaitClock clock;
        const auto started = WaitClock::Clock::now();
        const std::string stays = "; Ctrl-C to stop, the job stays queued as job " +
                                  std::to_string(job) + ", `cancel " + std::to_string(job) +
                                  "` removes it";
        for (;;) {
            check_signal();
            const JobStatus status = services_.server.job_status(destination_, job);
            const auto now = WaitClock::Clock::now();
            if (status.state == JobStatus::State::completed) return;
            // false, because this job will print nothing more and its pages have to be offered
            // again.
            if (job_has_ended(status))
                throw Stopped{head + " can no longer print: " + end_words(status), false};
            // A held job waits for someone to release it, so following it could last forever. It
            // is still in the queue, hence true: its own pages are not offered a second time.
            if (status.state == JobStatus::State::held)
                throw Stopped{
                    head + " is held by the server" +
                        (status.message.empty() ? "" : " (" + their_words(status.message) + ")") +
                        "; it stays queued (`lp -i " + std::to_string(job) +
                        " -H resume` releases it, `cancel " + std::to_string(job) + "` removes it)",
                    true};
            if (const auto words = wait_words(status)) {
                // A backend that lost its device mid-job still says "Printing.".
                const std::string message = status.device_unreachable ? std::string()
                                            : status.message.empty()  ? status.printer_message
                                                                      : status.message;
                services_.person.status(
                    "waiting: " + *words +
                        (message.empty() ? "" : " (" + their_words(message) + ")") + " (since " +
                        clock_text(clock.since(*words, now)) + ")" + stays,
                    *words + message);
            } else {
                clock.since("", now);
                // The second text is the state without the elapsed time, which changes while the
                // state stays the same.
                services_.person.status(
                    head + (status.state == JobStatus::State::pending ? ", queued" : ", printing") +
                        " (" + clock_text(now - started) + ")",
                    status.state == JobStatus::State::pending ? "queued" : "printing");
            }
            // The next question to the server comes one poll_interval later; a pause that reports
            // false has the signal looked at before that.
            if (!waits.pause_until(HostWait::Clock::now() + services_.poll_interval))
                check_signal();
        }
    }

    // Returns when the person presses Enter alone. print_round comes here only with two pages or
    // more, which turn_instructions needs to have a sheet left to name.
    void ask_for_stack(std::uint64_t pages) {
        const StackTurn turn = stack_turn(pages, request_.reverse);
        // Must agree with the count given to the even job: 5 pages have 2 backs, or 3 in reverse
        // with the blank one.
        const std::uint64_t backs = pages / 2 + (request_.reverse && pages % 2 == 1 ? 1 : 0);
        for (;;) {
            services_.person.discard_typed();
            services_.person.tell("\nThe odd pages are printed on " +
                                  shell_quoted(destination_.name) + ": " + sheets((pages + 1) / 2) +
                                  ".\n" + turn_instructions(turn, pages, first_) +
                                  "\nPress Enter to print the even pages (" + sheets(backs) +
                                  "), or q and Enter to stop: ");
            const std::optional<std::string> line = read_answer();
            // job_survives keeps its default of true, but phase_ is turn, so finish_text still
            // offers the even pages.
            if (!line) throw Stopped{"no answer (the input ended); the even pages are not sent"};
            if (is_stop_answer(*line)) throw Stopped{"stopped; the even pages are not sent"};
            if (line->empty()) return;
        }
    }

    // The command that prints pages [first, last] (of the selected ones) on
    // `side`, as this one was given.
    std::string command(PrintSide side, std::uint64_t first, std::uint64_t last,
                        unsigned rounds = 0) const {
        // Built from the request and not from options_, so sides, lpi and cpi worked out for this
        // run are not frozen into the command but worked out again. The destination is named as it
        // was found, which keeps the rest on the same printer even if the request named none.
        std::string text = "foliator --print";
        if (!destination_.name.empty()) text += " -d " + shell_quoted(destination_.name);
        for (const auto& [name, value] : request_.options)
            text += " -o " + shell_quoted(name + "=" + value);
        if (request_.charset) text += " --charset " + shell_quoted(*request_.charset);
        if (request_.raw) text += " --raw";
        if (request_.reverse) text += " --reverse";
        if (request_.manual) text += " --manual";
        if (side == PrintSide::odd) text += " --side odd";
        if (side == PrintSide::even) text += " --side even";
        // Left out only when the command covers the whole file. first and last count the selected
        // pages, while --pages counts those of the file, so the user's spans and
        // document_.file_pages go along to write the list.
        if (!request_.pages.empty() || first > 1 || last < total_)
            text += " --pages " +
                    file_page_list(joined_spans(request_.pages), document_.file_pages, first, last);
        // 0 means that the caller asks for no size of its own, and the one from the request, if
        // there is one, carries over.
        if (rounds == 0) rounds = request_.sheets_per_round;
        if (rounds > 0) text += " --sheets-per-round " + std::to_string(rounds);
        text += " " + (request_.file == "-" ? std::string("FILE") : shell_quoted(request_.file));
        return text;
    }

    const PrintRequest& request_;
    PrintServices& services_;
    PrintDestination destination_;
    PrintOptions options_;
    PreparedDocument document_;
    bool duplex_ = false;
    bool sent_any_ = false;
    Phase phase_ = Phase::odd;
    // Pages selected for printing, which may be fewer than the file has.
    std::uint64_t total_ = 0;
    std::uint64_t first_ = 1, last_ = 0; // the round in hand
    // Set by fit() for a one-page document and otherwise left at 0, which print_job takes as no
    // estimate.
    std::uint64_t sheets_of_one_page_ = 0;
};

} // namespace

int print_two_sided(const PrintRequest& request, PrintServices& services) {
    // Stands outside the try block, because the handlers still need its progress to name the
    // remaining commands.
    TwoSidedPrint print(request, services);
    auto stopped_by_signal = [&](int signal) {
        // The job in hand was not cancelled, so finish_text is told that it survives. Before the
        // first job there is nothing to say, and only the status tells of the signal: 130 for
        // signal 2.
        if (print.sent_any())
            print.say("foliator: stopped; nothing sent is cancelled" + print.finish_text(true));
        return 128 + signal;
    };
    try {
        return print.run();
    } catch (const Interrupted& stop) {
        return stopped_by_signal(stop.signal);
    } catch (const Stopped& stop) {
        // A signal can make a step fail before anyone has looked for it, so a pending one takes
        // precedence over the failure, here and below.
        if (int signal = pending_signal(services.signals)) return stopped_by_signal(signal);
        print.say("foliator: " + stop.text + print.finish_text(stop.job_survives));
        return 1;
    } catch (const PrintError& error) {
        if (int signal = pending_signal(services.signals)) return stopped_by_signal(signal);
        // Before the first job the message stands alone. Later the step in hand counts as not
        // sent, and its pages are offered with the rest.
        print.say("foliator: " + error.message +
                  (print.sent_any() ? print.finish_text(false) : std::string()));
        return 1;
    }
}

} // namespace foliator

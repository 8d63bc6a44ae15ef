/*
 * Puts a job's polled status into plain words: why it waits, or why it ended. State reasons are
 * compared by name with their severity ending removed, and messages by how they begin. Where
 * several causes hold at once, the order of the tests and tables picks the one to tell. WaitClock
 * then times a wait by its words, so a change in the wording starts the time again.
 */
#include "app/job_progress.h"

#include "platform/text/shell_quote.h"

#include <cstdio>
#include <string_view>

namespace foliator {

namespace {

// A printer-state-reason without its -report, -warning or -error ending.
std::string_view reason_name(std::string_view reason) {
    // At most one ending is cut: "media-empty-warning" becomes "media-empty", and a reason without
    // such an ending comes back whole. The result is a view into the argument and lives no longer
    // than its text.
    for (std::string_view end : {"-report", "-warning", "-error"})
        if (reason.ends_with(end)) return reason.substr(0, reason.size() - end.size());
    return reason;
}

// An error ending is enough whatever the name. The names below count with any ending or none, so
// "offline-report" says it too.
bool reason_says_cannot_print(std::string_view reason) {
    if (reason.ends_with("-error")) return true;
    const std::string_view name = reason_name(reason);
    return name == "connecting-to-device" || name == "offline" || name == "shutdown" ||
           name == "timed-out";
}

// The socket, ipp and lpd backends leave one of these as the printer's
// message while they cannot reach the device, with no state reason beside it
// (a refused or unrouted connection).
bool message_says_cannot_print(std::string_view message) {
    for (std::string_view words :
         {"Unable to connect", "The printer may not exist or is unavailable",
          "The printer is not responding", "Unable to locate printer", "Printer not connected"})
        if (message.starts_with(words)) return true;
    return false;
}

// The reason is also compared whole because some names looked for end in "-error" themselves: cut
// down, "document-format-error" would be "document-format" and never match.
bool has(const std::vector<std::string>& reasons, std::string_view name) {
    for (const auto& reason : reasons)
        if (reason_name(reason) == name || reason == name) return true;
    return false;
}

// The printer's reasons that say it cannot go on, in plain words.
std::optional<std::string> printer_fault(const std::vector<std::string>& reasons) {
    static const struct {
        std::string_view name;
        const char* words;
    } known[] = {
        {"media-empty", "the printer is out of paper"},
        {"media-needed", "the printer is out of paper"},
        {"media-jam", "the paper is jammed"},
        {"door-open", "a cover of the printer is open"},
        {"cover-open", "a cover of the printer is open"},
        {"interlock-open", "a cover of the printer is open"},
        {"toner-empty", "the printer is out of toner"},
        {"marker-supply-empty", "the printer is out of toner or ink"},
        {"paused", "the printer is paused"},
        {"moving-to-paused", "the printer is paused"},
    };
    // The table's order decides, not the printer's: with both "paused" and "media-jam" reported,
    // the jam is told. Put a more telling cause above a more general one.
    for (const auto& entry : known)
        if (has(reasons, entry.name)) return std::string(entry.words);
    // An error the table does not know is still told, by its own name: "fuser-over-temp-error" is
    // shown as "fuser-over-temp".
    for (const auto& reason : reasons)
        if (reason.ends_with("-error"))
            return "the printer reports a fault (" + their_words(std::string(reason_name(reason))) +
                   ")";
    return std::nullopt;
}

} // namespace

bool printer_cannot_print(const JobStatus& status) {
    for (const auto& reason : status.printer_reasons)
        if (reason_says_cannot_print(reason)) return true;
    return message_says_cannot_print(status.message) ||
           message_says_cannot_print(status.printer_message);
}

std::optional<std::string> wait_words(const JobStatus& status) {
    using State = JobStatus::State;
    // Goes from the most particular cause to the most general. A reason such as
    // "media-empty-error" also makes printer_cannot_print true, so printer_fault has to come first
    // or an empty tray would read as a printer that does not answer.
    if (status.state == State::unanswered) return "the print server does not answer";
    if (has(status.reasons, "printer-stopped")) return "the printer's queue is stopped";
    if (auto fault = printer_fault(status.printer_reasons)) return fault;
    if (status.device_unreachable || printer_cannot_print(status))
        return "the printer does not answer";
    // Reached only when no reason or message above explained the stop.
    if (status.state == State::stopped) return "the printer stopped the job";
    return std::nullopt;
}

bool job_has_ended(const JobStatus& status) {
    using State = JobStatus::State;
    return status.state == State::cancelled || status.state == State::aborted ||
           status.state == State::gone;
}

// Meant for a job that job_has_ended accepts: a state other than gone or cancelled gets the words
// for an aborted job.
std::string end_words(const JobStatus& status) {
    using State = JobStatus::State;
    std::string words;
    if (status.state == State::gone) {
        words = "the print server no longer has it";
    } else if (status.state == State::cancelled) {
        // The first match wins, so a job with several of these reasons is told by the one that
        // stands first here.
        words = has(status.reasons, "job-canceled-by-operator") ? "the administrator cancelled it"
                : has(status.reasons, "job-canceled-at-device") ? "it was cancelled at the printer"
                : has(status.reasons, "job-canceled-by-user")   ? "someone cancelled it"
                                                                : "it was cancelled";
    } else {
        words = has(status.reasons, "document-format-error") ? "the printer could not read it"
                : has(status.reasons, "document-unprintable-error")
                    ? "the printer could not print it"
                : has(status.reasons, "job-data-insufficient") ? "the printer did not get all of it"
                                                               : "the print server gave it up";
    }
    // The message is added to the words for every kind of end, quoted because it comes from
    // outside.
    if (!status.message.empty()) words += " (" + their_words(status.message) + ")";
    return words;
}

std::string their_words(const std::string& words) { return shell_quoted_always(words); }

// Part seconds are dropped. 3723 seconds give 1 hour, 62 % 60 = 2 minutes and 3 seconds,
// "1:02:03"; 725 seconds give "12:05", the hours left out while they are zero.
std::string clock_text(std::chrono::steady_clock::duration span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    const auto hours = seconds / 3600;
    const auto minutes = seconds / 60 % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(seconds % 60));
    return text;
}

// New words restart the wait and return zero; the same words return the time since they first
// came. The stored words begin empty, so the first call needs words that are not.
WaitClock::Clock::duration WaitClock::since(const std::string& words, Clock::time_point now) {
    if (words != words_) {
        words_ = words;
        started_ = now;
    }
    return now - started_;
}

} // namespace foliator

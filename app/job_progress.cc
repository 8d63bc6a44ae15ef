#include "app/job_progress.h"

#include <string_view>

namespace foliator {

namespace {

// A printer-state-reason without its -report, -warning or -error ending.
std::string_view reason_name(std::string_view reason) {
    for (std::string_view end : {"-report", "-warning", "-error"})
        if (reason.ends_with(end)) return reason.substr(0, reason.size() - end.size());
    return reason;
}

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

std::string report_of(const JobStatus& status) {
    std::string report = std::to_string(static_cast<int>(status.state)) + '\n' +
                         std::to_string(status.sheets_done) + '\n' + status.message + '\n' +
                         status.printer_message + '\n';
    for (const auto& reason : status.reasons) report += reason + ' ';
    report += '\n';
    for (const auto& reason : status.printer_reasons) report += reason + ' ';
    return report;
}

} // namespace

bool printer_cannot_print(const JobStatus& status) {
    for (const auto& reason : status.printer_reasons)
        if (reason_says_cannot_print(reason)) return true;
    return message_says_cannot_print(status.message) ||
           message_says_cannot_print(status.printer_message);
}

bool ProgressWatch::stalled(const JobStatus& status, Clock::time_point now) {
    // The first report of all is new too, and starts the count.
    if (seen_.insert(report_of(status)).second) since_ = now;
    return printer_cannot_print(status) && now - since_ >= limit_;
}

} // namespace foliator

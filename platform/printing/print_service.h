#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace foliator {

// A failure of the print path, with the text to show: the server's own words
// where it refused, the program's where a host service failed.
struct PrintError {
    std::string message;
};

// Job options as lp takes them: -o NAME=VALUE, in order.
using PrintOptions = std::vector<std::pair<std::string, std::string>>;

// One -o argument as lp reads it: options separated by spaces, values in
// quotes where they hold spaces, a bare NAME for a true one ("landscape").
PrintOptions parse_job_options(const std::string& argument);

// Where a page of text can go on the destination's paper, in points (1/72 in):
// the sheet and the printable area's distance from each of its edges.
struct SheetArea {
    double width = 0;
    double length = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

struct PrintDestination {
    std::string name;               // as lp would name it, "office" or "office/duplex"
    std::string media;              // the media name the area is of, such as "iso_a4_210x297mm"
    std::string media_name;         // as lp names it to people: "A4", "Letter"
    SheetArea area;                 // of the media the job will print on
    PrintOptions options;           // the user's own (-o first, then their lpoptions), lp's merge
    bool prints_both_sides = false; // sides-supported holds two-sided-long-edge
};

struct JobStatus {
    // `unanswered`: the server did not answer (it is restarting, paused or
    // gone for a while); `gone`: the server no longer knows the job.
    enum class State {
        pending,
        held,
        processing,
        stopped,
        cancelled,
        aborted,
        completed,
        unanswered,
        gone
    };
    State state = State::pending;
    std::vector<std::string> reasons; // job-state-reasons
    std::string message;              // what the server or the printer says of it, if anything
    int sheets_done = 0;              // job-impressions-completed, 0 where not known
    std::vector<std::string> printer_reasons; // printer-state-reasons of the job's printer
    std::string printer_message;              // its printer-state-message
    // The device behind the queue takes no connection (looked at only
    // where it is an IPP printer, while the job prints).
    bool device_unreachable = false;
};

// The print server as the print path needs it. Every call returns within a
// few seconds or raises PrintError (a server that is gone or does not answer).
class PrintService {
public:
    virtual ~PrintService() = default;
    // `name` empty: the destination lp would take (LPDEST, PRINTER, the
    // user's default, the server's). `options` are the user's -o options,
    // which win over their lpoptions; the media they name is the one measured.
    virtual PrintDestination find_destination(const std::string& name,
                                              const PrintOptions& options) = 0;
    // Sends the file as one job of one document and returns the job's number.
    virtual int submit(const PrintDestination& destination, const std::string& title,
                       const PrintOptions& options, const std::string& path, bool raw) = 0;
    // Never raises: a server that does not answer gives State::unanswered,
    // with its reason as the message, and is tried again at the next call.
    virtual JobStatus job_status(const PrintDestination& destination, int job) = 0;
    // Whether the printer behind the destination takes plain text as it is,
    // where it says (its document-format-supported); nothing where unknown.
    virtual std::optional<bool> takes_plain_text(const PrintDestination& destination) = 0;
};

} // namespace foliator

/*
 * Prints through a CUPS server, over one connection and the table of libcups functions loaded at
 * run time. find_destination() comes first: it fills `dest_` and `info_`, on which submitting, the
 * status of a job and the question about plain text all rely. A call made through guarded() has a
 * time limit, after which the watchdog shuts down the socket of `http_` and a PrintError follows.
 * job_status() turns such an error into an unanswered state and has the next call reconnect.
 */
#include "platform/printing/cups_print_service.h"

#include "platform/printing/cups_library.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace foliator {

namespace {

// libcups measures media in hundredths of a millimetre, 2540 to the inch, and a point is 1/72
// inch: an A4 width of 21000 becomes 21000 * 72 / 2540 = 595.28 points.
constexpr double points_per_hundredth_mm = 72.0 / 2540.0;

// The user's options first; then those of the destination (lpoptions) that
// the user did not give, as lp merges them.
PrintOptions merge_options(const PrintOptions& user, const cups_dest_t& dest) {
    PrintOptions merged = user;
    for (int i = 0; i < dest.num_options; ++i) {
        const std::string name = dest.options[i].name;
        bool given = false;
        // A user's sides=one-sided with a destination's sides=two-sided-long-edge and media=A4
        // gives sides=one-sided and media=A4.
        for (const auto& option : user) given = given || option.first == name;
        if (!given) merged.emplace_back(name, dest.options[i].value);
    }
    return merged;
}

// The result points into `options`, so the list must not change while it is in use. The first
// entry of that name wins.
const std::string* find_option(const PrintOptions& options, const char* name) {
    for (const auto& option : options)
        if (option.first == name) return &option.second;
    return nullptr;
}

// Owns an option array in the form libcups takes. cupsAddOption may move the array and returns the
// new count, so both go through each call; copying is barred because two owners would free the
// same array.
struct CupsOptions {
    const CupsLibrary& cups;
    int count = 0;
    cups_option_t* list = nullptr;
    CupsOptions(const CupsLibrary& library, const PrintOptions& options) : cups(library) {
        for (const auto& [name, value] : options)
            count = cups.cupsAddOption(name.c_str(), value.c_str(), count, &list);
    }
    ~CupsOptions() { cups.cupsFreeOptions(count, list); }
    CupsOptions(const CupsOptions&) = delete;
    CupsOptions& operator=(const CupsOptions&) = delete;
};

// Pending also stands for state numbers that have no case here, and job_status() then asks the
// printer for its state as well.
JobStatus::State state_of(int ipp_state) {
    switch (ipp_state) {
    case IPP_JSTATE_HELD:
        return JobStatus::State::held;
    case IPP_JSTATE_PROCESSING:
        return JobStatus::State::processing;
    case IPP_JSTATE_STOPPED:
        return JobStatus::State::stopped;
    case IPP_JSTATE_CANCELED:
        return JobStatus::State::cancelled;
    case IPP_JSTATE_ABORTED:
        return JobStatus::State::aborted;
    case IPP_JSTATE_COMPLETED:
        return JobStatus::State::completed;
    default:
        return JobStatus::State::pending;
    }
}

// The successful statuses up to this one include answers where the server ignored, replaced or
// found conflicting attributes; a job made under such an answer still counts as made.
bool failed(ipp_status_t status) { return status > IPP_STATUS_OK_CONFLICTING; }

} // namespace

// libcups does the splitting and the unquoting. An option that comes back with an empty value is
// stored as "true", and the strings are copied before libcups' array is freed.
PrintOptions parse_job_options(const std::string& argument) {
    const CupsLibrary& cups = cups_library();
    cups_option_t* list = nullptr;
    const int count = cups.cupsParseOptions(argument.c_str(), 0, &list);
    PrintOptions options;
    for (int i = 0; i < count; ++i)
        options.emplace_back(list[i].name, *list[i].value != '\0' ? list[i].value : "true");
    cups.cupsFreeOptions(count, list);
    return options;
}

std::unique_ptr<CupsPrintService> CupsPrintService::connect(std::chrono::milliseconds call_limit,
                                                            const SignalWatch* signals) {
    const CupsLibrary& cups = cups_library();
    const std::string server = cups.cupsServer();
    // The watchdog exists only once the object does, so the connection attempt carries the same
    // limit itself, in milliseconds.
    http_t* http =
        cups.httpConnect2(server.c_str(), cups.ippPort(), nullptr, AF_UNSPEC, cups.cupsEncryption(),
                          1, static_cast<int>(call_limit.count()), nullptr);
    if (http == nullptr) {
        // libcups' own clean-up may overwrite the reason with one of its own.
        const int error = errno;
        // Only reasons that fit a failed connection are shown; with another errno the message ends
        // after the server's name.
        const bool told = error == ECONNREFUSED || error == ENOENT || error == ETIMEDOUT ||
                          error == EHOSTUNREACH || error == ENETUNREACH || error == EACCES;
        // A name that starts with a slash is a local socket and has no port to show, while
        // "localhost" with port 631 reads "localhost:631".
        const std::string where =
            server[0] == '/' ? server : server + ":" + std::to_string(cups.ippPort());
        throw PrintError{"cannot reach the print server " + where +
                         (told ? std::string(": ") + std::strerror(error) : std::string())};
    }
    return std::unique_ptr<CupsPrintService>(
        new CupsPrintService(cups, http, server, call_limit, signals));
}

CupsPrintService::CupsPrintService(const CupsLibrary& cups, http_t* http, std::string server,
                                   std::chrono::milliseconds call_limit, const SignalWatch* signals)
    : cups_(cups), http_(http), server_(std::move(server)), call_limit_(call_limit),
      // Shutting the socket down wakes the blocked call, which then fails;
      // the descriptor stays the connection's until it is closed.
      deadline_([this] { shutdown(cups_.httpGetFd(http_), SHUT_RDWR); }, signals) {}

CupsPrintService::~CupsPrintService() {
    // When cupsCopyDestInfo failed in find_destination(), `dest_` is set and `info_` is still
    // null.
    cups_.cupsFreeDestInfo(info_);
    if (dest_ != nullptr) cups_.cupsFreeDests(1, dest_);
    cups_.httpClose(http_);
}

// Runs one libcups call under the watchdog. Once it has expired the result is dropped, even if the
// call came back with one, because the socket has been shut down by then. An ending signal takes
// the same way out. Calls must not be nested: there is one deadline, and the inner disarm() would
// leave the rest of the outer call without a limit.
template <typename Call> auto CupsPrintService::guarded(Call call) {
    deadline_.arm(call_limit_);
    auto result = call();
    if (deadline_.disarm())
        throw PrintError{"the print server " + server_ + " did not answer within " +
                         std::to_string(call_limit_.count() / 1000) + " seconds"};
    return result;
}

// Belongs right after the call that failed, as a later libcups call may replace the error text.
void CupsPrintService::fail(const std::string& what) const {
    throw PrintError{what + ": " + cups_.cupsLastErrorString()};
}

// Looks up the destination, then its capabilities, then its media, since each step needs what the
// one before it found. `dest_` and `info_` stay with the object for the later calls; the returned
// description holds the merged options, the sheet and its margins.
PrintDestination CupsPrintService::find_destination(const std::string& name,
                                                    const PrintOptions& options) {
    std::string printer = name;
    std::string instance;
    // "office/draft" asks for the instance "draft" of the printer "office". An empty name leaves
    // both parts empty, and the null passed for it below makes libcups choose the default
    // destination.
    if (auto slash = name.find('/'); slash != std::string::npos) {
        printer = name.substr(0, slash);
        instance = name.substr(slash + 1);
    }
    // For a named destination libcups also asks for the server's default
    // over a connection of its own, which no deadline here reaches: ask
    // over this one first, so that a server that does not answer is found
    // within the limit.
    if (!printer.empty()) guarded([&] { return cups_.cupsGetDefault2(http_); });
    dest_ = guarded([&] {
        return cups_.cupsGetNamedDest(http_, printer.empty() ? nullptr : printer.c_str(),
                                      instance.empty() ? nullptr : instance.c_str());
    });
    if (dest_ == nullptr) {
        if (printer.empty())
            throw PrintError{"no default destination (name one with -d, or set one with "
                             "lpoptions -d): " +
                             std::string(cups_.cupsLastErrorString())};
        fail(name);
    }
    PrintDestination destination;
    // Taken from what libcups found and not from the argument, so that a default destination has
    // its real name in messages too.
    destination.name = dest_->name;
    if (dest_->instance != nullptr) destination.name += std::string("/") + dest_->instance;
    destination.options = merge_options(options, *dest_);

    info_ = guarded([&] { return cups_.cupsCopyDestInfo(http_, dest_); });
    if (info_ == nullptr) fail(destination.name);
    cups_size_t size{};
    const std::string* media = find_option(destination.options, "media");
    // PageSize is looked at only where no media option is set.
    if (media == nullptr) media = find_option(destination.options, "PageSize");
    // libcups' own default media is Letter unless the destination's options
    // name one; the filter takes the queue's default (media-default).
    std::string queue_default;
    if (media == nullptr) {
        if (ipp_attribute_t* a = cups_.cupsFindDestDefault(http_, dest_, info_, CUPS_MEDIA))
            if (const char* name = cups_.ippGetString(a, 0, nullptr)) queue_default = name;
        // Pointing at `queue_default` also marks the name as the queue's own choice, which the
        // fallback further down tests by address.
        if (!queue_default.empty()) media = &queue_default;
    }
    int found = guarded([&] {
        return media != nullptr ? cups_.cupsGetDestMediaByName(http_, dest_, info_, media->c_str(),
                                                               CUPS_MEDIA_FLAGS_DEFAULT, &size)
                                : cups_.cupsGetDestMediaDefault(http_, dest_, info_,
                                                                CUPS_MEDIA_FLAGS_DEFAULT, &size);
    });
    // The names lp takes besides the PWG ones: a PPD's ("Letter", "A4") or
    // IPP's older ones ("na-letter").
    if (found == 0 && media != nullptr) {
        // A "Letter" that the destination did not know by that name is looked up again as
        // "na_letter_8.5x11in", its PWG name.
        const pwg_media_t* pwg = cups_.pwgMediaForPPD(media->c_str());
        if (pwg == nullptr) pwg = cups_.pwgMediaForLegacy(media->c_str());
        if (pwg != nullptr && pwg->pwg != nullptr)
            found = guarded([&] {
                return cups_.cupsGetDestMediaByName(http_, dest_, info_, pwg->pwg,
                                                    CUPS_MEDIA_FLAGS_DEFAULT, &size);
            });
    }
    // The queue's own default may name a medium that cannot be matched. The user did not ask for
    // it, so libcups' default is tried instead, and clearing `media` keeps the error below for
    // names that came from the options.
    if (found == 0 && media == &queue_default) {
        found = guarded([&] {
            return cups_.cupsGetDestMediaDefault(http_, dest_, info_, CUPS_MEDIA_FLAGS_DEFAULT,
                                                 &size);
        });
        media = nullptr;
    }
    if (found == 0 && media != nullptr)
        throw PrintError{destination.name + ": no media \"" + *media + "\" on this destination"};
    destination.prints_both_sides =
        guarded([&] {
            return cups_.cupsCheckDestSupported(http_, dest_, info_, CUPS_SIDES,
                                                CUPS_SIDES_TWO_SIDED_PORTRAIT);
        }) != 0;
    // A destination that tells no media (a raw queue) leaves the area empty.
    if (found != 0) {
        destination.media = size.media;
        const pwg_media_t* pwg = cups_.pwgMediaForPWG(size.media);
        // The PPD name, such as "A4", is preferred; a size without one keeps the name that libcups
        // gave it.
        destination.media_name = pwg != nullptr && pwg->ppd != nullptr ? pwg->ppd : size.media;
        // The last four values are margins measured from their own edges, not corners: a margin of
        // 635 becomes 18 points on whichever side it is.
        destination.area =
            SheetArea{size.width * points_per_hundredth_mm, size.length * points_per_hundredth_mm,
                      size.left * points_per_hundredth_mm,  size.bottom * points_per_hundredth_mm,
                      size.right * points_per_hundredth_mm, size.top * points_per_hundredth_mm};
    }
    return destination;
}

// Creates a job, sends the file as its one document and returns the job's number. The file is
// opened first, so that one which cannot be opened leaves no empty job on the server.
// find_destination() must have succeeded before.
int CupsPrintService::submit(const PrintDestination& destination, const std::string& title,
                             const PrintOptions& options, const std::string& path, bool raw) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PrintError{path + ": " + std::strerror(errno)};
    // Closes the file on each way out, the exceptions included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};

    CupsOptions cups_options(cups_, options);
    int job = 0;
    const ipp_status_t created = guarded([&] {
        return cups_.cupsCreateDestJob(http_, dest_, info_, &job, title.c_str(), cups_options.count,
                                       cups_options.list);
    });
    // A job number of 0 counts as a failure too, since the calls below need a real one.
    if (failed(created) || job == 0) fail(destination.name);

    // A job whose document did not arrive is cancelled: nothing of it printed.
    auto abandon = [&](const std::string& what) {
        // Put together before the cancelling, which would replace libcups' error text. A cancel
        // request that fails in its turn is dropped, so the caller hears the first reason.
        const std::string message = what + ": " + cups_.cupsLastErrorString();
        try {
            guarded([&] { return cups_.cupsCancelDestJob(http_, dest_, job); });
        } catch (const PrintError&) {
        }
        throw PrintError{message};
    };
    // The status "continue" means that the server is ready for the document's bytes. The closing 1
    // marks this document as the job's last, so the job need not wait for another.
    const http_status_t started = guarded([&] {
        return cups_.cupsStartDestDocument(http_, dest_, info_, job, title.c_str(),
                                           raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT, 0, nullptr, 1);
    });
    if (started != HTTP_STATUS_CONTINUE) abandon(destination.name);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Kept as text at once, because the libcups calls that follow may change errno.
            const std::string reason = std::strerror(errno);
            guarded([&] { return cups_.cupsFinishDestDocument(http_, dest_, info_); });
            abandon(path + ": " + reason);
        }
        if (got == 0) break;
        // Each piece of up to 64 KiB has the full limit to itself, so a long file may take longer
        // in all as long as the server keeps taking bytes.
        const http_status_t sent = guarded([&] {
            return cups_.cupsWriteRequestData(http_, buffer.data(), static_cast<std::size_t>(got));
        });
        if (sent != HTTP_STATUS_CONTINUE) abandon(destination.name);
    }
    const ipp_status_t finished =
        guarded([&] { return cups_.cupsFinishDestDocument(http_, dest_, info_); });
    if (failed(finished)) fail(destination.name);
    return job;
}

// Asks the server about one job, and adds the printer's state while the job is pending or
// processing. PrintError does not leave this method: the caller gets `unanswered` and can simply
// ask again.
JobStatus CupsPrintService::job_status(const PrintDestination&, int job) {
    JobStatus status;
    try {
        // A connection that failed is made again: a server that restarted
        // keeps its jobs.
        if (broken_ && guarded([&] {
                           // Zero means connected. After a failure `broken_` stays set, so the
                           // next call tries again before it sends a request.
                           return cups_.httpReconnect2(http_, static_cast<int>(call_limit_.count()),
                                                       nullptr);
                       }) != 0) {
            status.state = JobStatus::State::unanswered;
            status.message = cups_.cupsLastErrorString();
            return status;
        }
        broken_ = false;
        ipp_t* request = cups_.ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        // Job numbers are unique across a CUPS server, so this general address and the job-id are
        // enough to name the job, whatever its queue.
        cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                           "ipp://localhost/");
        cups_.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name",
                           nullptr, cups_.cupsUser());
        static const char* const wanted[] = {"job-state", "job-state-reasons", "job-state-message",
                                             "job-printer-state-message",
                                             "job-impressions-completed"};
        cups_.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                            sizeof wanted / sizeof wanted[0], nullptr, wanted);
        // cupsDoRequest frees the request, whatever comes of it; only the response is left to
        // delete.
        ipp_t* response = guarded([&] { return cups_.cupsDoRequest(http_, request, "/"); });
        const ipp_status_t answer = cups_.cupsLastError();
        // The server did answer, but no longer knows the job. The connection is good, so `broken_`
        // stays clear.
        if (answer == IPP_STATUS_ERROR_NOT_FOUND) {
            cups_.ippDelete(response);
            status.state = JobStatus::State::gone;
            return status;
        }
        if (response == nullptr || failed(answer)) {
            cups_.ippDelete(response);
            broken_ = true;
            status.state = JobStatus::State::unanswered;
            status.message = cups_.cupsLastErrorString();
            return status;
        }
        if (ipp_attribute_t* a = cups_.ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
            status.state = state_of(cups_.ippGetInteger(a, 0));
        if (ipp_attribute_t* a =
                cups_.ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
            for (int i = 0; i < cups_.ippGetCount(a); ++i)
                status.reasons.emplace_back(cups_.ippGetString(a, i, nullptr));
        // The printer's message comes first in the list, and the job's own is used only where that
        // one is missing or empty.
        for (const char* name : {"job-printer-state-message", "job-state-message"}) {
            ipp_attribute_t* a = cups_.ippFindAttribute(response, name, IPP_TAG_TEXT);
            const char* text = a != nullptr ? cups_.ippGetString(a, 0, nullptr) : nullptr;
            if (status.message.empty() && text != nullptr) status.message = text;
        }
        if (ipp_attribute_t* a =
                cups_.ippFindAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER))
            status.sheets_done = cups_.ippGetInteger(a, 0);
        // The texts found above belong to the response, so it goes only after they have been
        // copied into `status`.
        cups_.ippDelete(response);
        // A stopped queue keeps its jobs pending without a word on the job, and
        // a printer that cannot be reached says so on the printer only.
        if (status.state == JobStatus::State::pending ||
            status.state == JobStatus::State::processing)
            add_printer_state(status);
        // A backend whose device went away mid-job may say nothing of it
        // for minutes.
        if (status.state == JobStatus::State::processing && device_answers() == false)
            status.device_unreachable = true;
    } catch (const PrintError& error) {
        // Starts from a fresh status, so that nothing half filled gets out: if the job was read as
        // processing and the printer's state then timed out, the caller sees `unanswered` and not
        // `processing`.
        broken_ = true;
        JobStatus unanswered;
        unanswered.state = JobStatus::State::unanswered;
        unanswered.message = error.message;
        return unanswered;
    }
    return status;
}

namespace {

// The host and port of an ipp or ipps device URI.
bool ipp_device(const CupsLibrary& cups, const char* uri, std::string& host, int& port,
                std::string& resource, bool& encrypted) {
    // A destination without a device-uri option gives null here. The outputs are meant for use
    // only when the result is true.
    if (uri == nullptr) return false;
    char scheme[32], user[256], host_part[256], path[1024];
    // Results below OK are errors, a part too long for its buffer among them. Those above it are
    // warnings, such as a missing resource, and are let through.
    if (cups.httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user,
                             host_part, sizeof host_part, &port, path,
                             sizeof path) < HTTP_URI_STATUS_OK)
        return false;
    const std::string kind = scheme;
    if (kind != "ipp" && kind != "ipps") return false;
    host = host_part;
    resource = path;
    // "/ipp/print?waitjob=false" becomes "/ipp/print".
    resource = resource.substr(0, resource.find('?')); // the backend's own options
    encrypted = kind == "ipps";
    return true;
}

} // namespace

// Tells whether the printer behind the queue accepts a connection, or nothing where its device is
// not an IPP one. job_status() reports the device unreachable only on a definite false, not on
// nothing.
std::optional<bool> CupsPrintService::device_answers() {
    constexpr auto look_every = std::chrono::seconds(5);
    const auto now = std::chrono::steady_clock::now();
    // Tests whether an answer is stored, not whether it was true, so a false one is also reused
    // for five seconds.
    if (device_answered_ && now - device_looked_ < look_every) return device_answered_;
    std::string host, resource;
    int port = 0;
    bool encrypted = false;
    if (!ipp_device(cups_, cups_.cupsGetOption("device-uri", dest_->num_options, dest_->options),
                    host, port, resource, encrypted))
        return std::nullopt;
    // A connection only: no request, so that a busy printer is not disturbed.
    const int limit = static_cast<int>(std::min<std::int64_t>(call_limit_.count(), 3000));
    // With a call limit of 10000 ms the attempt ends after 3000. It stays outside guarded(), whose
    // watchdog would shut down the server's connection and not this one. Encryption is left out
    // even for ipps, as nothing is sent.
    http_t* device = cups_.httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC,
                                        HTTP_ENCRYPTION_NEVER, 1, limit, nullptr);
    device_answered_ = device != nullptr;
    cups_.httpClose(device);
    // The clock is read again because the attempt may have taken seconds; the pause counts from
    // its end.
    device_looked_ = std::chrono::steady_clock::now();
    return device_answered_;
}

// Gives false when the queue or the printer rules plain text out, true when the printer lists it,
// and nothing when the printer cannot be asked or does not say.
std::optional<bool> CupsPrintService::takes_plain_text(const PrintDestination&) {
    // A queue lists what its filters can turn into print; the bytes of a raw
    // job go to the device as they are, so ask the device where it is an
    // IPP printer.
    if (guarded([&] {
            return cups_.cupsCheckDestSupported(http_, dest_, info_, "document-format",
                                                CUPS_FORMAT_TEXT);
        }) == 0)
        return false;
    const char* device = cups_.cupsGetOption("device-uri", dest_->num_options, dest_->options);
    std::string host, resource;
    int port = 0;
    bool encrypted = false;
    if (!ipp_device(cups_, device, host, port, resource, encrypted)) return std::nullopt;
    // The printer is addressed without the backend's options, just as `resource` is. `device` is
    // not null here, since ipp_device() accepted it.
    const std::string printer_uri = std::string(device).substr(0, std::string(device).find('?'));
    http_t* printer =
        cups_.httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC,
                           encrypted ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED, 1,
                           static_cast<int>(call_limit_.count()), nullptr);
    if (printer == nullptr) return std::nullopt;
    // Declared before `restore` and so destroyed after it: `http_` points at the server again
    // before the printer's connection is closed.
    struct Closer {
        const CupsLibrary& cups;
        http_t* http;
        ~Closer() { cups.httpClose(http); }
    } closer{cups_, printer};
    // The deadline shuts the printer's connection down instead of the server's.
    http_t* const server = http_;
    // Changed while no deadline is armed, as the watchdog's thread reads `http_` when it expires.
    http_ = printer;
    struct Restore {
        http_t*& http;
        http_t* server;
        ~Restore() { http = server; }
    } restore{http_, server};
    ipp_t* request = cups_.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                       printer_uri.c_str());
    cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                       cups_.cupsUser());
    cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                       "document-format-supported");
    ipp_t* response = nullptr;
    try {
        response = guarded([&] { return cups_.cupsDoRequest(printer, request, resource.c_str()); });
    } catch (const PrintError&) {
        return std::nullopt; // the printer is asleep or away: the job will tell
    }
    std::optional<bool> takes;
    if (ipp_attribute_t* formats =
            cups_.ippFindAttribute(response, "document-format-supported", IPP_TAG_MIMETYPE)) {
        // A list that is there makes the answer definite: "application/pdf" and "image/urf" alone
        // give false, and "text/plain" among them gives true. Without the attribute `takes` stays
        // empty.
        takes = false;
        for (int i = 0; i < cups_.ippGetCount(formats); ++i)
            if (std::strcmp(cups_.ippGetString(formats, i, nullptr), CUPS_FORMAT_TEXT) == 0)
                takes = true;
    }
    cups_.ippDelete(response);
    return takes;
}

// Adds what the printer says of itself to a job's status, or nothing where the destination has no
// printer URI. A timeout leaves as PrintError, which job_status() catches.
void CupsPrintService::add_printer_state(JobStatus& status) {
    const char* uri =
        cups_.cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
    if (uri == nullptr) return;
    ipp_t* request = cups_.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                       cups_.cupsUser());
    static const char* const wanted[] = {"printer-state", "printer-state-reasons",
                                         "printer-state-message"};
    cups_.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                        sizeof wanted / sizeof wanted[0], nullptr, wanted);
    ipp_t* response = guarded([&] { return cups_.cupsDoRequest(http_, request, "/"); });
    // The keyword "none" stands for the absence of reasons and is left out, so an untroubled
    // printer adds no entry.
    if (ipp_attribute_t* a =
            cups_.ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < cups_.ippGetCount(a); ++i)
            if (const char* reason = cups_.ippGetString(a, i, nullptr);
                reason != nullptr && std::strcmp(reason, "none") != 0)
                status.printer_reasons.emplace_back(reason);
    ipp_attribute_t* message =
        cups_.ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT);
    if (const char* text = message != nullptr ? cups_.ippGetString(message, 0, nullptr) : nullptr)
        status.printer_message = text;
    ipp_attribute_t* state = cups_.ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    // A stopped printer is put among the job's own reasons, where a caller that looks only at the
    // job finds it. Its message fills in only where the job brought none.
    if (state != nullptr && cups_.ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) {
        status.reasons.emplace_back("printer-stopped");
        if (status.message.empty()) status.message = status.printer_message;
    }
    cups_.ippDelete(response);
}

} // namespace foliator

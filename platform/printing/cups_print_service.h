#pragma once

#include "platform/printing/call_deadline.h"
#include "platform/printing/print_service.h"

#include <chrono>
#include <memory>
#include <optional>

typedef struct _http_s http_t;
typedef struct cups_dest_s cups_dest_t;
typedef struct _cups_dinfo_s cups_dinfo_t;

namespace foliator {

struct CupsLibrary;

// The CUPS server that libcups finds (CUPS_SERVER, client.conf, the local
// socket), over one connection of its own whose every call has a deadline:
// libcups itself may wait for minutes on a server that takes the connection
// and never answers.
class CupsPrintService : public PrintService {
public:
    // Raises PrintError when the server cannot be reached, or libcups cannot
    // be loaded.
    // A signal that `signals` sees cuts a call short as its deadline does.
    static std::unique_ptr<CupsPrintService> connect(std::chrono::milliseconds call_limit,
                                                     const SignalWatch* signals);
    ~CupsPrintService() override;

    PrintDestination find_destination(const std::string& name,
                                      const PrintOptions& options) override;
    int submit(const PrintDestination& destination, const std::string& title,
               const PrintOptions& options, const std::string& path, bool raw) override;
    JobStatus job_status(const PrintDestination& destination, int job) override;
    std::optional<bool> takes_plain_text(const PrintDestination& destination) override;

private:
    CupsPrintService(const CupsLibrary& cups, http_t* http, std::string server,
                     std::chrono::milliseconds call_limit, const SignalWatch* signals);
    // Runs one libcups call under the deadline; raises PrintError when it ran out.
    template <typename Call> auto guarded(Call call);
    [[noreturn]] void fail(const std::string& what) const;
    // The printer's reasons and message; the reason printer-stopped, and the
    // printer's message as the job's, when its queue is stopped.
    void add_printer_state(JobStatus& status);

    const CupsLibrary& cups_;
    http_t* http_;
    std::string server_;
    std::chrono::milliseconds call_limit_;
    CallDeadline deadline_;
    cups_dest_t* dest_ = nullptr;
    cups_dinfo_t* info_ = nullptr;
    // Whether the IPP device behind the queue takes a connection, looked at
    // once every few seconds at most; nothing for other devices.
    std::optional<bool> device_answers();

    // The last call failed: the connection is made again before the next.
    bool broken_ = false;
    std::chrono::steady_clock::time_point device_looked_{};
    std::optional<bool> device_answered_;
};

} // namespace foliator

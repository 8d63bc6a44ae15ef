#pragma once

// A CUPS server of the test's own: cupsd with every directory in a temporary
// one, listening on a Unix socket there, and a PDF queue as driverless
// printers have, whose device is a listener of the test that keeps each job
// it receives.
#include "support/temp_dir.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace foliator::testing {

// What a test's driverless printer is like.
struct IppPrinterKind {
    bool two_sided = false;
    int pages_per_minute = 0; // 0: as fast as it goes
    std::string command;      // run for each job (-c): "/bin/false" fails them
    // CUPS follows each job on the printer to its end, as it does by
    // default (several seconds a job); else a job is done once it is sent.
    bool followed_by_server = false;
};

// An IPP Everywhere printer (ippeveprinter on a loopback port, with the
// Avahi stand-in) that takes PDF and keeps every document it prints.
class IppPrinter {
public:
    IppPrinter(const std::string& directory, const std::string& name, IppPrinterKind kind);
    ~IppPrinter();
    IppPrinter(const IppPrinter&) = delete;
    IppPrinter& operator=(const IppPrinter&) = delete;

    std::string device_uri() const;
    // Ends it at once (SIGKILL), as a printer that loses power, and starts
    // it again on the same port.
    void kill_now();
    void start();
    // The documents it has printed, in order, across restarts, waiting up to
    // `wait` until there are `count` of them.
    std::vector<std::string> documents(std::size_t count,
                                       std::chrono::milliseconds wait = std::chrono::seconds(20));
    // The sides each of its jobs asked for, in order, since its last start.
    std::vector<std::string> sides() const;

private:
    std::string directory_;
    std::string name_;
    IppPrinterKind kind_;
    int port_ = 0;
    int pid_ = -1;
    int starts_ = 0;
};

class PrivatePrintServer {
public:
    // Starts the server with the queue "pdf" (A4, 12 pt margins, the
    // default destination), the queue "closed", which refuses jobs, and
    // the queue "paused", which takes them and is stopped ("paper jam").
    // Raises std::runtime_error with the server's log when it cannot start.
    PrivatePrintServer();
    ~PrivatePrintServer();
    PrivatePrintServer(const PrivatePrintServer&) = delete;
    PrivatePrintServer& operator=(const PrivatePrintServer&) = delete;

    const std::string& socket() const { return socket_; }
    const TempDir& dir() const { return dir_; }
    // Runs a CUPS command (lp, lpadmin, ...) against this server; its status.
    int command(const std::vector<std::string>& argv) const;

    // The documents the printer has received so far, in order, waiting up
    // to `wait` until there are `count` of them.
    std::vector<std::string> jobs(std::size_t count,
                                  std::chrono::milliseconds wait = std::chrono::seconds(20));
    std::size_t job_count();
    // The server stopped (SIGSTOP) for `span`, then going on: it takes
    // connections and answers nothing meanwhile.
    void pause_for(std::chrono::milliseconds span);
    // The server ended, gone for `down`, and started again with its jobs.
    void restart(std::chrono::milliseconds down);
    // A queue NAME made as lpadmin -m everywhere makes one for `printer`.
    IppPrinter& add_ipp_printer(const std::string& name, IppPrinterKind kind);

private:
    void listen_for_jobs();
    void start_cupsd();

    TempDir dir_;
    std::string socket_;
    int cupsd_ = -1;
    int listener_ = -1;
    int stop_ = -1;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> jobs_;
    std::thread listening_;
    std::vector<std::unique_ptr<IppPrinter>> printers_;
};

// The sheets of a PDF job, as the texts pdftotext reads from them. The text
// filter embeds its font without a table back to the characters, so
// pdftotext reads glyph numbers as characters; each is read back through a
// map made by printing every character the tests use once. Spaces and line
// ends are left out, since wrapping and layout move them. The glyphs of
// & ' ( ) * = read as controls and spaces: the documents do without them.
class SheetReader {
public:
    // Prints `alphabet` (UTF-8) on `server` to learn the glyphs.
    SheetReader(PrivatePrintServer& server, const std::string& alphabet);
    // The number of sheets (pdfinfo) and each sheet's characters.
    std::size_t sheet_count(const std::string& pdf) const;
    std::vector<std::string> sheets(const std::string& pdf) const;

private:
    std::map<std::string, std::string> glyphs_;
    std::string scratch_;
};

// The characters of a text that a sheet shows, as SheetReader gives them.
std::string visible_characters(const std::string& utf8);

} // namespace foliator::testing

/*
 * Runs a cupsd of its own out of a temporary directory and catches what it prints. Raw queues send
 * their bytes to a loopback listener, whose thread adds each connection to jobs_ under the mutex;
 * IPP queues send to ippeveprinter processes that keep documents in spool directories. The
 * constructor writes the settings, opens the listener, starts cupsd and only then makes the
 * queues, as each step needs the one before. A sheet reader prints an alphabet through the running
 * server first, and uses what it learns to turn later PDFs back into text.
 */
#include "support/private_print_server.h"

#include "platform/text/utf8.h"

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace foliator::testing {

namespace {

// A printer of the kind driverless queues describe: it takes PDF, A4 by
// default with 12 pt margins, Letter as well.
constexpr const char* queue_description = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TESTPDF.PPD"
*Manufacturer: "Test"
*Product: "(Test PDF)"
*ModelName: "Test PDF"
*ShortNickName: "Test PDF"
*NickName: "Test PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4: "12 12 583 830"
*ImageableArea Letter: "12 12 600 780"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
*PaperDimension Letter: "612 792"
)ppd";

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty, so error messages can quote a log that was never
// written.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tries a real connection, because the socket's file may exist while nobody listens on it.
bool can_connect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte short of the array, so that the zeroed last byte stays as the terminator.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Starts `argv` with `variable` set to `value`, its output appended to `log`.
pid_t start_logged(const std::vector<std::string>& argv, const char* variable,
                   const std::string& value, const std::string& log) {
    const pid_t child = fork();
    if (child == 0) {
        // Set after the fork, so the variable reaches only the program started and not the test
        // itself.
        setenv(variable, value.c_str(), 1);
        // Appending lets several commands share one log, which is quoted when one of them fails.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when the program could not be run; 127 is what a shell reports then. _exit
        // keeps the child from running the parent's exit handlers or flushing its buffers a second
        // time.
        _exit(127);
    }
    return child;
}

// Runs `argv` with CUPS_SERVER set, output to `log`; its exit status.
int run(const std::vector<std::string>& argv, const std::string& server, const std::string& log) {
    const pid_t child = start_logged(argv, "CUPS_SERVER", server, log);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // As a shell counts it: a child killed by signal 9 gives 128 + 9 = 137, so a death by signal
    // is never taken for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The command goes through a shell, so callers quote their paths. Its exit status is dropped; a
// command that fails shows only as missing output.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        while (std::size_t got = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
        pclose(pipe);
    }
    return out;
}

} // namespace

PrivatePrintServer::PrivatePrintServer() {
    const std::string root = dir_.path().string();
    // The filters run as the server's own user, which must reach the spool.
    chmod(root.c_str(), 0755);
    // mkdir makes one level at a time, so a directory stands before those inside it.
    for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "ppd"})
        mkdir((root + "/" + sub).c_str(), 0755);
    socket_ = root + "/cups.sock";
    // Everything the server writes goes below the temporary directory, while its programs and data
    // are those of the installed CUPS.
    write_text(root + "/cups-files.conf",
               "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nTempDir " + root +
                   "/spool/tmp\n"
                   "CacheDir " +
                   root + "/cache\nStateDir " + root + "/state\nErrorLog " + root +
                   "/log/error_log\n"
                   "AccessLog " +
                   root +
                   "/log/access_log\n"
                   "PageLog " +
                   root +
                   "/log/page_log\n"
                   "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                   "DocumentRoot /usr/share/cups/doc-root\n"
                   "FileDevice No\nSandboxing Relaxed\n");
    // The socket file is the only address listened on, so the server can run beside the machine's
    // own. The open policy lets the lpadmin calls below work without a password.
    write_text(root + "/cupsd.conf", "Listen " + socket_ +
                                         "\nBrowsing No\nWebInterface No\nLogLevel info\n"
                                         "DefaultAuthType None\n"
                                         "<Location />\n  Order allow,deny\n  Allow all\n"
                                         "</Location>\n<Policy default>\n  <Limit All>\n"
                                         "    Order allow,deny\n    Allow all\n  </Limit>\n"
                                         "</Policy>\n");
    write_text(root + "/pdf.ppd", queue_description);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the kernel picks a free one; getsockname reads back which, for the
    // device URI.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no listener for the printer");
    // Gives the listening thread something to poll besides the listener, so the destructor can
    // wake it.
    stop_ = eventfd(0, EFD_CLOEXEC);
    listening_ = std::thread([this] { listen_for_jobs(); });

    // Returns only once the socket answers, which the commands below depend on.
    start_cupsd();
    // No status queries to the printer, and the job is done when its bytes are.
    const std::string device = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                               "/?waiteof=false&snmp=false";
    const std::string log = root + "/log/admin";
    // Three queues lead to the same listener: one that prints and is the default, one that rejects
    // jobs, and one that takes jobs but holds them. The chain stops at the first command that
    // fails.
    if (command({"lpadmin", "-p", "pdf", "-E", "-v", device, "-P", root + "/pdf.ppd"}) != 0 ||
        command({"lpadmin", "-d", "pdf"}) != 0 ||
        command({"lpadmin", "-p", "closed", "-E", "-v", device, "-P", root + "/pdf.ppd"}) != 0 ||
        command({"cupsreject", "-r", "closed for the test", "closed"}) != 0 ||
        command({"lpadmin", "-p", "paused", "-E", "-v", device, "-P", root + "/pdf.ppd"}) != 0 ||
        command({"cupsdisable", "-r", "paper jam", "paused"}) != 0)
        throw std::runtime_error("cannot set up the queues:\n" + read_text(log));
}

namespace {

// Binds to port 0 to have the kernel choose, then closes the socket so that the printer can bind
// the same number.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool port_answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// The guard matters: kill with -1 would signal every process the user may signal, and with 0 the
// test's own group. Setting pid to -1 after the wait makes a second call do nothing.
void end_child(int& pid, int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

} // namespace

// The port is picked once and kept by later starts, so a queue made for this printer still finds
// it.
IppPrinter::IppPrinter(const std::string& directory, const std::string& name, IppPrinterKind kind)
    : directory_(directory), name_(name), kind_(std::move(kind)), port_(free_port()) {
    start();
}

IppPrinter::~IppPrinter() { end_child(pid_, SIGTERM); }

std::string IppPrinter::device_uri() const {
    return "ipp://localhost:" + std::to_string(port_) + "/ipp/print";
}

void IppPrinter::start() {
    // Each start keeps its documents apart: a new start numbers its jobs from 1.
    const std::string spool = directory_ + "/" + name_ + "." + std::to_string(++starts_);
    mkdir(spool.c_str(), 0755);
    // The printer is told to keep the documents it gets (-k) in this start's spool, where
    // documents() looks for them.
    std::vector<std::string> argv = {"ippeveprinter", "-p", std::to_string(port_), "-k", "-d",
                                     spool,           "-f", "application/pdf"};
    if (kind_.two_sided) argv.push_back("-2");
    // Its own default takes seconds a sheet.
    argv.push_back("-s");
    // Without a set speed, 6000 pages a minute makes a sheet take 60 s / 6000 = 10 ms.
    argv.push_back(std::to_string(kind_.pages_per_minute > 0 ? kind_.pages_per_minute : 6000));
    if (!kind_.command.empty()) {
        argv.push_back("-c");
        argv.push_back(kind_.command);
    }
    argv.push_back(name_);
    const std::string log = directory_ + "/" + name_ + ".log";
    // LD_PRELOAD loads the library ahead of the others, so its functions are found first by the
    // printer.
    pid_ = start_logged(argv, "LD_PRELOAD", AVAHI_STAND_IN, log);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!port_answers(port_)) {
        int status = 0;
        // The exit is looked for on each round, so a printer that dies early is reported at once
        // and not after 20 seconds. The waitpid has then reaped it, and its number must not be
        // signalled again.
        if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > until) {
            pid_ = -1;
            throw std::runtime_error("ippeveprinter did not start:\n" + read_text(log));
        }
        usleep(20'000);
    }
}

// SIGKILL cannot be handled, so the printer ends in the middle of whatever it does. Its spool
// directory stays, and documents() still reads it.
void IppPrinter::kill_now() { end_child(pid_, SIGKILL); }

// Polls the spools until `count` documents are there or the time is up, and then returns what it
// found, which may be fewer or more.
std::vector<std::string> IppPrinter::documents(std::size_t count, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Job number order within each start, the starts in order.
        std::vector<std::string> found;
        for (int start = 1; start <= starts_; ++start) {
            const std::string spool = directory_ + "/" + name_ + "." + std::to_string(start);
            std::vector<std::pair<long, std::string>> files;
            if (DIR* dir = opendir(spool.c_str())) {
                // strtol takes the number the file name begins with and stops at the first other
                // character. Sorting by it puts job 9 before job 10, which sorting by name would
                // not.
                while (const dirent* entry = readdir(dir))
                    if (entry->d_name[0] != '.')
                        files.emplace_back(std::strtol(entry->d_name, nullptr, 10),
                                           spool + "/" + entry->d_name);
                closedir(dir);
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) found.push_back(read_text(file.second));
        }
        if (found.size() >= count || std::chrono::steady_clock::now() > until) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Asks the printer itself, finished jobs included, and returns one entry a job in job number
// order. A job without the attribute gives an empty string; no connection gives an empty list.
std::vector<std::string> IppPrinter::sides() const {
    std::vector<std::string> sides;
    http_t* http = httpConnect2("localhost", port_, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    if (http == nullptr) return sides;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 device_uri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    const char* const wanted[] = {"job-id", "sides"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  wanted);
    // cupsDoRequest deletes the request, so only the response is freed below.
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
    // One group of attributes a job, in any order within it.
    std::vector<std::pair<int, std::string>> jobs;
    std::pair<int, std::string> job{0, ""};
    // A job number of 0 means that no job was read since the last separator, so groups of other
    // kinds add nothing.
    auto end_group = [&] {
        if (job.first != 0) jobs.push_back(job);
        job = {0, ""};
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr;
         a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        // An attribute without a name separates two groups.
        if (name == nullptr) {
            end_group();
            continue;
        }
        if (ippGetGroupTag(a) != IPP_TAG_JOB) continue;
        if (std::string(name) == "job-id") job.first = ippGetInteger(a, 0);
        if (std::string(name) == "sides") job.second = ippGetString(a, 0, nullptr);
    }
    // No separator follows the last group, so its job is added here.
    end_group();
    ippDelete(response);
    httpClose(http);
    std::sort(jobs.begin(), jobs.end());
    for (const auto& job : jobs) sides.push_back(job.second);
    return sides;
}

// The printer is held by pointer, so the reference returned stays good when more printers are
// added, until the server is destroyed.
IppPrinter& PrivatePrintServer::add_ipp_printer(const std::string& name, IppPrinterKind kind) {
    printers_.push_back(std::make_unique<IppPrinter>(dir_.path().string(), name, kind));
    IppPrinter& printer = *printers_.back();
    // lpadmin asks the printer itself for what it can do, at its plain URI;
    // a printer that has only just started may not answer it yet.
    const std::string ppd = (dir_.path() / "ppd" / (name + ".ppd")).string();
    bool made = false;
    // Success needs both the exit status and the PPD in the server's directory. At most 20 tries
    // with 19 pauses of 100 ms add 1.9 seconds to what lpadmin itself takes.
    for (int attempt = 0; attempt < 20 && !made; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        made = command({"lpadmin", "-p", name, "-E", "-v", printer.device_uri(), "-m",
                        "everywhere"}) == 0 &&
               access(ppd.c_str(), F_OK) == 0;
    }
    // Only now does the URI get waitjob=false, with which the server does not follow a job to its
    // end at the printer. A printer marked followed_by_server keeps the plain URI.
    if (!made ||
        (!kind.followed_by_server &&
         command({"lpadmin", "-p", name, "-v", printer.device_uri() + "?waitjob=false"}) != 0))
        throw std::runtime_error("cannot make the queue " + name + ":\n" +
                                 read_text((dir_.path() / "log/admin").string()));
    return printer;
}

void PrivatePrintServer::start_cupsd() {
    const std::string root = dir_.path().string();
    cupsd_ = fork();
    if (cupsd_ == 0) {
        const int out =
            open((root + "/log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out, 1);
        dup2(out, 2);
        // With -f cupsd stays in the foreground, so the forked process is the server itself and
        // can be stopped, signalled and waited for by its number.
        execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (root + "/cupsd.conf").c_str(), "-s",
              (root + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!can_connect(socket_)) {
        int status = 0;
        // An early exit ends the wait at once, and both the output and the error log go into the
        // message, as cupsd may complain in either.
        if (waitpid(cupsd_, &status, WNOHANG) == cupsd_ ||
            std::chrono::steady_clock::now() > until) {
            cupsd_ = -1;
            throw std::runtime_error("cupsd did not start:\n" + read_text(root + "/log/cupsd.out") +
                                     read_text(root + "/log/error_log"));
        }
        usleep(20'000);
    }
}

// A stopped server keeps its socket: clients can still connect but get no answer, unlike during a
// restart, when nobody listens. Blocks the caller for the whole span.
void PrivatePrintServer::pause_for(std::chrono::milliseconds span) {
    kill(cupsd_, SIGSTOP);
    std::this_thread::sleep_for(span);
    kill(cupsd_, SIGCONT);
}

// The settings and queues lie in the directory and outlast the process, and the listener and IPP
// printers keep running. Returns when the new server answers.
void PrivatePrintServer::restart(std::chrono::milliseconds down) {
    end_child(cupsd_, SIGTERM);
    std::this_thread::sleep_for(down);
    start_cupsd();
}

PrivatePrintServer::~PrivatePrintServer() {
    // The printers go first, then cupsd, and the listener last, so that it is there for as long as
    // the server may send to it.
    printers_.clear();
    if (cupsd_ > 0) {
        kill(cupsd_, SIGTERM);
        int status = 0;
        while (waitpid(cupsd_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (listening_.joinable()) {
        // An eventfd takes exactly eight bytes, and any count above 0 makes it readable, which
        // ends the poll.
        std::uint64_t one = 1;
        ssize_t wrote = write(stop_, &one, sizeof one);
        (void)wrote;
        listening_.join();
    }
    // Closed only after the join, because the thread polls both descriptors.
    close(listener_);
    close(stop_);
}

// CUPS_SERVER points the command at this server's socket, so the machine's own queues are left
// alone. All output goes to log/admin.
int PrivatePrintServer::command(const std::vector<std::string>& argv) const {
    return run(argv, socket_, (dir_.path() / "log/admin").string());
}

void PrivatePrintServer::listen_for_jobs() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno == EINTR) continue;
        // Looked at before the listener, so a waiting connection does not put off the end.
        if (waits[1].revents != 0) return;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::string job;
        char chunk[64 * 1024];
        // One connection is one job, which lasts until the sender closes it. Connections are taken
        // one after the other, so jobs_ is in order of arrival.
        for (;;) {
            const ssize_t got = read(connection, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            job.append(chunk, static_cast<std::size_t>(got));
        }
        close(connection);
        // Locked only once the job is whole, so a slow transfer never blocks jobs() or
        // job_count().
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        arrived_.notify_all();
    }
}

// `count` is the total since the server was made, not the number of new jobs. When the time runs
// out the list is returned as it stands, so callers check its size.
std::vector<std::string> PrivatePrintServer::jobs(std::size_t count,
                                                  std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, wait, [&] { return jobs_.size() >= count; });
    return jobs_;
}

std::size_t PrivatePrintServer::job_count() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

namespace {

// What pdftotext puts between glyphs (spaces, line ends), and the glyph of
// the space itself, which it reads as U+0003.
bool between_glyphs(const std::string& glyph) {
    return glyph == " " || glyph == "\n" || glyph == "\x03";
}

} // namespace

// Drops the characters that only move the print position, so "a b\n" becomes "ab".
std::string visible_characters(const std::string& text) {
    std::string out;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto decoded = utf8::decode(rest);
        const char32_t c = decoded.character;
        const bool layout =
            c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\b';
        if (!layout) out.append(rest.substr(0, decoded.length));
        rest.remove_prefix(decoded.length);
    }
    return out;
}

// The text read back from a PDF may name glyphs differently from the characters printed. So each
// character is printed on a line of its own, and what comes back on that line is stored as its
// glyph.
SheetReader::SheetReader(PrivatePrintServer& server, const std::string& alphabet) {
    std::vector<std::string> characters;
    std::string_view rest = alphabet;
    std::string calibration;
    while (!rest.empty()) {
        const auto decoded = utf8::decode(rest);
        characters.emplace_back(rest.substr(0, decoded.length));
        calibration += characters.back() + "\n";
        rest.remove_prefix(decoded.length);
    }
    scratch_ = (server.dir().path() / "sheet.pdf").string();
    const std::string text = (server.dir().path() / "alphabet.txt").string();
    write_text(text, calibration);
    // Tells the alphabet's job from earlier ones: after 2 jobs it waits for a third and takes
    // jobs[2]. Nothing else may print to the listener meanwhile.
    const std::size_t before = server.job_count();
    // Twelve lines an inch, twice the usual six, puts more of the alphabet on a sheet.
    if (server.command({"lp", "-d", "pdf", "-o", "lpi=12", text}) != 0)
        throw std::runtime_error("cannot print the alphabet");
    const auto jobs = server.jobs(before + 1);
    if (jobs.size() <= before) throw std::runtime_error("the alphabet did not print");
    write_text(scratch_, jobs[before]);
    std::string read = output_of("pdftotext -raw '" + scratch_ + "' -");
    std::istringstream lines(read);
    std::string line;
    std::size_t i = 0;
    while (std::getline(lines, line) && i < characters.size()) {
        std::string glyph;
        // A form feed comes in front of the first line of each further sheet and would otherwise
        // become part of its glyph.
        for (char c : line)
            if (c != ' ' && c != '\x03' && c != '\f') glyph += c;
        // Empty lines do not move i on. A character that reads back as nothing, such as a space,
        // therefore leaves the count short and fails the check at the end.
        if (glyph.empty()) continue;
        // The map must lead back to one character. A character given twice in the alphabet ends
        // here as well.
        if (glyphs_.count(glyph) != 0)
            throw std::runtime_error("two characters print as one glyph: " + characters[i]);
        glyphs_[glyph] = characters[i++];
    }
    if (i != characters.size()) throw std::runtime_error("the alphabet did not read back whole");
}

// Gives 0 when pdfinfo names no page count, as for bytes that are no PDF. The 6 skips "Pages:",
// and strtoul the blanks after it. Like sheets(), it overwrites the one scratch file, so calls
// must not overlap.
std::size_t SheetReader::sheet_count(const std::string& pdf) const {
    write_text(scratch_, pdf);
    const std::string info = output_of("pdfinfo '" + scratch_ + "'");
    const auto at = info.find("Pages:");
    return at == std::string::npos ? 0 : std::strtoul(info.c_str() + at + 6, nullptr, 10);
}

std::vector<std::string> SheetReader::sheets(const std::string& pdf) const {
    write_text(scratch_, pdf);
    const std::string read = output_of("pdftotext -raw '" + scratch_ + "' -");
    // Starts with one open sheet, and each form feed opens the next: "ab\fc\f" gives "ab", "c" and
    // an empty one that is dropped at the end. Only one is dropped, so a blank last sheet still
    // counts.
    std::vector<std::string> sheets(1);
    std::string_view rest = read;
    while (!rest.empty()) {
        const auto decoded = utf8::decode(rest);
        const std::string glyph(rest.substr(0, decoded.length));
        rest.remove_prefix(decoded.length);
        if (glyph == "\f") {
            sheets.emplace_back();
            continue;
        }
        if (between_glyphs(glyph)) continue;
        const auto known = glyphs_.find(glyph);
        // A glyph the alphabet did not hold is kept in brackets, so it shows up in a comparison
        // instead of vanishing.
        sheets.back() += known != glyphs_.end() ? known->second : "[" + glyph + "]";
    }
    // pdftotext ends every sheet with a form feed.
    if (!sheets.empty() && sheets.back().empty()) sheets.pop_back();
    return sheets;
}

} // namespace foliator::testing

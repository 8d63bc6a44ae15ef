#include "app/print_command.h"

#include "app/one_split.h"
#include "app/two_sided_print.h"
#include "platform/printing/cups_print_service.h"
#include "platform/printing/private_directory.h"
#include "platform/process/host_signals.h"
#include "runtime/error_texts.h"

#include <cstdio>
#include <optional>

namespace foliator {

namespace {

// A call to the server that takes longer than this is taken for a server
// that is gone or wedged.
constexpr std::chrono::milliseconds server_call_limit{5000};

int usage_error(const std::string& line) {
    std::fprintf(stderr, "foliator: %s\n", line.c_str());
    std::fputs("Try 'foliator --help' for more information.\n", stderr);
    return 2;
}

// The arguments after --print, or the usage error's text.
struct ParsedRequest {
    PrintRequest request;
    std::string error;
};

ParsedRequest parse(const std::vector<std::string>& arguments) {
    ParsedRequest parsed;
    PrintRequest& request = parsed.request;
    std::vector<std::string> operands;
    bool options_end = false;
    auto fail = [&parsed](const std::string& text) {
        parsed.error = text;
        return parsed;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The value of an option, in the same argument or the next one.
        auto value = [&](const std::string& option) -> std::optional<std::string> {
            if (argument.size() > option.size()) {
                const std::size_t skip = option.size() + (argument[option.size()] == '=' ? 1 : 0);
                return argument.substr(skip);
            }
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        if (options_end || argument == "-" || argument.empty() || argument[0] != '-') {
            operands.push_back(argument);
        } else if (argument == "--") {
            options_end = true;
        } else if (argument == "--raw") {
            request.raw = true;
        } else if (argument == "--reverse") {
            request.reverse = true;
        } else if (argument.rfind("--charset", 0) == 0 &&
                   (argument.size() == 9 || argument[9] == '=')) {
            auto set = value("--charset");
            if (!set || set->empty()) return fail("option '--charset' needs a character set");
            request.charset = *set;
        } else if (argument.rfind("-d", 0) == 0) {
            auto name = value("-d");
            if (!name || name->empty()) return fail("option '-d' needs a printer name");
            request.destination = *name;
        } else if (argument.rfind("-o", 0) == 0) {
            auto option = value("-o");
            if (!option || option->empty()) return fail("option '-o' needs NAME=VALUE");
            const PrintOptions given = parse_job_options(*option);
            if (given.empty() || (*option)[0] == '=')
                return fail("option '-o' needs NAME=VALUE, not '" + *option + "'");
            for (const auto& [name, setting] : given) {
                // lp's own way to ask for the bytes unchanged.
                if (name == "raw")
                    request.raw = true;
                else
                    request.options.emplace_back(name, setting);
            }
        } else {
            return fail("unrecognized option '" + argument + "'");
        }
    }
    if (operands.empty()) return fail("--print needs a file to print");
    if (operands.size() > 1) return fail("extra operand '" + operands[1] + "'");
    request.file = operands[0];
    return parsed;
}

// The split of the private copy into its odd-page and even-page files,
// through the program's one split: the dialogue's router and full-disk rule.
SplitOutcome split_for_print(const std::string& input, const std::string& odd,
                             const std::string& even, SignalWatch& signals) {
    const QuietSplit split =
        split_quietly(SplitFiles{input, odd, even, NameRules::host}, default_run_size, &signals);
    SplitOutcome outcome{split.status, {}};
    for (const SplitFailure& failure : split.failures)
        outcome.failures.push_back(failure.name + ": " + std::string(error_text(failure.code)));
    return outcome;
}

} // namespace

int print_command(const std::vector<std::string>& arguments) {
    const ParsedRequest parsed = parse(arguments);
    if (!parsed.error.empty()) return usage_error(parsed.error);

    // The handlers only note a signal: every wait below looks for it and
    // ends the run through the destructors, which remove the private files.
    HostSignals signals;
    HostOperatorConsole person(&signals);
    try {
        PrivateDirectory work;
        auto server = CupsPrintService::connect(server_call_limit, &signals);
        PrintServices services{
            *server, person,
            [&signals](const std::string& input, const std::string& odd, const std::string& even) {
                return split_for_print(input, odd, even, signals);
            },
            work.path(), &signals};
        return print_two_sided(parsed.request, services);
    } catch (const PrintError& error) {
        if (int signal = signals.pending_ending_signal()) return 128 + signal;
        person.note("foliator: " + error.message);
        return 1;
    }
}

} // namespace foliator

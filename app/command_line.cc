/*
 * Turns the program's arguments into a CommandLine: a mode with its files or print request, or the
 * first usage error. Parser walks the arguments once, setting operands and -o strings aside and
 * writing the other options straight into the print request. Whatever depends on the mode waits
 * for finish, since --print may stand after the options that need it. The first error stops the
 * walk, so a caller has to look at the error before it uses the rest.
 */
#include "app/command_line.h"

#include "platform/printing/print_service.h"
#include "platform/text/shell_quote.h"

#include <charconv>
#include <optional>

namespace foliator {

namespace {

// Options of the print mode that would put more than one page on a sheet or
// leave pages out, which breaks the pairing of fronts and backs, and what
// does their job here instead.
struct RefusedOption {
    const char* name;
    const char* instead;
};
constexpr RefusedOption refused_options[] = {
    {"number-up", "every page goes on a sheet of its own"},
    {"page-ranges", "use --pages LIST"},
    {"page-set", "use --side odd|even"},
};

// Takes the text only if all of it is a decimal number. For an unsigned type from_chars accepts no
// sign or blank and reports overflow, and the end check turns down leftovers: "12" gives 12, while
// "12x", "+12", "-1" and an empty text give nothing.
std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The state of one walk. It refers to the caller's arguments, which must outlive it, and nothing
// resets what it collects, so each parse needs a new object.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    CommandLine parse() {
        for (index_ = 0; index_ < arguments_.size() && line_.error.empty(); ++index_) {
            const std::string& argument = arguments_[index_];
            // Only the first "--" is dropped. Everything after it is an operand, even "--print" or
            // another "--".
            if (!options_end_ && argument == "--") {
                options_end_ = true;
            } else if (options_end_ || argument == "-" || argument.empty() || argument[0] != '-') {
                operands_.push_back(argument);
            } else if (argument == "--help" || argument == "--version") {
                // Taken wherever it stands, before the operands are counted.
                line_.mode = argument == "--help" ? CommandMode::help : CommandMode::version;
                // Leaving here skips finish, and with it the check for print options without
                // --print and the reading of -o strings. An error in an earlier argument still
                // wins, because it has already ended the loop.
                return line_;
            } else {
                take_option(argument);
            }
        }
        if (line_.error.empty()) finish();
        return line_;
    }

private:
    // Keeps the first error, so a later one cannot hide the cause. It does not stop the caller,
    // which has to return by itself.
    void fail(const std::string& text) {
        if (line_.error.empty()) line_.error = text;
    }

    // The value of an option, in the same argument or the next one.
    std::optional<std::string> value_of(const std::string& option) {
        const std::string& argument = arguments_[index_];
        if (argument.size() > option.size()) {
            // The argument is known to start with the option. For "--side=odd" the option is 6
            // long and the "=" makes skip 7, leaving "odd"; for "-dlaser" skip is 2, leaving
            // "laser".
            const std::size_t skip = option.size() + (argument[option.size()] == '=' ? 1 : 0);
            return argument.substr(skip);
        }
        if (index_ + 1 >= arguments_.size()) return std::nullopt;
        // Moving index_ on keeps the loop from reading the value again as an argument. The value
        // is taken whatever it looks like: in "--side --help" it is "--help", which --side then
        // refuses.
        return arguments_[++index_];
    }

    // Matches "--raw" and "--raw=x" but not "--rawx". Flags match with "=" too, so that take_flag
    // can say what is wrong with them.
    static bool is_long(const std::string& argument, std::string_view option) {
        return argument.starts_with(option) &&
               (argument.size() == option.size() || argument[option.size()] == '=');
    }

    // Remembers the option for finish, which refuses it when --print never came.
    void print_only(const std::string& option) {
        if (print_only_seen_.empty()) print_only_seen_ = option;
    }

    void take_flag(const std::string& argument, std::string_view option, bool& flag) {
        if (argument.size() > option.size()) {
            fail("option '" + std::string(option) + "' doesn't allow an argument");
            return;
        }
        flag = true;
        print_only(argument);
    }

    void take_option(const std::string& argument) {
        PrintRequest& request = line_.print;
        if (argument == "--print") {
            print_ = true;
        } else if (is_long(argument, "--raw")) {
            take_flag(argument, "--raw", request.raw);
        } else if (is_long(argument, "--reverse")) {
            take_flag(argument, "--reverse", request.reverse);
        } else if (is_long(argument, "--manual")) {
            take_flag(argument, "--manual", request.manual);
        } else if (is_long(argument, "--charset")) {
            print_only("--charset");
            auto set = value_of("--charset");
            // "--charset=" gives an empty value and a final "--charset" gives none, so both cases
            // are tested.
            if (!set || set->empty()) return fail("option '--charset' needs a character set");
            request.charset = *set;
        } else if (is_long(argument, "--side")) {
            print_only("--side");
            auto side = value_of("--side");
            if (side && *side == "odd")
                request.side = PrintSide::odd;
            else if (side && *side == "even")
                request.side = PrintSide::even;
            else
                fail("option '--side' takes odd or even" +
                     (side ? ", not " + shell_quoted_always(*side) : std::string()));
        } else if (is_long(argument, "--pages")) {
            print_only("--pages");
            auto list = value_of("--pages");
            auto spans = list ? parse_page_list(*list) : std::nullopt;
            if (!spans)
                return fail("option '--pages' needs a list of pages such as 1-4,9" +
                            (list ? ", not " + shell_quoted_always(*list) : std::string()));
            // Appended, so "--pages 1-4 --pages 9" asks for both spans in that order. Nothing
            // sorts or merges them.
            request.pages.insert(request.pages.end(), spans->begin(), spans->end());
        } else if (is_long(argument, "--sheets-per-round")) {
            print_only("--sheets-per-round");
            auto text = value_of("--sheets-per-round");
            auto count = text ? parse_count(*text) : std::nullopt;
            // The bounds are checked on the 64-bit number, before the cast below could cut off
            // high bits.
            if (!count || *count == 0 || *count > 1000000)
                return fail("option '--sheets-per-round' needs a number of sheets" +
                            (text ? ", not " + shell_quoted_always(*text) : std::string()));
            request.sheets_per_round = static_cast<unsigned>(*count);
        } else if (argument.starts_with("-d")) {
            print_only("-d");
            // "-dlaser", "-d=laser" and "-d laser" all name laser, and a later -d replaces an
            // earlier one.
            auto name = value_of("-d");
            if (!name || name->empty()) return fail("option '-d' needs a printer name");
            request.destination = *name;
        } else if (argument.starts_with("-o")) {
            print_only("-o");
            const auto option = value_of("-o");
            if (!option || option->empty()) return fail("option '-o' needs NAME=VALUE");
            job_options_.push_back(*option);
        } else {
            fail("unrecognized option " + shell_quoted_always(argument));
        }
    }

    // Read by libcups, as lp reads them, and so only once the print mode is
    // sure: the library is loaded for printing alone.
    void take_job_option(const std::string& option) {
        const PrintOptions given = parse_job_options(option);
        if (given.empty() || option[0] == '=')
            return fail("option '-o' needs NAME=VALUE, not " + shell_quoted_always(option));
        // One -o string can yield several settings, so each name is checked on its own. Those
        // before a refused one are already stored, which does no harm as the error makes the
        // request void.
        for (const auto& [name, setting] : given) {
            for (const RefusedOption& refused : refused_options) {
                if (name == refused.name)
                    return fail("option '-o " + name +
                                "' breaks the pairing of fronts and backs; " + refused.instead);
            }
            // lp's own way to ask for the bytes unchanged.
            if (name == "raw")
                line_.print.raw = true;
            else
                line_.print.options.emplace_back(name, setting);
        }
    }

    // Settles the mode and checks the operands against it, once the walk has ended without an
    // error.
    void finish() {
        if (print_) {
            line_.mode = CommandMode::print;
            for (const std::string& option : job_options_) {
                take_job_option(option);
                // A failure is only recorded, so without this test the next string would still be
                // read.
                if (!line_.error.empty()) return;
            }
            if (operands_.empty()) return fail("--print needs a file to print");
            if (operands_.size() > 1)
                return fail("extra operand " + shell_quoted_always(operands_[1]));
            line_.print.file = operands_[0];
            return;
        }
        // Comes before the operand counts, so "--raw a" is told that --raw needs --print, not that
        // output files are missing.
        if (!print_only_seen_.empty())
            return fail("option '" + print_only_seen_ + "' works with --print only");
        // Looks at the arguments, not the operands: no arguments at all leave the mode at
        // dialogue, while a bare "--" goes on to the missing operands error.
        if (arguments_.empty()) return;
        line_.mode = CommandMode::split;
        if (operands_.empty()) return fail("missing file operands");
        if (operands_.size() == 1)
            return fail("missing output file operands after " + shell_quoted_always(operands_[0]));
        if (operands_.size() == 2)
            return fail("missing even-page file operand after " +
                        shell_quoted_always(operands_[1]));
        if (operands_.size() > 3) return fail("extra operand " + shell_quoted_always(operands_[3]));
        line_.files = operands_;
    }

    const std::vector<std::string>& arguments_;
    std::size_t index_ = 0;
    CommandLine line_;
    std::vector<std::string> operands_;
    bool options_end_ = false;
    bool print_ = false;
    std::string print_only_seen_;          // the first option of the print mode given
    std::vector<std::string> job_options_; // -o arguments, in order
};

} // namespace

// Cuts the list at its commas and turns each item into a span with both ends included. "1-4,9,12-"
// gives 1 to 4, 9 to 9, and 12 to UINT64_MAX, which stands for an open end. One bad item voids the
// whole list.
std::optional<std::vector<PageSpan>> parse_page_list(std::string_view list) {
    std::vector<PageSpan> spans;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        const std::size_t dash = item.find('-');
        PageSpan span;
        if (dash == std::string_view::npos) {
            auto page = parse_count(item);
            if (!page) return std::nullopt;
            span = {*page, *page};
        } else {
            const std::string_view from = item.substr(0, dash);
            const std::string_view to = item.substr(dash + 1);
            auto first = from.empty() ? std::optional<std::uint64_t>(1) : parse_count(from);
            auto last = to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : parse_count(to);
            // "-4" starts at page 1 and "12-" has no end, but a lone "-" names no page and is
            // refused.
            if (!first || !last || (from.empty() && to.empty())) return std::nullopt;
            span = {*first, *last};
        }
        // Pages count from 1, and a span may not run backwards: "0", "-0" and "5-2" all fail here.
        if (span.first == 0 || span.first > span.last) return std::nullopt;
        spans.push_back(span);
        if (comma == std::string_view::npos) return spans;
        // After a trailing comma the list is empty but the loop runs again, so "1," fails on its
        // empty last item.
        list.remove_prefix(comma + 1);
    }
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    return Parser(arguments).parse();
}

} // namespace foliator

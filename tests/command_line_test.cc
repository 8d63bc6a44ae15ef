// What the arguments ask for: one reading for the dialogue, the split and
// the print mode.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace foliator {
namespace {

// No arguments at all select the dialogue, while operands select the split and keep their order. A
// lone "-" counts as an operand, and after "--" everything does, so "--help" there is a file name.
// Help and version leave the file list empty, and when both are given the first one wins.
TEST(CommandLine, ModesAndOperands) {
    struct Case {
        std::vector<std::string> args;
        CommandMode mode;
        std::vector<std::string> files;
    } cases[] = {
        {{}, CommandMode::dialogue, {}},
        {{"in", "odd", "even"}, CommandMode::split, {"in", "odd", "even"}},
        {{"-", "odd", "even"}, CommandMode::split, {"-", "odd", "even"}},
        {{"--", "-x", "--help", "e"}, CommandMode::split, {"-x", "--help", "e"}},
        // --help and --version wherever they stand, whatever else is there.
        {{"in", "--help"}, CommandMode::help, {}},
        {{"a", "b", "c", "d", "--version"}, CommandMode::version, {}},
        {{"--print", "doc", "--help"}, CommandMode::help, {}},
        {{"--version", "--help"}, CommandMode::version, {}},
    };
    for (const auto& c : cases) {
        // The EXPECT checks let the loop go on after a failure, so the trace has to tell which
        // arguments failed.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = parse_command_line(c.args);
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.files, c.files);
    }
}

// The texts are compared whole, so a changed wording must be changed here too. An unknown option
// in front of --help is reported, yet the test above accepts four operands in front of --version:
// operands may be counted only after all the arguments have been read.
TEST(CommandLine, UsageErrorsNameWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        // Arguments with control bytes are expected in the shell's $'...' form, so that a message
        // never sends a raw escape to the terminal. The operand made of $, a quote, the escape
        // byte and [31m comes back with the quote as \' and the escape byte as \E.
        const char* error;
    } cases[] = {
        {{"--x"}, "unrecognized option '--x'"},
        {{"--x", "--help"}, "unrecognized option '--x'"},
        {{"-h"}, "unrecognized option '-h'"},
        {{"--"}, "missing file operands"},
        {{"report.txt"}, "missing output file operands after 'report.txt'"},
        {{"a", "b"}, "missing even-page file operand after 'b'"},
        {{"a", "b", "c", "d"}, "extra operand 'd'"},
        {{"a", "b", "c", "$'\e[31m"}, "extra operand $'$\\'\\E[31m'"},
        {{"--\nx"}, "unrecognized option $'--\\nx'"},
        {{"-d", "lp", "a", "b", "c"}, "option '-d' works with --print only"},
        {{"--print"}, "--print needs a file to print"},
        {{"--print", "a", "b"}, "extra operand 'b'"},
        {{"--print", "a", "-d"}, "option '-d' needs a printer name"},
        {{"--print", "-o", "=x", "a"}, "option '-o' needs NAME=VALUE, not '=x'"},
        {{"--print", "--charset=", "a"}, "option '--charset' needs a character set"},
        {{"--print", "--raw=yes", "a"}, "option '--raw' doesn't allow an argument"},
        {{"--print", "--side", "both", "a"}, "option '--side' takes odd or even, not 'both'"},
        {{"--print", "--pages=3-1", "a"},
         "option '--pages' needs a list of pages such as 1-4,9, not '3-1'"},
        {{"--print", "--pages", "0", "a"},
         "option '--pages' needs a list of pages such as 1-4,9, not '0'"},
        {{"--print", "--sheets-per-round=0", "a"},
         "option '--sheets-per-round' needs a number of sheets, not '0'"},
        {{"--print", "-o", "page-set=odd", "a"},
         "option '-o page-set' breaks the pairing of fronts and backs; use --side odd|even"},
        {{"--print", "-o", "page-ranges=1-3", "a"},
         "option '-o page-ranges' breaks the pairing of fronts and backs; use --pages LIST"},
        {{"--print", "-onumber-up=2", "a"},
         "option '-o number-up' breaks the pairing of fronts and backs; every page goes on a "
         "sheet of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Only the message is fixed here; what mode and files hold after an error is left open.
        EXPECT_EQ(parse_command_line(c.args).error, c.error);
    }
}

// Options are mixed on purpose: -d stands in front of --print, and values come as the next
// argument, behind "=" or attached to the letter, as in -ocpi=12.
TEST(CommandLine, PrintOptionsInEveryForm) {
    const CommandLine line = parse_command_line(
        {"-d", "desk", "--print", "--raw", "--reverse", "--manual", "--side=even", "-o",
         "media=A4 sides=one-sided", "-ocpi=12", "--charset", "latin1", "--pages", "1-4,9,12-",
         "--pages=20", "--sheets-per-round", "50", "-"});
    ASSERT_EQ(line.error, "");
    ASSERT_EQ(line.mode, CommandMode::print);
    const PrintRequest& r = line.print;
    EXPECT_EQ(r.file, "-");
    EXPECT_EQ(r.destination, "desk");
    EXPECT_TRUE(r.raw && r.reverse && r.manual);
    EXPECT_EQ(r.side, PrintSide::even);
    EXPECT_EQ(r.charset, "latin1");
    EXPECT_EQ(r.sheets_per_round, 50u);
    // One -o value splits at its space into two options, and the later -ocpi=12 adds to them
    // instead of replacing them.
    const PrintOptions options{{"media", "A4"}, {"sides", "one-sided"}, {"cpi", "12"}};
    EXPECT_EQ(r.options, options);
    // The second --pages extends the list of the first: three ranges and then one more. The count
    // has to hold before the ranges are indexed.
    ASSERT_EQ(r.pages.size(), 4u);
    EXPECT_EQ(r.pages[0].first, 1u);
    EXPECT_EQ(r.pages[0].last, 4u);
    EXPECT_EQ(r.pages[1].first, 9u);
    // A single page is a range that begins and ends with it, so 9 becomes 9 to 9.
    EXPECT_EQ(r.pages[1].last, 9u);
    EXPECT_EQ(r.pages[2].first, 12u);
    // An open end becomes the largest 64-bit number, as the parser can't know how many pages the
    // document has.
    EXPECT_EQ(r.pages[2].last, UINT64_MAX);
    EXPECT_EQ(r.pages[3].first, 20u);
    // lp's -o raw is --raw.
    EXPECT_TRUE(parse_command_line({"--print", "-o", "raw", "f"}).print.raw);
}

// One bad part spoils the whole list: an empty item, a falling range such as 5-4, or spaces
// inside. The last entry has twenty digits and exceeds the 64-bit maximum of about 1.8e19, so it
// must be refused and not wrapped round.
TEST(CommandLine, PageListsThatAreNone) {
    for (const char* list :
         {"", ",", "1,", "a", "1-2-3", "-", "5-4", "1 - 2", "99999999999999999999"}) {
        SCOPED_TRACE(list);
        EXPECT_FALSE(parse_page_list(list).has_value());
    }
    // An open start does have a meaning, unlike the lone "-" above: pages count from 1, so "-3" is
    // 1 to 3.
    auto open_start = parse_page_list("-3");
    ASSERT_TRUE(open_start.has_value());
    EXPECT_EQ((*open_start)[0].first, 1u);
    EXPECT_EQ((*open_start)[0].last, 3u);
}

} // namespace
} // namespace foliator

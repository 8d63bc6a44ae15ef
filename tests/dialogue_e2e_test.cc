// The whole program in a pseudo-terminal, as a user meets it.
#include "support/alsa_home.h"
#include "support/program_binary.h"
#include "support/program_session.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace foliator {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Follows one pass through the first screen, the three names, the closing question and the exit,
// then compares both outputs byte for byte.
TEST(Dialogue, AFullPassFromBannerToTheQuestion) {
    TempDir dir;
    // The explicit length of 34 keeps the zero byte and what follows it; without it the string
    // would end after 28 bytes. The input holds five pages: the third is only a form feed, the
    // fourth carries the bytes 1A and 00 as plain data, and the fifth has no form feed at its end.
    const std::string input =
        std::string("first page\r\n\fsecond\f\fthird \x1a\x00 end\f", 34) + "tail";
    dir.write_file("report.txt", input);
    fs::create_directory(dir / "old");

    PtyProgram program(program_in(dir));
    // The prompt serves as the sign that the screen is complete, so the rows above it are read
    // without further waits.
    ASSERT_TRUE(program.wait_for_text(20, "Input filename"));
    EXPECT_EQ(program.row(1),
              padded("             FOLIATOR v1.0  By the FOLIATOR developers (2026)"));
    EXPECT_EQ(program.row(2).substr(0, 13), std::string(13, ' '));
    // Row 2 is checked by its shape alone: 13 blanks in front and the last character in column 61.
    EXPECT_EQ(program.row_trimmed(2).size(), 61u);
    EXPECT_EQ(program.row(3).substr(0, 3), "C:\\");
    EXPECT_EQ(program.row_trimmed(4),
              "        .   <DIR>         ..  <DIR> OLD         <DIR> REPORT  .TXT");
    EXPECT_EQ(program.row_trimmed(5), ""); // four entries fill the line: an empty one follows
    EXPECT_NE(program.row(6).find(" Bytes free"), std::string::npos);
    // Rows and columns count from 1. The prompt is 38 characters long with its closing blank, so
    // typing starts in column 39.
    EXPECT_TRUE(program.wait_for_cursor({20, 39}));

    program.send("report.txt");
    program.send(keys::enter);
    ASSERT_TRUE(program.wait_for_text(23, "         Odd Page output file name:? "));
    EXPECT_TRUE(program.wait_for_cursor({23, 38}));
    program.send("odd.txt\r");
    ASSERT_TRUE(program.wait_for_text(24, "        Even Page output file name:? "));
    EXPECT_TRUE(program.wait_for_cursor({24, 38}));
    program.send("even.txt\r");

    ASSERT_TRUE(program.wait_for_text(10, "              Process another file? (Y/N) ", pass_wait));
    // Fourteen blanks and 28 characters of question put the cursor in column 43.
    EXPECT_TRUE(program.wait_for_cursor({10, 43}));
    EXPECT_TRUE(program.cursor_visible());
    EXPECT_EQ(program.row(1).substr(0, 3), "C:\\"); // the closing listing starts at row 1

    program.send("n");
    EXPECT_EQ(program.wait_exit(pass_wait), 0);
    // The last screen stays on the terminal.
    EXPECT_FALSE(program.alternate_screen());
    EXPECT_NE(program.row(10).find("Process another file? (Y/N)"), std::string::npos);
    // The shell's prompt comes on a line of its own.
    EXPECT_EQ(program.cursor(), (CursorPosition{11, 1}));

    // The expected files are worked out from the same input, so control bytes, the empty page and
    // the unfinished last page must all come through unchanged.
    auto [odd, even] = deal_pages(input);
    EXPECT_EQ(dir.read_file("odd.txt"), odd);
    EXPECT_EQ(dir.read_file("even.txt"), even);
}

// NO_COLOR set to anything but the empty string: the terminal's own colours
// instead of light grey on black.
TEST(Dialogue, NoColourGivesTheTerminalsOwnColours) {
    // An empty NO_COLOR must act like an unset one, so testing only whether the variable exists
    // would fail the second case.
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool coloured;
    };
    const Case cases[] = {
        {"unset", {}, true},
        {"empty", {"NO_COLOR="}, true},
        {"set", {"NO_COLOR=1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PtyOptions options = program_in(dir);
        // Appended, so that the settings already made by program_in stay.
        options.extra_env.insert(options.extra_env.end(), c.env.begin(), c.env.end());
        PtyProgram program(options);
        ASSERT_TRUE(program.wait_for_text(20, "Input filename"));
        // The search is in the output with its escape sequences, because the text of the rows
        // doesn't show colours.
        const std::string& shown = program.output();
        // xterm-256color's setaf 7 and setab 0.
        EXPECT_EQ(shown.find("\x1b[37m") != std::string::npos, c.coloured);
        EXPECT_EQ(shown.find("\x1b[40m") != std::string::npos, c.coloured);
        program.send("quit\r");
        EXPECT_EQ(program.wait_exit(end_wait), 0);
    }
}

// Pages go to the two files in turn, and the rows must name the file and number of the page under
// way.
TEST(Dialogue, ProgressRowsFollowThePages) {
    // A pipe as the input lets the test watch the split between pages.
    TempDir dir;
    PtyProgram program(program_in(dir));
    int feed = start_feed(program, dir, "o.txt", "longer.txt");
    ASSERT_GE(feed, 0) << program.screen_dump();
    auto send_page = [&](std::string_view bytes) { feed_bytes(program, feed, bytes); };
    ASSERT_TRUE(program.wait_for_text(8, "Processing feed"));
    // The rows below come in the same picture, perhaps in a later read.
    ASSERT_TRUE(program.wait_for_text(11, "Writing page #  1"));
    EXPECT_EQ(program.row_trimmed(10), "                        Output file= O.TXT");
    EXPECT_EQ(program.row_trimmed(11), "                     Writing page #  1");
    send_page("one\f");
    // The form feed alone moves the display on: page 2 is announced before any byte of it has been
    // sent.
    ASSERT_TRUE(program.wait_for_text(11, "Writing page #  2 "));
    EXPECT_EQ(program.row_trimmed(10), "                        Output file= LONGER.TXT");
    send_page("two\f");
    // O.TXT covers five of the ten characters of LONGER.TXT, which leaves R.TXT behind it.
    ASSERT_TRUE(program.wait_for_text(11, "Writing page #  3 "));
    // Printed over the longer name without clearing: its tail stays.
    EXPECT_EQ(program.row_trimmed(10), "                        Output file= O.TXTR.TXT");
    // Closing the pipe is the end of the input. Page 3 has been announced but has no bytes, so
    // o.txt ends with "one" and its form feed.
    close(feed);
    ASSERT_TRUE(program.wait_for_text(10, "Process another file?", pass_wait));
    program.send("x");
    EXPECT_EQ(program.wait_exit(), 0);
    EXPECT_EQ(dir.read_file("o.txt"), "one\f");
    EXPECT_EQ(dir.read_file("longer.txt"), "two\f");
}

// PuTTY and the rxvt family send Alt as an Esc in front of the key's own
// sequence: that is the Alt key, refused with the bell, not an Esc that
// would erase the line.
TEST(Dialogue, AltSentAsAnEscPrefixIsTheAltKey) {
    TempDir dir;
    PtyProgram program(program_in(dir));
    ASSERT_TRUE(program.wait_for_text(20, "Input filename: (enter QUIT to exit)? "));
    program.send("abc");
    ASSERT_TRUE(program.wait_for_text(20, "? abc"));
    // The count so far is kept because each key must ring the bell anew; an earlier ring would
    // otherwise satisfy the wait.
    int bells = program.bells();
    // Alt with the left arrow, with Delete, and with the left arrow in its application-mode form.
    for (std::string_view alt_key : {"\x1b\x1b[D", "\x1b\x1b[3~", "\x1b\x1bOD"}) {
        program.send(alt_key);
        ASSERT_TRUE(program.wait_for([&](const PtyProgram& p) { return p.bells() > bells; }));
        bells = program.bells();
        EXPECT_EQ(program.row_trimmed(20), "Input filename: (enter QUIT to exit)? abc");
        // The three letters move the cursor from column 39 to 42, and a refused key leaves it
        // there.
        EXPECT_TRUE(program.wait_for_cursor({20, 42}));
    }
    // Ctrl-U clears "abc" first; otherwise the line would read "abcquit" and be taken as a file
    // name.
    program.send("\x15quit\r");
    EXPECT_EQ(program.wait_exit(), 0);
}

// Blanks around the word don't count, nor does its case. The program must leave without asking for
// an output and without creating a file.
TEST(Dialogue, QuitInAnyCaseEndsAtOnce) {
    for (const char* word : {"QUIT", "quit", "Quit", "  qUiT  "}) {
        TempDir dir;
        PtyProgram program(program_in(dir));
        ASSERT_TRUE(program.wait_for_text(20, "Input filename"));
        program.send(word);
        program.send(keys::enter);
        EXPECT_EQ(program.wait_exit(), 0) << word;
        EXPECT_EQ(program.row_trimmed(23), "") << word; // no output name was asked
        EXPECT_TRUE(fs::is_empty(dir.path())) << word;
    }
}

// The word quit is special only at the input prompt; as an output name it is an ordinary file.
TEST(Dialogue, QuitAsAnOutputNameIsAFileAndYStartsAnotherPass) {
    TempDir dir;
    dir.write_file("a.txt", "1\f2\f3");
    PtyProgram program(program_in(dir));
    type_names(program, "a.txt", "quit", "e");
    ASSERT_TRUE(program.wait_for_text(10, "Process another file?", pass_wait));
    // The program is still waiting at its question here, so both outputs must be fully written
    // before it asks.
    EXPECT_EQ(dir.read_file("quit"), "1\f3");
    EXPECT_EQ(dir.read_file("e"), "2\f");

    program.send("y");
    ASSERT_TRUE(program.wait_for_text(1, "FOLIATOR v1.0"));
    // Row 10 is cleared in the same picture, perhaps in a later read.
    EXPECT_TRUE(program.wait_for([](const PtyProgram& p) {
        return p.row_trimmed(10).find("Process") == std::string::npos;
    }));
    // The input is now the even file of the first pass, a single page. The odd output must get it,
    // which shows that the turn between the files starts afresh with each pass.
    type_names(program, "e", "again.odd", "again.evn");
    ASSERT_TRUE(program.wait_for_text(10, "Process another file?", pass_wait));
    EXPECT_EQ(dir.read_file("again.odd"), "2\f"); // page 1 goes to the odd file again
    EXPECT_EQ(dir.read_file("again.evn"), "");
    program.press(TermKey::f1); // an extended key is not Y
    EXPECT_EQ(program.wait_exit(), 0);
}

// Outputs that receive no page must still be created, which is why existence is checked as well as
// size.
TEST(Dialogue, AnEmptyInputGivesEmptyOutputsAndAKeyTypedAheadAnswers) {
    TempDir dir;
    dir.write_file("nothing.txt", "");
    PtyProgram program(program_in(dir));
    type_names(program, "nothing.txt", "o", "e");
    // Typed while the pass is still at work: the key waits and is the answer.
    program.send("n");
    EXPECT_EQ(program.wait_exit(pass_wait), 0);
    EXPECT_NE(program.row(10).find("Process another file? (Y/N) "), std::string::npos);
    for (const char* name : {"nothing.txt", "o", "e"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
        EXPECT_EQ(fs::file_size(dir / name), 0u) << name;
    }
}

// Each row puts one fault into one of the three names. All three names are typed every time, even
// where the first is already bad.
TEST(Dialogue, BadNamesEndWithTheirReport) {
    struct Case {
        const char* input;
        const char* odd;
        const char* even;
        const char* text;
    } cases[] = {
        {"", "o", "e", "Bad file name or number"},
        {"a+b", "o", "e", "Bad file name"},
        {"in.txt", "*.txt", "e", "Bad file name"},
        {"lpt1:", "o", "e", "Bad file mode"},
        {"in.txt", "o", "pipe:", "Device unavailable"},
        {"sub", "o", "e", "Path/File access error"},
        {"in.txt", "locked", "e", "Path/File access error"},
        {"nodir\\x.txt", "o", "e", "Path not found"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write_file("in.txt", "page\f");
        dir.write_file("locked", "");
        // Without write permission the open for output fails. This needs an ordinary user, since
        // root may write to the file all the same.
        fs::permissions(dir / "locked", fs::perms::owner_read);
        fs::create_directory(dir / "sub");
        PtyProgram program(program_in(dir));
        type_names(program, c.input, c.odd, c.even);
        // The report has no fixed row, so it is found from the key wait below it; row 0 means that
        // the wait isn't on the screen yet.
        ASSERT_TRUE(program.wait_for([](const PtyProgram& p) { return key_wait_row(p) != 0; }))
            << c.text;
        const int wait_row = key_wait_row(program);
        // Report line, one empty line, then the key wait.
        std::string report = program.row_trimmed(wait_row - 2);
        // The report ends in an address of nine characters, four digits, a colon and four digits,
        // which is cut off before comparing. The size check keeps the subtraction from wrapping
        // below zero.
        ASSERT_GT(report.size(), 9u) << program.screen_dump();
        EXPECT_EQ(report.substr(0, report.size() - 9),
                  std::string(c.text) + " in module FOLIATOR at address ")
            << c.input << " " << c.odd << " " << c.even;
        EXPECT_EQ(program.row_trimmed(wait_row - 1), "");
        press_after_pause(program, "k");
        EXPECT_EQ(program.wait_exit(), 1) << c.text;
    }
}

// Two steps to the left put the cursor inside "half", yet *Break* must appear behind the whole
// word and not overwrite its end.
TEST(Dialogue, CtrlCWhileTypingANameBreaks) {
    TempDir dir;
    PtyProgram program(program_in(dir));
    ASSERT_TRUE(program.wait_for_text(20, "Input filename"));
    program.send("half");
    program.send(keys::left);
    program.send(keys::left);
    program.send(keys::ctrl_c);
    ASSERT_TRUE(program.wait_for_text(21, "Hit any key to return to system"));
    EXPECT_EQ(program.row_trimmed(20), "Input filename: (enter QUIT to exit)? half*Break*");
    press_after_pause(program, keys::enter);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
    EXPECT_EQ(program.wait_exit(), 130);
    expect_console_restored(program);
}

// setsid starts the program in a session without a controlling terminal, so the names and the
// final answer can come only from the redirected file. The last answer, "n", has no line end and
// must be accepted as it is.
TEST(Dialogue, BatchUseWithoutATerminal) {
    TempDir dir;
    dir.write_file("report.txt", "a\fb\fc");
    dir.write_file("answers", "report.txt\nodd.txt\neven.txt\nn");
    std::string command = "cd '" + dir.path().string() + "' && " +
                          discarding_alsa_home().variable() + " setsid " + program_binary() +
                          " < answers > log.txt 2> err.txt";
    // system returns a wait status, not the exit code, so it has to be taken apart first.
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.read_file("odd.txt"), "a\fc");
    EXPECT_EQ(dir.read_file("even.txt"), "b\f");
    std::string log = dir.read_file("log.txt");
    // The log shows each answer behind its prompt as if it had been typed, with CR and LF at the
    // end.
    EXPECT_NE(log.find("Input filename: (enter QUIT to exit)? report.txt\r\n"), std::string::npos);
    EXPECT_NE(log.find("Writing page #  3 \r\n"), std::string::npos);
    EXPECT_NE(log.find("Process another file? (Y/N) "), std::string::npos);
    EXPECT_EQ(dir.read_file("err.txt"), "");
}

// The first answer is an empty line, so the input name is empty. Standard error joins the log
// here, so the report is found whichever stream it takes.
TEST(Dialogue, BatchErrorGoesToTheLogWithoutAWait) {
    TempDir dir;
    dir.write_file("answers", "\nodd.txt\neven.txt\n");
    std::string command = "cd '" + dir.path().string() + "' && " +
                          discarding_alsa_home().variable() + " setsid " + program_binary() +
                          " < answers > log.txt 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string log = dir.read_file("log.txt");
    EXPECT_NE(log.find("\r\nBad file name or number in module FOLIATOR at address "),
              std::string::npos);
    // With no terminal nobody could press a key, and a wait would hang the batch job.
    EXPECT_EQ(log.find("Hit any key"), std::string::npos);
}

} // namespace
} // namespace foliator

/*
 * Checks how LineInput turns typed keys or redirected bytes into answers, with fake streams,
 * signals and view around a TextScreen. The fixture queues a key script or fills the stream, and
 * input_line, poll_key or wait_key then consumes it. Results are judged by the returned text, the
 * screen rows and cursor, the captured output, or the exception that ends the call. One LineInput
 * serves successive calls in a test, because a line end left after one answer affects the next.
 * The last test covers ascii_upper by itself.
 */
#include "console/line_input.h"
#include "console/text_screen.h"
#include "platform/text/ascii.h"
#include "runtime/lifecycle.h"
#include "support/fakes.h"
#include "support/key_script.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace foliator {
namespace {

using testing::key_script;
using testing::padded;
using testing::row_text;

constexpr std::string_view input_prompt = "Input filename: (enter QUIT to exit)";

// Scripted keys that note what the terminal would show at each wait.
class WatchingKeys : public testing::ScriptedKeys {
public:
    // Neither pointer is owned, and next_key uses both without a null check, so they must be set
    // before the first wait; the fixture does it in SetUp.
    const ScreenFrame* frame = nullptr;
    const testing::CountingView* view = nullptr;
    struct Seen {
        bool cursor_shown;
        CursorShape shape;
        int flushes;
    };
    std::vector<Seen> seen;
    // The note is taken before the key, so seen[i] is the state in which key i was awaited, and a
    // wait that finds no key is noted too.
    std::optional<Key> next_key() override {
        seen.push_back({frame->cursor_shown, frame->cursor_shape, view->flushes});
        return ScriptedKeys::next_key();
    }
};

// Members are built in the order they are declared: screen needs view and streams, and input needs
// screen, keys, streams and signals, so input has to stay last.
struct InputFixture : ::testing::Test {
    testing::CountingView view;
    testing::FakeStreams streams;
    TextScreen screen{view, streams};
    WatchingKeys keys;
    testing::FakeSignals signals;
    LineInput input{screen, keys, streams, &signals};

    void SetUp() override {
        keys.frame = &screen.frame();
        keys.view = &view;
    }
    // Streams are fixed before the screen starts, as at program start.
    void start() {
        screen.start();
        // Tests that never call locate() count on starting from blank rows with the cursor at row
        // 1, column 1.
        screen.clear_screen();
    }
    // Only queues the keys. They are consumed by the next input call, so the whole script, Enter
    // included, must be typed beforehand.
    void type(std::string_view script) {
        for (Key key : key_script(script)) keys.press(key);
    }
    std::string row(int r) const { return row_text(screen.frame(), r); }
    std::pair<int, int> cursor() const {
        return {screen.cursor_row(), screen.screen_cursor_column()};
    }
};

TEST_F(InputFixture, PromptQuestionMarkAndReturnedItem) {
    start();
    screen.locate(20, 1);
    type("  name.txt  <enter>");
    EXPECT_EQ(input.input_line(input_prompt), "name.txt");
    // The outer spaces are dropped from the returned item only; the row keeps them as typed.
    EXPECT_EQ(row(20), padded(std::string(input_prompt) + "?   name.txt  "));
    EXPECT_EQ(cursor(), std::make_pair(21, 1));

    // Flag bits: no "? ", no new line after Enter.
    type("x<enter>");
    EXPECT_EQ(input.input_line("N:", LineInput::no_question_mark | LineInput::no_new_line), "x");
    EXPECT_EQ(row(21), padded("N:x"));
    EXPECT_EQ(cursor(), std::make_pair(21, 4));
}

TEST_F(InputFixture, PromptIsNotFittedAndWraps) {
    start();
    // From column 70 there is room for 11 characters: the ten digits and the "?". The space after
    // the question mark is then the first character of row 2, with the answer behind it.
    screen.locate(1, 70);
    type("ab<enter>");
    input.input_line("0123456789");
    EXPECT_EQ(row(1), padded(std::string(69, ' ') + "0123456789?"));
    EXPECT_EQ(row(2), padded(" ab"));
}

TEST_F(InputFixture, RedoFromStartBelowTheLineAndThePromptAgain) {
    start();
    screen.locate(21, 1);
    screen.print_text("old row 21", false);
    screen.locate(23, 1);
    screen.print_text(std::string(50, '-'), false);
    screen.locate(20, 1);
    // The comma makes "a,b" more than one item, so it is refused. Enter has moved the cursor to
    // row 21, and the message goes one row lower still, which leaves the old text of row 21 in
    // place.
    type("a,b<enter>x<enter>");
    EXPECT_EQ(input.input_line(input_prompt), "x");
    EXPECT_EQ(row(20), padded(std::string(input_prompt) + "? a,b"));
    EXPECT_EQ(row(21), padded("old row 21"));
    EXPECT_EQ(row(22), padded("Redo from start"));
    // Prompt, "? " and "x" take 36 + 2 + 1 = 39 columns, so 11 of the 50 dashes remain: the new
    // prompt overwrites the row without clearing the rest.
    EXPECT_EQ(row(23), padded(std::string(input_prompt) + "? x" + std::string(11, '-')));
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(InputFixture, CursorShownWhileWaitingAndDrawnFirst) {
    start();
    type("a<ins>b<enter>");
    input.input_line("", LineInput::no_question_mark);
    // One wait per key: a, Ins, b, Enter. Ins is taken at wait 1, so the insert shape first shows
    // at wait 2. The flush count must grow between waits, or the user would be typing against an
    // old picture.
    ASSERT_EQ(keys.seen.size(), 4u);
    for (std::size_t i = 0; i < keys.seen.size(); ++i) {
        EXPECT_TRUE(keys.seen[i].cursor_shown) << i;
        if (i > 0) {
            EXPECT_GT(keys.seen[i].flushes, keys.seen[i - 1].flushes) << i;
        }
    }
    EXPECT_EQ(keys.seen[2].shape, CursorShape::insert);
    EXPECT_EQ(keys.seen[3].shape, CursorShape::insert);
    // Back to what the program asked for: hidden.
    EXPECT_FALSE(screen.frame().cursor_shown);
}

TEST_F(InputFixture, CtrlCStopsWithTheCursorAtTheLineEnd) {
    start();
    type("name<home><c-c>");
    try {
        input.input_line("? ");
        FAIL() << "no break";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.kind, ProgramEnd::Kind::brk);
    }
    // The prompt "? ", the added "? " and "name" fill columns 1 to 8. Home had put the cursor back
    // on the "n", so column 9 shows that the break moved it to the line end.
    EXPECT_EQ(cursor(), std::make_pair(1, 9));
    EXPECT_EQ(screen.frame().cursor_column, 9);
}

TEST_F(InputFixture, KeysRunningOutEndsTheProgram) {
    start();
    type("abc");
    // No Enter follows, so the source runs dry in the middle of a line; the call must end with an
    // exception and not return "abc".
    EXPECT_THROW(input.input_line(""), ProgramEnd);
}

TEST_F(InputFixture, ByteDroppedByTheKeyboard) {
    start();
    keys.press(Key::character('a'));
    keys.press(Key::character(253));
    keys.press(Key::character('b'));
    keys.press(Key::character(13));
    EXPECT_EQ(input.input_line("", LineInput::no_question_mark), "ab");
}

TEST_F(InputFixture, RedirectedInputLineEnds) {
    streams.input_console = false;
    // LF, CR LF and a lone CR each end a line. After "gh" the first CR ends the line and the
    // following CR LF is one more, empty line. Backspace and Esc still edit: "abc" becomes "abd",
    // Esc erases it, and "xy" is left.
    streams.input = "ab\ncd\r\nef\r\n\ngh\r\r\nabc\bd\x1bxy\rlast";
    start();
    std::vector<std::string> lines;
    for (int i = 0; i < 7; ++i) lines.push_back(input.input_line("", LineInput::no_question_mark));
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd", "ef", "", "gh", "", "xy"}));
    // Echoed on the screen as typed lines.
    EXPECT_EQ(row(1), padded("ab"));
    EXPECT_EQ(row(2), padded("cd"));
    EXPECT_EQ(row(7), padded("xy"));
    // "last" has no line end, so it is not returned as an answer; the end of input is reported as
    // an error instead.
    try {
        input.input_line("");
        FAIL() << "no error at the end of input";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.code, err::input_past_end);
    }
}

// A redirected answer with a character that code page 437 lacks reads as '?'
// in the line, and the line comes as the user's text too; a real '?' or an
// edit that loses track of the marks gives no text.
TEST(LineAsText, CharactersTheCodePageLacksComeAsText) {
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* what;
        std::string input;                          // one line
        // The index counts bytes of the raw input, not of the returned line. In the quoted case
        // the mark is at 2 because the opening quote is byte 0, while the "?" it belongs to is at
        // 1 in the line.
        std::map<std::size_t, std::string> foreign; // by index into input
        std::string line;
        std::string text;
    } cases[] = {
        {"one character", "x?y.txt\r", {{1, euro}}, "x?y.txt", "x" + euro + "y.txt"},
        {"beside a real question mark", "a?b?\r", {{3, euro}}, "a?b?", "a?b" + euro},
        {"beside code page letters", "r\x82s?\r", {{3, euro}}, "r\x82s?", "r\xC3\xA9s" + euro},
        {"in quotes", "\"x?y\"\r", {{2, euro}}, "x?y", "x" + euro + "y"},
        {"a real question mark alone", "a?b\r", {}, "a?b", ""},
        {"none at all", "plain\r", {}, "plain", ""},
        {"its mark deleted", "x?\by\r", {{1, euro}}, "xy", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::CountingView view;
        testing::FakeStreams streams;
        streams.input_console = false;
        streams.input = c.input;
        streams.foreign = c.foreign;
        TextScreen screen{view, streams};
        testing::ScriptedKeys keys;
        testing::FakeSignals signals;
        LineInput input{screen, keys, streams, &signals};
        screen.start();
        EXPECT_EQ(input.input_line("", LineInput::no_question_mark), c.line);
        EXPECT_EQ(input.line_as_text(), c.text);
    }
}

TEST_F(InputFixture, RedirectedOutputGetsPromptsAndTheWholeLine) {
    streams.output_console = false;
    start();
    type("a,b<enter>c<left><enter>");
    EXPECT_EQ(input.input_line("Name"), "c");
    // The prompts and the redo message go to the output, not to the screen, whose rows hold just
    // the typing. Left puts the cursor on the "c" before Enter, yet the whole line is written.
    EXPECT_EQ(streams.output, "Name? a,b\r\n\r\nRedo from start\r\nName? c\r\n");
    // The typing is echoed on the screen, which moves down once per line.
    EXPECT_EQ(row(1), padded("a,b"));
    EXPECT_EQ(row(2), padded("c"));
    EXPECT_EQ(cursor(), std::make_pair(3, 1));
}

TEST_F(InputFixture, BothRedirectedEchoNothing) {
    streams.output_console = false;
    streams.input_console = false;
    streams.input = "in.txt\n";
    start();
    EXPECT_EQ(input.input_line("Name"), "in.txt");
    // The answer is still copied to the output, so the captured text reads like a typed session
    // although the screen stays blank.
    EXPECT_EQ(streams.output, "Name? in.txt\r\n");
    EXPECT_EQ(row(1), padded(""));
}

TEST_F(InputFixture, PollKey) {
    start();
    EXPECT_EQ(input.poll_key(), "");
    keys.press(Key::character('y'));
    keys.press(Key::extended(scan::f1));
    keys.press(Key::ctrl_break());
    keys.press(Key::character(3));
    keys.press(Key::character(253));
    keys.press(Key::extended(scan::f12));
    keys.press(Key::ctrl_break());
    EXPECT_EQ(input.poll_key(), "y");
    // An extended key comes back as two bytes, a zero and the scan code. The length 2 is needed
    // because a string built from the bare literal would stop at the zero.
    EXPECT_EQ(input.poll_key(), std::string("\0;", 2));
    // One poll may take several keys from the queue: it passes over those that give nothing until
    // one yields a result or the queue is empty.
    EXPECT_EQ(input.poll_key(), "\x03");                   // Ctrl-Break skipped, Ctrl-C kept
    EXPECT_EQ(input.poll_key(), std::string("\0\x86", 2)); // 253 dropped
    EXPECT_EQ(input.poll_key(), "");                       // a lone Ctrl-Break gives nothing
    EXPECT_TRUE(keys.keys.empty());
}

TEST_F(InputFixture, WaitKeyTakesTheNextKeyWithoutSpinning) {
    start();
    keys.press(Key::ctrl_break());
    keys.press(Key::extended(scan::up));
    EXPECT_EQ(input.wait_key(), std::string("\0H", 2));
    // With nothing left the scripted source reports a signal, which ends the
    // program by the signal the watch has.
    signals.ending = SIGTERM;
    try {
        input.wait_key();
        FAIL() << "no end without a key";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.kind, ProgramEnd::Kind::signal);
        EXPECT_EQ(end.signal, SIGTERM);
    }
}

// A signal seen between keys ends the program at the next poll.
TEST_F(InputFixture, ASignalEndsTheProgramByItsNumber) {
    start();
    signals.ending = SIGHUP;
    keys.press(Key::character('a'));
    // The signal is already pending here, but the waiting key is still delivered; the poll after
    // it, with no key left, ends the program.
    EXPECT_EQ(input.poll_key(), "a");
    try {
        input.poll_key();
        FAIL() << "the signal went unseen";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.kind, ProgramEnd::Kind::signal);
        EXPECT_EQ(end.signal, SIGHUP);
    }
}

TEST_F(InputFixture, PollKeyFromRedirectedInput) {
    streams.input_console = false;
    // The LF of a CR LF that ended a typed line belongs to that line's end.
    streams.input = "a\r\ny\n";
    start();
    EXPECT_EQ(input.input_line(""), "a");
    EXPECT_EQ(input.poll_key(), "y");
    // This LF follows a key read by poll_key, not a line, so it is returned as a byte of its own.
    EXPECT_EQ(input.poll_key(), "\n");
    try {
        input.poll_key();
        FAIL() << "no end at the end of input";
    } catch (const ProgramEnd& end) {
        // At the end of input poll_key ends the program normally, whereas input_line raises a
        // run-time error.
        EXPECT_EQ(end.kind, ProgramEnd::Kind::normal);
    }
}

TEST_F(InputFixture, LineEndAfterARedirectedAnswerClosesTheAnswer) {
    streams.input_console = false;
    // A batch file with one line per answer: name, answer, name again.
    struct Case {
        const char* input;
        const char* second_name;
    } cases[] = {
        {"a\ny\nb\n", "b"},
        {"a\r\ny\r\nb\r\n", "b"},
        {"a\nyb\n", "b"},
        {"a\ny\n\nb\n", ""}, // a really empty line stays one
    };
    for (auto c : cases) {
        streams.input = c.input;
        // The fixture's streams are shared by the cases, so the read position has to go back to
        // the start of each new input.
        streams.input_read = 0;
        start();
        EXPECT_EQ(input.input_line(""), "a") << c.input;
        EXPECT_EQ(input.poll_key(), "y") << c.input;
        // A line end right after the polled "y" is swallowed, so "y\nb\n" gives "b" and not an
        // empty name. Just one is swallowed: in "y\n\nb\n" the second LF makes the empty answer.
        // "yb" has none to skip.
        EXPECT_EQ(input.input_line(""), c.second_name) << c.input;
    }
}

TEST(UpperCase, OnlyAToZ) {
    EXPECT_EQ(ascii_upper(""), "");
    EXPECT_EQ(ascii_upper("y"), "Y");
    EXPECT_EQ(ascii_upper("odd.txt"), "ODD.TXT");
    // The bytes just outside both letter ranges, @ and [ and ` and {, catch a range check that is
    // off by one.
    EXPECT_EQ(ascii_upper("az@[`{09AZ"), "AZ@[`{09AZ");
    // In code page 437 the first two bytes are lower-case accented letters, and they too must stay
    // as they are.
    EXPECT_EQ(ascii_upper("\x81\xa4\xff"), "\x81\xa4\xff");
}

} // namespace
} // namespace foliator

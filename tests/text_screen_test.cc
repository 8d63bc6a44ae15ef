/*
 * Checks where printed bytes land and where they leave the cursor, both on an 80 by 25 character
 * screen and on redirected output. The tests drive a TextScreen joined to a fake view and fake
 * streams, then read back its frame, its cursor and the bytes the streams collected. Several tests
 * run two screens side by side, one taking a text whole and the other in smaller pieces, and
 * demand equal results, so a faster path cannot drift from the plain one. Columns run from 1 to
 * 80, and 81 on the screen means the row is full but the wrap has not yet happened.
 */
#include "console/text_screen.h"
#include "runtime/run_time_error.h"
#include "support/fakes.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace foliator {
namespace {

using testing::padded;
using testing::row_text;

struct ScreenFixture : testing::ScreenOnFakes {};

TEST_F(ScreenFixture, EightyBytesLeaveThePendingWrapAndOneNewLineFollows) {
    // Eighty bytes fill row 1 exactly, so the cursor rests at column 81 of the same row. Wrapping
    // at once would put it on row 2, and the new line after it would then leave an empty row.
    screen.print_text(std::string(80, 'x'), false);
    EXPECT_EQ(cursor(), std::make_pair(1, 81));
    screen.new_line();
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
    // A printable byte at the pending-wrap position starts the next row.
    screen.locate(3, 80);
    // The first byte fills column 80 and the second wraps, so the cursor ends in column 2 of row
    // 4, just after the second byte.
    screen.print_char('a');
    screen.print_char('b');
    EXPECT_EQ(row(3).back(), 'a');
    EXPECT_EQ(row(4).front(), 'b');
    EXPECT_EQ(cursor(), std::make_pair(4, 2));
}

// A text leaves the screen as printing its bytes one at a time after the fit
// rule would: at the row's end, on the bottom row, with control bytes in it.
TEST(TextScreenTest, PrintingATextLeavesWhatItsBytesOneByOneLeave) {
    // The literal holding \x1c is split in two because d is a hex digit and would otherwise be
    // read as part of the escape.
    struct Case {
        int row;
        int column;
        std::string text;
    } cases[] = {
        {10, 25, "Output file= "},
        {10, 71, "0123456789"},         // up to column 80
        {10, 72, "0123456789"},         // one too many: the next row
        {25, 71, "0123456789"},         // bottom row, up to its end
        {25, 1, std::string(300, 'w')}, // longer than a row
        // Bytes that move the cursor, clear the screen or sound the bell.
        {3, 5, "tab\there"},
        {3, 5, "line\rend"},
        {3, 5, "feed\fpage"},
        {3, 5,
         "right\x1c"
         "down\x1f"},
        {3, 5, "bell\a\x1b"},
        {4, 80, "x"},
        {5, 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20) + " at column " + std::to_string(c.column));
        testing::CountingView views[2];
        testing::FakeStreams streams[2];
        TextScreen whole(views[0], streams[0]);
        TextScreen by_byte(views[1], streams[1]);
        // Both screens get the same starting picture. The word on row 1 makes a scroll or a form
        // feed visible in the frame comparison, which a blank screen would hide.
        for (TextScreen* screen : {&whole, &by_byte}) {
            screen->start();
            screen->clear_screen();
            screen->print_text("earlier", true);
            screen->locate(c.row, c.column);
        }
        whole.print_text(c.text, false);
        // Columns left, counting the cursor's own: from column 71 there are 10, so ten digits fit,
        // and from column 72 there are 9, so they do not.
        const int room = 80 - c.column + 1;
        // print_char knows nothing of the fit rule, so the test applies it by hand. Control bytes
        // count towards the length like others. In column 1 no new line is due, which is why the
        // 300 bytes on row 25 start where they stand.
        if (!c.text.empty() && (c.text.size() >= 256 || static_cast<int>(c.text.size()) > room) &&
            c.column != 1)
            by_byte.new_line();
        for (char byte : c.text) by_byte.print_char(static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(whole.frame() == by_byte.frame());
        EXPECT_EQ(whole.cursor_row(), by_byte.cursor_row());
        EXPECT_EQ(whole.screen_cursor_column(), by_byte.screen_cursor_column());
    }
}

// Only rows 1 to 24 scroll. The new line on row 24 moves them up by one, so the text just printed
// there is found on row 23, while row 25 keeps its own text and the cursor stays on row 24.
TEST_F(ScreenFixture, NewLineOnRow24ScrollsAndRow25Stays) {
    screen.print_text("top", true);
    screen.locate(25, 1);
    screen.print_text("bottom", false);
    screen.locate(24, 1);
    screen.print_text("last", false);
    screen.new_line();
    EXPECT_EQ(row(1), padded("")); // "top" scrolled away
    EXPECT_EQ(row(23), padded("last"));
    EXPECT_EQ(row(24), padded(""));
    EXPECT_EQ(row(25), padded("bottom"));
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

// There is no row below 25 to wrap to, so both a wrap and a new line from row 25 bring the cursor
// back to row 24, inside the scrolling area.
TEST_F(ScreenFixture, PastColumn80OfRow25WritesAtRow24) {
    screen.locate(25, 80);
    screen.print_char('y');
    screen.print_char('z');
    EXPECT_EQ(row(25).back(), 'y');
    EXPECT_EQ(row(24).front(), 'z');
    EXPECT_EQ(cursor(), std::make_pair(24, 2));
    screen.locate(25, 5);
    screen.new_line();
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(ScreenFixture, FitRuleMovesWholeItemsToTheNextRow) {
    // An item fits when start column plus length minus 1 is at most 80: 36 + 45 - 1 is 80 and
    // stays on row 8, while one byte more gives 81 and moves to row 9.
    struct Case {
        int start_column;
        std::size_t length;
        int expected_row;
        int expected_start_column;
    } cases[] = {
        {36, 45, 8, 36},                 // ends exactly in column 80
        {36, 46, 9, 1},                  // does not fit: starts on the next row
        {1, 80, 8, 1},   {1, 300, 8, 1}, // longer than a row from column 1: wraps in place
        {2, 256, 9, 1},                  // 256 or more always starts on a new row
        {80, 1, 8, 80},
    };
    for (const auto& c : cases) {
        screen.clear_screen();
        screen.locate(8, c.start_column);
        screen.print_text(std::string(c.length, 'n'), false);
        int first_row = 0, first_column = 0;
        // Searches in reading order for the first cell of the item; the outer condition ends the
        // search once a row is found. Starting at row 8 leaves space for 300 bytes, which take
        // four rows, so nothing scrolls and the found row is the row printed on. If nothing was
        // printed both values stay 0, which no case expects.
        for (int r = 1; r <= 25 && !first_row; ++r)
            for (int col = 1; col <= 80; ++col)
                if (screen.frame().at(r, col).glyph == 'n') {
                    first_row = r;
                    first_column = col;
                    break;
                }
        EXPECT_EQ(first_row, c.expected_row) << c.start_column << "+" << c.length;
        EXPECT_EQ(first_column, c.expected_start_column) << c.start_column << "+" << c.length;
    }
}

TEST_F(ScreenFixture, EmptyTextPrintsNothingAndAtPendingWrapFits) {
    screen.locate(5, 80);
    screen.print_char('q');
    // An empty text must not trigger the waiting wrap. With the line end requested, the cursor
    // goes down one row only, from column 81 of row 5 to column 1 of row 6.
    screen.print_text("", false);
    EXPECT_EQ(cursor(), std::make_pair(5, 81));
    screen.print_text("", true);
    EXPECT_EQ(cursor(), std::make_pair(6, 1));
}

TEST_F(ScreenFixture, TabsStopAtEveryEighthColumn) {
    // Stops are at columns 9, 17 and so on, and a tab standing on a stop goes on to the next one.
    // From 73 or 80 the next stop is 81, the pending wrap, so the row does not change yet.
    struct Case {
        int from;
        int to;
    } cases[] = {{1, 9}, {2, 9}, {8, 9}, {9, 17}, {73, 81}, {80, 81}};
    for (auto c : cases) {
        screen.locate(2, c.from);
        screen.print_char(9);
        EXPECT_EQ(screen.screen_cursor_column(), c.to) << c.from;
        EXPECT_EQ(screen.cursor_row(), 2);
    }
}

TEST_F(ScreenFixture, CursorBytesMoveWithinTheScrollAreaOnly) {
    // Bytes 28 to 31 step right, left, up and down, and 11 goes to the top left. Right and left
    // carry over to the neighbouring row, as from column 80 of row 5 to column 1 of row 6, but
    // stop at the corners of rows 1 to 24. On row 25 the steps tried here leave the cursor where
    // it is.
    struct Case {
        int row, column;
        std::uint8_t byte;
        int to_row, to_column;
    } cases[] = {
        {5, 5, 28, 5, 6},   {5, 80, 28, 6, 1},  {24, 80, 28, 24, 80}, {25, 80, 28, 25, 80},
        {5, 5, 29, 5, 4},   {5, 1, 29, 4, 80},  {1, 1, 29, 1, 1},     {25, 1, 29, 25, 1},
        {5, 5, 30, 4, 5},   {1, 5, 30, 1, 5},   {25, 5, 30, 25, 5},   {5, 5, 31, 6, 5},
        {24, 5, 31, 24, 5}, {25, 5, 31, 25, 5}, {7, 7, 11, 1, 1},
    };
    for (auto c : cases) {
        screen.locate(c.row, c.column);
        screen.print_char(c.byte);
        // The byte is cast to int so that a failure message shows its number; a stream would print
        // a std::uint8_t as a character.
        EXPECT_EQ(cursor(), std::make_pair(c.to_row, c.to_column))
            << int(c.byte) << " at " << c.row << "," << c.column;
    }
    EXPECT_EQ(row(1), padded("")); // none of them wrote anything
}

TEST_F(ScreenFixture, ControlBytesWithoutActionShowTheirGlyph) {
    screen.locate(3, 1);
    for (std::uint8_t b : {0, 1, 6, 8, 14, 27, 127, 255}) screen.print_char(b);
    const auto& f = screen.frame();
    std::uint8_t expected[] = {0, 1, 6, 8, 14, 27, 127, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.at(3, i + 1).glyph, expected[i]);
    EXPECT_EQ(screen.screen_cursor_column(), 9); // byte 8 did not step back
}

// Bytes that act in print_char, such as the bell, tab, line feed and form feed, are drawn as
// glyphs here, one cell each. Byte 28 is therefore found in column 5, and the closing carriage
// return alone moves the cursor to row 4.
TEST_F(ScreenFixture, EchoModeShowsEveryByteButCarriageReturn) {
    screen.locate(3, 1);
    screen.echo_cells("\x07\x09\x0a\x0c\x1c\x0d");
    EXPECT_EQ(screen.frame().at(3, 1).glyph, 7);
    EXPECT_EQ(screen.frame().at(3, 5).glyph, 28);
    EXPECT_EQ(cursor(), std::make_pair(4, 1));
    EXPECT_EQ(view.bells, 0);
}

TEST_F(ScreenFixture, BellAndFormFeed) {
    screen.print_text("x", false);
    // The bell takes no cell, so the cursor stays in column 2 after the single printed letter.
    screen.print_char(7);
    EXPECT_EQ(view.bells, 1);
    EXPECT_EQ(screen.screen_cursor_column(), 2);
    screen.locate(9, 9);
    screen.print_char(12);
    EXPECT_EQ(row(1), padded(""));
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(ScreenFixture, IntegersHaveASignPositionAndATrailingSpace) {
    // The sign position holds a blank for zero and positive values, so 1 gives three characters.
    // The limits of 16 bits are included, and format_number is tried with 4294967296, which needs
    // more than 32 bits.
    struct Case {
        std::int16_t value;
        const char* text;
    } cases[] = {{1, " 1 "}, {-1, "-1 "}, {0, " 0 "}, {-32768, "-32768 "}, {32767, " 32767 "}};
    for (auto c : cases) EXPECT_EQ(number_text(c.value).view(), c.text);
    EXPECT_EQ(format_number(4294967296LL), " 4294967296 ");
}

TEST_F(ScreenFixture, LocateRefusesOutOfRangeArguments) {
    // An empty optional stands for an argument left out. The last case shows that a bad column is
    // refused even when no row is given, and the cursor argument accepts neither 2 nor -1.
    struct Case {
        std::optional<int> row, column, cursor;
    } refused[] = {
        {0, 1, {}},   {1, 0, {}}, {1, 81, {}}, {26, 1, {}},   {-1, 1, {}},
        {256, 1, {}}, {1, 1, 2},  {1, 1, -1},  {{}, 300, {}},
    };
    for (const auto& c : refused) {
        try {
            screen.locate(c.row, c.column, c.cursor);
            // Reached only if locate did not throw. ADD_FAILURE records the failure and lets the
            // loop go on to the remaining cases; -99 marks an argument that was left out.
            ADD_FAILURE() << "accepted " << c.row.value_or(-99) << "," << c.column.value_or(-99);
        } catch (const RunTimeError& e) {
            EXPECT_EQ(e.code, 5);
        }
    }
    screen.locate(25, 1); // allowed while the key labels are off
    // Once the labels occupy row 25 the same call that was just accepted must be refused.
    screen.set_key_labels(true);
    EXPECT_THROW(screen.locate(25, 1), RunTimeError);
}

TEST_F(ScreenFixture, CursorVisibilityFollowsLocate) {
    // Without a cursor argument locate leaves the cursor hidden, and printing does not bring it
    // back. After an explicit 1 it stays shown and follows the printed text.
    screen.locate(4, 4);
    EXPECT_FALSE(screen.frame().cursor_shown);
    screen.print_text("abc", false);
    EXPECT_FALSE(screen.frame().cursor_shown);
    screen.locate(10, 15, 1);
    EXPECT_TRUE(screen.frame().cursor_shown);
    screen.print_text("Q", false);
    EXPECT_EQ(screen.frame().cursor_column, 16);
    EXPECT_TRUE(screen.frame().cursor_shown);
    // A refused row after a valid cursor argument still changes the visibility.
    EXPECT_THROW(screen.locate(0, 1, 0), RunTimeError);
    EXPECT_FALSE(screen.cursor_visible());
}

TEST_F(ScreenFixture, KeyLabelRowAndClear) {
    screen.set_key_labels(true);
    screen.draw_key_labels();
    std::string labels;
    // Nine labels of 8 cells make 72, and the tenth, two digits and six blanks, brings the row to
    // exactly 80.
    for (int k = 1; k <= 9; ++k) labels += std::to_string(k) + std::string(7, ' ');
    labels += "10" + std::string(6, ' ');
    EXPECT_EQ(row(25), labels);
    screen.print_text("some text", true);
    // Clearing empties the text rows but must leave the labels in place; finish is what removes
    // them, and it also shows the cursor again.
    screen.clear_screen();
    EXPECT_EQ(row(1), padded(""));
    EXPECT_EQ(row(25), labels);
    screen.finish();
    EXPECT_EQ(row(25), padded(""));
    EXPECT_TRUE(screen.frame().cursor_shown);
    EXPECT_TRUE(view.finished);
}

TEST(RedirectedOutput, BytesGoToStandardOutputWithLineEndsDoubled) {
    testing::CountingView view;
    testing::FakeStreams streams;
    streams.output_console = false;
    TextScreen screen(view, streams);
    screen.start();
    screen.clear_screen();
    screen.print_text("ab", true);
    // Byte 0 adds nothing to the output, 10 and 13 each become a full line end, and tab and bell
    // pass through unchanged. The bell goes out as a byte, so the view is not asked to ring, and
    // the frame stays blank throughout.
    for (std::uint8_t b : {0, 10, 9, 99, 13, 7}) screen.print_char(b);
    EXPECT_EQ(streams.output, std::string("ab\r\n\r\n\tc\r\n\a"));
    EXPECT_EQ(row_text(screen.frame(), 1), std::string(80, ' '));
    EXPECT_EQ(view.bells, 0);
}

// Text printed at once leaves the output and its column as its bytes printed
// one by one do, whatever controls it holds.
TEST(RedirectedOutput, TextAtOnceIsTextByteByByte) {
    // The text with a zero byte is built with an explicit length, since a plain literal would end
    // at the zero.
    const std::string texts[] = {
        "Writing page # ",     std::string("a\0b", 3), "tab\there", "cr\rlf\nff\fvt\v",
        "bell\a and \x1c\x1f", "\xb0\xdb high",        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        testing::CountingView view;
        testing::FakeStreams at_once, one_by_one;
        at_once.output_console = one_by_one.output_console = false;
        TextScreen a(view, at_once), b(view, one_by_one);
        a.start();
        b.start();
        // The second round starts at the column the first one left, so a column tracked wrongly
        // also affects how the next text is handled. print_bytes applies no fit rule, which is why
        // the byte loop needs no new line of its own.
        for (int i = 0; i < 2; ++i) {
            a.print_bytes(text);
            for (char c : text) b.print_char(static_cast<std::uint8_t>(c));
            EXPECT_EQ(a.cursor_column(), b.cursor_column());
        }
        EXPECT_EQ(at_once.output, one_by_one.output);
    }
}

TEST(RedirectedOutput, FitRuleCountsColumnsOnTheOutput) {
    testing::CountingView view;
    testing::FakeStreams streams;
    streams.output_console = false;
    TextScreen screen(view, streams);
    screen.start();
    screen.print_text(std::string(70, 'a'), false);
    EXPECT_EQ(screen.cursor_column(), 71);
    // The tab goes from column 71 to the stop at 73 and is written as a single byte. The output
    // then holds 71 bytes, so the line end forced by the next text is found at offset 71.
    screen.print_char(9);
    EXPECT_EQ(screen.cursor_column(), 73);
    screen.print_text("0123456789", false); // 10 > 8 left: a new line first
    EXPECT_EQ(streams.output.substr(71, 2), "\r\n");
    EXPECT_EQ(screen.cursor_column(), 11);
    // A form feed sets the output's column back to 1, so the 100 bytes that follow start in column
    // 1 and get no line end before them. The output does not wrap, and the column simply counts on
    // to 101.
    screen.print_char(12);
    EXPECT_EQ(screen.cursor_column(), 1);
    // Past column 81 of the output an empty item still fits and writes nothing.
    screen.print_text(std::string(100, 'b'), false);
    const std::size_t before = streams.output.size();
    screen.print_text("", false);
    EXPECT_EQ(streams.output.size(), before);
    EXPECT_EQ(screen.cursor_column(), 101);
}

// Several texts at once leave the output (or the screen), and the column, as
// printing them one after the other does: the fit rule at the row's end, long
// texts, controls, texts that do not fit the one write.
TEST(RedirectedOutput, TextsAtOnceAreTextsOneAfterTheOther) {
    struct Case {
        const char* what;
        int start_column; // where the output stands before
        std::vector<PrintedText> texts;
    };
    // The label before the name has 13 bytes, so 67 more end exactly in column 80 and 68 are one
    // too many.
    const std::string long_name(67, 'N'), longer_name(68, 'N');
    const std::string row_of_255(255, 'r'), row_of_256(256, 's');
    const Case cases[] = {
        {"progress rows",
         1,
         {{"Output file= ", false}, {"ODD.TXT", true}, {"Writing page # ", false}, {" 2 ", true}}},
        {"name up to the row's end", 1, {{"Output file= ", false}, {long_name, true}}},
        {"name one past the row's end", 1, {{"Output file= ", false}, {longer_name, true}}},
        {"label past the row's end", 70, {{"Output file= ", false}, {"A", true}}},
        {"column past the row's end", 100, {{"", false}, {"x", false}}},
        {"255 bytes", 5, {{row_of_255, false}, {"y", true}}},
        {"256 bytes start a line", 5, {{row_of_256, false}}},
        {"more than one write holds",
         1,
         {{row_of_255, false}, {row_of_255, false}, {row_of_255, true}}},
        {"controls",
         1,
         {{"tab\there", false}, {std::string_view("nul\0", 4), true}, {"cr\rlf\n", false}}},
        {"empty texts", 1, {{"", true}, {"", false}}},
    };
    for (bool redirected : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (redirected ? ", redirected" : ", on the screen"));
            testing::CountingView view;
            testing::FakeStreams streams[2];
            TextScreen at_once(view, streams[0]), one_by_one(view, streams[1]);
            for (int i = 0; i < 2; ++i) {
                TextScreen& screen = i == 0 ? at_once : one_by_one;
                streams[i].output_console = !redirected;
                screen.start();
                // The screen can be placed directly, but not beyond column 80. For redirected
                // output the starting column is reached by writing one dash fewer than its number,
                // since the column there counts the bytes written.
                screen.locate(3, redirected ? 1 : std::min(c.start_column, 80));
                if (redirected) screen.print_bytes(std::string(c.start_column - 1, '-'));
            }
            at_once.print_texts(c.texts);
            for (const PrintedText& text : c.texts) one_by_one.print_text(text.text, text.end_line);
            EXPECT_EQ(streams[0].output, streams[1].output);
            EXPECT_EQ(at_once.cursor_column(), one_by_one.cursor_column());
            EXPECT_TRUE(at_once.frame() == one_by_one.frame());
        }
    }
}

// What the view hears of: one change for a text, however many steps it
// takes, and the change before a wait for the bell.
TEST(ScreenChanges, ATextIsOneChangeAndABellWaitsForNone) {
    // Keeps a copy of row 1 at each notification, so the test compares what the view was told and
    // not what the frame holds later.
    struct ChangeView : ScreenView {
        int changes = 0;
        std::string shown; // row 1 as the view was last told of it
        void changed(const ScreenFrame& frame) override {
            ++changes;
            shown = row_text(frame, 1);
        }
    } view;
    testing::FakeStreams streams;
    TextScreen screen(view, streams);
    screen.start();
    // Notifications from start are discarded so that only those of the text are counted. The text
    // and its line end together must give one.
    view.changes = 0;
    screen.print_text("one text", true);
    EXPECT_EQ(view.changes, 1);
    std::string shown_at_bell;
    // The callback runs when the screen waits for the bell and records what the view had been told
    // by then.
    screen.set_bell_wait([&] { shown_at_bell = view.shown; });
    screen.locate(1, 1);
    // Printing over the earlier text, the four letters before the bell replace its first four
    // cells, giving belltext. The rest of the row changes only after the wait.
    screen.print_bytes("bell\a after");
    EXPECT_EQ(shown_at_bell.substr(0, 8), "belltext") << "the text before the bell is shown";
    EXPECT_EQ(view.shown.substr(0, 10), "bell after");
}

} // namespace
} // namespace foliator
